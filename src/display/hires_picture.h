// Hi-res and double hi-res screens drawn as a colour monitor shows them,
// or as their bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "display/picture.h"

namespace prodos {

inline constexpr int kHiResLines = 192;
inline constexpr std::size_t kHiResPage = 8192;

// Where line y (0-191) of a hi-res page starts: (y mod 8) * $400 +
// ((y / 8) mod 8) * $80 + (y / 64) * $28; 40 bytes a line.
std::size_t HiResLineOffset(int y);

// 280 x 192 from one 8 KB page, in the lo-res colours; bytes past the end
// of `page` are missing: their pixels black, their lines listed in
// `short_lines`.
void DrawHiRes(std::span<const uint8_t> page, bool monochrome, PictureRaster& out,
               std::vector<int>& short_lines);

// 560 x 192 from the auxiliary page followed by the main page; each column
// of 14 pixels is the auxiliary byte's 7, then the main byte's.
void DrawDoubleHiRes(std::span<const uint8_t> pages, bool monochrome, PictureRaster& out,
                     std::vector<int>& short_lines);

// The 16 colours of lo-res and double hi-res (IIgs master colours).
const uint8_t* LoResColour(int index);

}  // namespace prodos
