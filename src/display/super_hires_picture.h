// Super hi-res pictures: the 32 KB screen, packed or not, Apple Preferred
// files, PaintWorks files and 3200-colour pictures, drawn exactly by their
// palettes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "display/picture.h"

namespace prodos {

// One line to draw: its bytes (fewer than the line's width when the file
// ran out), its mode, and its colours; `known` is false when the file lost
// the line's control byte or palette, and the line is left black.
struct SuperHiResLine {
  std::span<const uint8_t> bytes;
  bool wide = false;  // 640 mode: four pixels a byte
  bool fill = false;  // 320 mode: colour 0 repeats the pixel before
  bool known = true;
  Palette palette{};
};

// The 16 colours of a palette of $0RGB words (in reverse order, colour 15
// first, when `reversed`); a nibble n becomes 17 x n.
Palette ReadPalette(std::span<const uint8_t> words, bool reversed = false);

// Lines of `line_bytes` bytes, 320 mode two pixels a byte (high nibble
// first), 640 mode four (high bits first, columns 0-3 of a byte taking
// colours 8-11, 12-15, 0-3 and 4-7). The picture is 640 mode's width when
// any line is in it, a 320-mode line then doubled across. Lines short of
// their bytes or unknown are listed in `black_lines`.
void DrawSuperHiRes(const std::vector<SuperHiResLine>& lines, std::size_t line_bytes,
                    PictureRaster& out, std::vector<int>& black_lines);

// The decoders of each layout: the lines to draw, and faults.
struct SuperHiResScreen {
  std::vector<SuperHiResLine> lines;
  std::size_t line_bytes = 160;
  std::vector<uint8_t> unpacked;  // what the lines point into, when unpacked
  std::vector<std::string> faults;
  // What lines left black lacked: "the file is short" or "packed data
  // ends early".
  std::string short_fault = "the file is short";
  bool multipalette = false;
};

// $C1/$0000 and, unpacked, $C0/$0001: 200 lines of 160 bytes, their
// control bytes at $7D00 and 16 palettes at $7E00.
void ReadScreen(std::span<const uint8_t> screen, SuperHiResScreen& out);
// $C1/$0002: 200 lines in 320 mode, then a palette a line.
void ReadBrooks(std::span<const uint8_t> bytes, SuperHiResScreen& out);
// $C0/$0002; false when there is no MAIN block, or one no screen can show.
bool ReadApplePreferred(std::span<const uint8_t> bytes, SuperHiResScreen& out);
// $C0/$0000; false when the file is shorter than its header.
bool ReadPaintWorks(std::span<const uint8_t> bytes, SuperHiResScreen& out);

}  // namespace prodos
