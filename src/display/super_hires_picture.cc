#include "display/super_hires_picture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "display/pack_bytes.h"
#include "formats/byte_fields.h"

namespace prodos {
namespace {

constexpr std::size_t kLines = 200;
constexpr std::size_t kLineBytes = 160;
constexpr std::size_t kPixelBytes = kLines * kLineBytes;  // 32,000
constexpr std::size_t kControlBytes = 0x7D00;
constexpr std::size_t kPalettes = 0x7E00;
constexpr std::size_t kPaletteBytes = 32;
// PaintWorks keeps a page taller than the screen.
constexpr std::size_t kPaintWorksLines = 396;
constexpr std::size_t kPaintWorksHeader = 0x222;

std::span<const uint8_t> Part(std::span<const uint8_t> bytes, std::size_t at,
                              std::size_t count) {
  if (at >= bytes.size()) return {};
  return bytes.subspan(at, std::min(count, bytes.size() - at));
}

// The line's control byte: 640 mode, fill mode, palette.
void ApplyControl(SuperHiResLine& line, uint8_t control) {
  line.wide = control & 0x80;
  line.fill = !line.wide && (control & 0x20);
}

constexpr uint32_t kBlackBit = 1u << PictureRaster::kLeftBlack;

// What a byte draws, by its value: the colour numbers of its pixels, in
// order, and their bits (bit n for number n).
template <std::size_t N>
struct ByteDraw {
  std::array<uint8_t, N> numbers;
  uint32_t used;
};

// Which pixels a byte's value draws, in `numbers(b, k)` for pixel k.
template <std::size_t N, typename Numbers>
constexpr std::array<ByteDraw<N>, 256> MakeDraws(Numbers numbers) {
  std::array<ByteDraw<N>, 256> draws{};
  for (int b = 0; b < 256; ++b) {
    for (std::size_t k = 0; k < N; ++k) {
      draws[b].numbers[k] = static_cast<uint8_t>(numbers(b, k));
      draws[b].used |= 1u << draws[b].numbers[k];
    }
  }
  return draws;
}

// 640 mode: four pixels a byte, high bits first, column k of a byte taking
// colours 8-11, 12-15, 0-3 and 4-7 by k.
constexpr auto kWide = MakeDraws<4>([](int b, std::size_t k) {
  constexpr int kColumnBase[4] = {8, 12, 0, 4};
  return kColumnBase[k] + ((b >> (6 - 2 * k)) & 3);
});
// 320 mode: two pixels a byte, the high nibble first; doubled across in a
// picture as wide as 640 mode.
constexpr auto kNarrow =
    MakeDraws<2>([](int b, std::size_t k) { return k == 0 ? b >> 4 : b & 15; });
constexpr auto kDoubled =
    MakeDraws<4>([](int b, std::size_t k) { return k < 2 ? b >> 4 : b & 15; });

template <std::size_t N>
uint32_t DrawBytes(std::span<const uint8_t> bytes,
                   const std::array<ByteDraw<N>, 256>& draws, uint8_t* row) {
  uint32_t used = 0;
  for (const uint8_t b : bytes) {
    std::memcpy(row, draws[b].numbers.data(), N);
    row += N;
    used |= draws[b].used;
  }
  return used;
}

// 320 mode in fill mode: colour 0 repeats the pixel before.
uint32_t DrawFilled(std::span<const uint8_t> bytes, int across, uint8_t* row) {
  uint32_t used = 0;
  uint8_t last = 0;
  for (const uint8_t b : bytes) {
    for (uint8_t v : {static_cast<uint8_t>(b >> 4), static_cast<uint8_t>(b & 15)}) {
      if (v == 0) v = last;
      last = v;
      for (int k = 0; k < across; ++k) *row++ = v;
      used |= 1u << v;
    }
  }
  return used;
}

// A line's colour numbers, the pixels the file lost left black; the
// numbers in use.
uint32_t DrawLine(const SuperHiResLine& line, bool wide_picture, int width,
                  uint8_t* row) {
  if (!line.known) {
    std::fill(row, row + width, PictureRaster::kLeftBlack);
    return kBlackBit;
  }
  const int per_byte = line.wide || wide_picture ? 4 : 2;
  const auto bytes = line.bytes.first(
      std::min(line.bytes.size(), static_cast<std::size_t>(width / per_byte)));
  uint32_t used;
  if (line.wide) {
    used = DrawBytes(bytes, kWide, row);
  } else if (line.fill) {
    used = DrawFilled(bytes, wide_picture ? 2 : 1, row);
  } else {
    used =
        wide_picture ? DrawBytes(bytes, kDoubled, row) : DrawBytes(bytes, kNarrow, row);
  }
  const int drawn = static_cast<int>(bytes.size()) * per_byte;
  if (drawn == width) return used;
  std::fill(row + drawn, row + width, PictureRaster::kLeftBlack);
  return used | kBlackBit;
}

}  // namespace

Palette ReadPalette(std::span<const uint8_t> words, bool reversed) {
  Palette palette{};
  for (std::size_t c = 0; c < 16 && c * 2 + 1 < words.size(); ++c) {
    const uint16_t word = Get16(words, c * 2);
    palette[reversed ? 15 - c : c] = {static_cast<uint8_t>(((word >> 8) & 15) * 17),
                                      static_cast<uint8_t>(((word >> 4) & 15) * 17),
                                      static_cast<uint8_t>((word & 15) * 17)};
  }
  return palette;
}

void DrawSuperHiRes(const std::vector<SuperHiResLine>& lines, std::size_t line_bytes,
                    PictureRaster& out, std::vector<int>& black_lines) {
  const bool wide = std::any_of(lines.begin(), lines.end(),
                                [](const SuperHiResLine& line) { return line.wide; });
  out.Resize(static_cast<int>(line_bytes * (wide ? 4 : 2)),
             static_cast<int>(lines.size()));
  for (std::size_t y = 0; y < lines.size(); ++y) {
    const SuperHiResLine& line = lines[y];
    out.palettes[y] = line.palette;
    out.used[y] = DrawLine(line, wide, out.width, out.Row(static_cast<int>(y)));
    if (!line.known || line.bytes.size() < line_bytes)
      black_lines.push_back(static_cast<int>(y));
  }
}

void ReadScreen(std::span<const uint8_t> screen, SuperHiResScreen& out) {
  out.line_bytes = kLineBytes;
  // The 16 palettes, read once each; a line whose palette the file lost is
  // left black.
  std::array<std::optional<Palette>, 16> palettes;
  for (std::size_t p = 0; p < 16; ++p) {
    const std::size_t at = kPalettes + p * kPaletteBytes;
    if (at + kPaletteBytes <= screen.size())
      palettes[p] = ReadPalette(screen.subspan(at, kPaletteBytes));
  }
  for (std::size_t y = 0; y < kLines; ++y) {
    SuperHiResLine line;
    line.bytes = Part(screen, y * kLineBytes, kLineBytes);
    const std::size_t control = kControlBytes + y;
    line.known = control < screen.size() && palettes[screen[control] & 15];
    if (control < screen.size()) ApplyControl(line, screen[control]);
    if (line.known) line.palette = *palettes[screen[control] & 15];
    out.lines.push_back(line);
  }
}

void ReadBrooks(std::span<const uint8_t> bytes, SuperHiResScreen& out) {
  out.line_bytes = kLineBytes;
  out.multipalette = true;
  for (std::size_t y = 0; y < kLines; ++y) {
    SuperHiResLine line;
    line.bytes = Part(bytes, y * kLineBytes, kLineBytes);
    const std::size_t palette = kPixelBytes + y * kPaletteBytes;
    line.known = palette + kPaletteBytes <= bytes.size();
    // Each line's colours are kept colour 15 first.
    if (line.known)
      line.palette = ReadPalette(bytes.subspan(palette, kPaletteBytes), true);
    out.lines.push_back(line);
  }
}

bool ReadPaintWorks(std::span<const uint8_t> bytes, SuperHiResScreen& out) {
  if (bytes.size() < kPaintWorksHeader) return false;
  UnpackedBytes unpacked =
      UnpackBytes(bytes.subspan(kPaintWorksHeader), kPaintWorksLines * kLineBytes);
  out.unpacked = std::move(unpacked.bytes);
  out.line_bytes = kLineBytes;
  out.short_fault = "packed data ends early";
  // The page is as tall as its data, and never shorter than the screen.
  const std::size_t lines =
      std::max(kLines, (out.unpacked.size() + kLineBytes - 1) / kLineBytes);
  const Palette palette = ReadPalette(bytes.first(kPaletteBytes));
  for (std::size_t y = 0; y < lines; ++y) {
    SuperHiResLine line;
    line.bytes = Part(out.unpacked, y * kLineBytes, kLineBytes);
    line.palette = palette;
    out.lines.push_back(line);
  }
  return true;
}

}  // namespace prodos
