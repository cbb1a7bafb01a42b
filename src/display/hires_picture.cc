#include "display/hires_picture.h"

#include <algorithm>
#include <array>

namespace prodos {
namespace {

constexpr int kBytesPerLine = 40;

// The IIgs master colours of the 16 lo-res colours ($0RGB, a nibble n as
// 17 x n): black, deep red, dark blue, purple, dark green, dark grey,
// medium blue, light blue, brown, orange, light grey, pink, light green,
// yellow, aquamarine, white.
constexpr uint16_t kLoResMaster[16] = {0x000, 0xD03, 0x009, 0xD2D, 0x072, 0x555,
                                       0x22F, 0x6AF, 0x850, 0xF60, 0xAAA, 0xF98,
                                       0x1D0, 0xFF0, 0x4F9, 0xFFF};

constexpr std::array<std::array<uint8_t, 3>, 16> MakeLoResColours() {
  std::array<std::array<uint8_t, 3>, 16> colours{};
  for (int i = 0; i < 16; ++i) {
    colours[i] = {static_cast<uint8_t>(((kLoResMaster[i] >> 8) & 15) * 17),
                  static_cast<uint8_t>(((kLoResMaster[i] >> 4) & 15) * 17),
                  static_cast<uint8_t>((kLoResMaster[i] & 15) * 17)};
  }
  return colours;
}
constexpr auto kLoResColours = MakeLoResColours();

// Hi-res colours are the lo-res ones of the same hue.
constexpr int kViolet = 3, kGreen = 12, kBlue = 6, kOrange = 9, kWhite = 15;

// One hi-res line's pixels: lit or not, the palette bit of its byte, and
// whether its byte is in the file.
struct HiResLine {
  std::array<bool, 280> lit{};
  std::array<bool, 280> shifted{};
  std::array<bool, 280> present{};
};

HiResLine ReadHiResLine(std::span<const uint8_t> page, int y) {
  HiResLine line;
  const std::size_t start = HiResLineOffset(y);
  for (int column = 0; column < kBytesPerLine; ++column) {
    const std::size_t at = start + column;
    if (at >= page.size()) break;
    for (int bit = 0; bit < 7; ++bit) {
      const int x = column * 7 + bit;
      line.lit[x] = (page[at] >> bit) & 1;
      line.shifted[x] = page[at] & 0x80;
      line.present[x] = true;
    }
  }
  return line;
}

// A lone lit pixel, or an unlit one between two lit: the colour of the
// column's phase, shifted by the palette bit.
int HiResColour(int x, bool shifted) {
  if (shifted) return x % 2 == 0 ? kBlue : kOrange;
  return x % 2 == 0 ? kViolet : kGreen;
}

// The pixels of one double hi-res line, lit or not; the count of those
// whose bytes are in the file.
int ReadDoubleHiResLine(std::span<const uint8_t> pages, int y,
                        std::array<bool, 560>& lit) {
  int present = 0;
  for (int column = 0; column < kBytesPerLine; ++column) {
    const std::size_t at = HiResLineOffset(y) + column;
    const std::size_t halves[2] = {at, kHiResPage + at};  // auxiliary, then main
    for (int half = 0; half < 2; ++half) {
      if (halves[half] >= pages.size()) break;
      for (int bit = 0; bit < 7; ++bit)
        lit[column * 14 + half * 7 + bit] = (pages[halves[half]] >> bit) & 1;
      present = column * 14 + half * 7 + 7;
    }
    if (present < (column + 1) * 14) break;
  }
  return present;
}

}  // namespace

const uint8_t* LoResColour(int index) { return kLoResColours[index & 15].data(); }

std::size_t HiResLineOffset(int y) {
  return (y % 8) * 0x400 + ((y / 8) % 8) * 0x80 + (y / 64) * 0x28;
}

void DrawHiRes(std::span<const uint8_t> page, bool monochrome, PictureRaster& out,
               std::vector<int>& short_lines) {
  out.Resize(280, kHiResLines);
  for (int y = 0; y < kHiResLines; ++y) {
    const HiResLine line = ReadHiResLine(page, y);
    if (!line.present[279]) short_lines.push_back(y);
    uint8_t* row = out.Row(y);
    uint32_t used = 0;
    for (int x = 0; x < 280; ++x) {
      int colour = 0;  // black
      const bool left = x > 0 && line.lit[x - 1];
      const bool right = x < 279 && line.lit[x + 1];
      if (!line.present[x]) {
        colour = PictureRaster::kLeftBlack;
      } else if (monochrome) {
        if (line.lit[x]) colour = kWhite;
      } else if (line.lit[x]) {
        // Two lit pixels side by side are white.
        colour = left || right ? kWhite : HiResColour(x, line.shifted[x]);
      } else if (left && right) {
        // Inside a run of alternate pixels the colour goes on unbroken.
        colour = HiResColour(x - 1, line.shifted[x - 1]);
      }
      row[x] = static_cast<uint8_t>(colour);
      used |= 1u << colour;
    }
    out.palettes[y] = kLoResColours;
    out.used[y] = used;
  }
}

void DrawDoubleHiRes(std::span<const uint8_t> pages, bool monochrome, PictureRaster& out,
                     std::vector<int>& short_lines) {
  out.Resize(560, kHiResLines);
  for (int y = 0; y < kHiResLines; ++y) {
    std::array<bool, 560> lit{};
    const int present = ReadDoubleHiResLine(pages, y, lit);
    if (present < 560) short_lines.push_back(y);
    uint8_t* row = out.Row(y);
    std::fill(row, row + 560, PictureRaster::kLeftBlack);
    uint32_t used = present < 560 ? 1u << PictureRaster::kLeftBlack : 0;
    for (int group = 0; group * 4 + 3 < present; ++group) {
      const bool* p = &lit[group * 4];
      // The colour of four pixels in a row, as the lo-res colour whose
      // pattern they make: the fourth pixel is its lowest bit, then the
      // first, the second and the third.
      const int colour = p[3] | (p[0] << 1) | (p[1] << 2) | (p[2] << 3);
      for (int k = 0; k < 4; ++k) {
        const int number = monochrome ? (p[k] ? kWhite : 0) : colour;
        row[group * 4 + k] = static_cast<uint8_t>(number);
        used |= 1u << number;
      }
    }
    out.palettes[y] = kLoResColours;
    out.used[y] = used;
  }
}

}  // namespace prodos
