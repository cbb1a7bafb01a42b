#include "display/super_hires_picture.h"

#include <algorithm>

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

void PaintPixel(RgbImage& image, int x, int y, int across, const uint8_t* colour) {
  uint8_t* p = image.At(x, y);
  for (int k = 0; k < across; ++k, p += 3) {
    p[0] = colour[0];
    p[1] = colour[1];
    p[2] = colour[2];
  }
}

// A line's pixels; false when it had fewer bytes than the line needs.
bool DrawLine(const SuperHiResLine& line, std::size_t line_bytes, bool wide_picture,
              RgbImage& image, int y) {
  if (!line.known) return false;
  if (line.wide) {
    static constexpr int kColumnBase[4] = {8, 12, 0, 4};
    for (std::size_t i = 0; i < line.bytes.size(); ++i) {
      for (int k = 0; k < 4; ++k) {
        const int value = (line.bytes[i] >> (6 - 2 * k)) & 3;
        PaintPixel(image, static_cast<int>(i * 4 + k), y, 1,
                   line.palette[kColumnBase[k] + value].data());
      }
    }
  } else {
    const int across = wide_picture ? 2 : 1;
    int last = 0;
    for (std::size_t i = 0; i < line.bytes.size(); ++i) {
      for (int k = 0; k < 2; ++k) {
        int value = k == 0 ? line.bytes[i] >> 4 : line.bytes[i] & 15;
        if (line.fill && value == 0) value = last;
        last = value;
        PaintPixel(image, static_cast<int>(i * 2 + k) * across, y, across,
                   line.palette[value].data());
      }
    }
  }
  return line.bytes.size() >= line_bytes;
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

RgbImage DrawSuperHiRes(const std::vector<SuperHiResLine>& lines, std::size_t line_bytes,
                        std::vector<int>& black_lines) {
  const bool wide = std::any_of(lines.begin(), lines.end(),
                                [](const SuperHiResLine& line) { return line.wide; });
  RgbImage image(static_cast<int>(line_bytes * (wide ? 4 : 2)),
                 static_cast<int>(lines.size()));
  for (std::size_t y = 0; y < lines.size(); ++y) {
    if (!DrawLine(lines[y], line_bytes, wide, image, static_cast<int>(y)))
      black_lines.push_back(static_cast<int>(y));
  }
  return image;
}

void ReadScreen(std::span<const uint8_t> screen, SuperHiResScreen& out) {
  out.line_bytes = kLineBytes;
  for (std::size_t y = 0; y < kLines; ++y) {
    SuperHiResLine line;
    line.bytes = Part(screen, y * kLineBytes, kLineBytes);
    const std::size_t control = kControlBytes + y;
    if (control < screen.size()) {
      ApplyControl(line, screen[control]);
      const std::size_t palette = kPalettes + (screen[control] & 15) * kPaletteBytes;
      line.known = palette + kPaletteBytes <= screen.size();
      if (line.known) line.palette = ReadPalette(screen.subspan(palette, kPaletteBytes));
    } else {
      line.known = false;
    }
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
