#include "display/picture.h"

#include <algorithm>

#include "display/hires_picture.h"
#include "display/pack_bytes.h"
#include "display/super_hires_picture.h"

namespace prodos {
namespace {

constexpr uint8_t kBinary = 0x06, kGraphics = 0x08, kPacked = 0xC0, kSuperHiRes = 0xC1;
constexpr std::size_t kDoubleHiResBytes = 2 * kHiResPage;
constexpr std::size_t kSuperHiResBytes = 32768;
constexpr const char* kOverrun =
    "packed data runs past the end of the picture: the rest left out";

// A packed screen unpacked, and what went wrong on the way.
std::vector<uint8_t> UnpackScreen(std::span<const uint8_t> bytes, std::size_t size,
                                  std::vector<std::string>& faults) {
  UnpackedBytes unpacked = UnpackBytes(bytes, size);
  if (unpacked.output_overrun || unpacked.used < bytes.size()) faults.push_back(kOverrun);
  return std::move(unpacked.bytes);
}

void DrawHiResKind(std::span<const uint8_t> bytes, PictureKind kind, bool monochrome,
                   DrawnPicture& out) {
  out.mode = kind.mode;
  const bool dhr = kind.mode == PictureMode::kDoubleHiRes;
  std::vector<uint8_t> unpacked;
  if (kind.layout == PictureLayout::kPackBytes) {
    unpacked = UnpackScreen(bytes, dhr ? kDoubleHiResBytes : kHiResPage, out.faults);
    bytes = unpacked;
  }
  std::vector<int> short_lines;
  if (dhr) {
    DrawDoubleHiRes(bytes, monochrome, out.raster, short_lines);
  } else {
    DrawHiRes(bytes, monochrome, out.raster, short_lines);
  }
  if (!short_lines.empty()) {
    out.faults.push_back(std::string(kind.layout == PictureLayout::kPackBytes
                                         ? "packed data ends early: "
                                         : "the file is short: ") +
                         LinesLeftBlack(short_lines));
  }
}

bool DrawSuperHiResKind(std::span<const uint8_t> bytes, PictureKind kind,
                        DrawnPicture& out) {
  SuperHiResScreen screen;
  switch (kind.layout) {
    case PictureLayout::kScreen:
      if (kind.mode == PictureMode::kSuperHiRes3200) {
        ReadBrooks(bytes, screen);
      } else {
        ReadScreen(bytes, screen);
      }
      break;
    case PictureLayout::kPackBytes:
      screen.unpacked = UnpackScreen(bytes, kSuperHiResBytes, screen.faults);
      screen.short_fault = "packed data ends early";
      ReadScreen(screen.unpacked, screen);
      break;
    case PictureLayout::kApplePreferred:
      if (!ReadApplePreferred(bytes, screen)) return false;
      break;
    case PictureLayout::kPaintWorks:
      if (!ReadPaintWorks(bytes, screen)) return false;
      break;
  }
  out.mode =
      screen.multipalette ? PictureMode::kSuperHiRes3200 : PictureMode::kSuperHiRes;
  std::vector<int> black;
  DrawSuperHiRes(screen.lines, screen.line_bytes, out.raster, black);
  out.faults = std::move(screen.faults);
  if (!black.empty())
    out.faults.push_back(screen.short_fault + ": " + LinesLeftBlack(black));
  return true;
}

}  // namespace

std::optional<PictureKind> RecognisePicture(uint8_t file_type, uint16_t aux_type,
                                            uint64_t length) {
  using M = PictureMode;
  using L = PictureLayout;
  switch (file_type) {
    case kBinary:
      // A screen saved as it stands, found by its load address and size.
      if (aux_type != 0x2000 && aux_type != 0x4000) return std::nullopt;
      if (length >= 8184 && length <= kHiResPage)
        return PictureKind{M::kHiRes, L::kScreen};
      if (length == kDoubleHiResBytes) return PictureKind{M::kDoubleHiRes, L::kScreen};
      return std::nullopt;
    case kGraphics:
      if (aux_type < 0x4000) {
        return PictureKind{length >= kDoubleHiResBytes ? M::kDoubleHiRes : M::kHiRes,
                           L::kScreen};
      }
      if (aux_type == 0x4000) return PictureKind{M::kHiRes, L::kPackBytes};
      if (aux_type == 0x4001) return PictureKind{M::kDoubleHiRes, L::kPackBytes};
      return std::nullopt;
    case kPacked:
      if (aux_type == 0x0000) return PictureKind{M::kSuperHiRes, L::kPaintWorks};
      if (aux_type == 0x0001) return PictureKind{M::kSuperHiRes, L::kPackBytes};
      if (aux_type == 0x0002) return PictureKind{M::kSuperHiRes, L::kApplePreferred};
      return std::nullopt;
    case kSuperHiRes:
      if (aux_type == 0x0000) return PictureKind{M::kSuperHiRes, L::kScreen};
      if (aux_type == 0x0002) return PictureKind{M::kSuperHiRes3200, L::kScreen};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void PictureRaster::Resize(int w, int h) {
  width = w;
  height = h;
  // Grown, never shrunk: a vector grown clears its new bytes first.
  if (numbers.size() < std::size_t(w) * h) numbers.resize(std::size_t(w) * h);
  palettes.resize(h);
  used.resize(h);
}

RgbImage RasterToRgb(const PictureRaster& raster) {
  RgbImage image(raster.width, raster.height);
  for (int y = 0; y < raster.height; ++y) {
    const uint8_t* numbers = raster.Row(y);
    const Palette& palette = raster.palettes[y];
    for (int x = 0; x < raster.width; ++x) {
      // Left black: the image starts black.
      if (numbers[x] == PictureRaster::kLeftBlack) continue;
      const auto& colour = palette[numbers[x]];
      std::copy(colour.begin(), colour.end(), image.At(x, y));
    }
  }
  return image;
}

bool DrawPicture(std::span<const uint8_t> bytes, PictureKind kind, bool monochrome,
                 DrawnPicture& out) {
  out.faults.clear();
  if (kind.mode == PictureMode::kHiRes || kind.mode == PictureMode::kDoubleHiRes) {
    DrawHiResKind(bytes, kind, monochrome, out);
    return true;
  }
  return DrawSuperHiResKind(bytes, kind, out);
}

std::optional<DecodedPicture> DecodePicture(std::span<const uint8_t> bytes,
                                            PictureKind kind, bool monochrome) {
  DrawnPicture drawn;
  if (!DrawPicture(bytes, kind, monochrome, drawn)) return std::nullopt;
  DecodedPicture picture;
  picture.image = RasterToRgb(drawn.raster);
  picture.mode = drawn.mode;
  picture.faults = std::move(drawn.faults);
  return picture;
}

std::string DescribePicture(const DecodedPicture& picture) {
  const char* names[] = {"hi-res", "double hi-res", "super hi-res",
                         "3200-colour super hi-res"};
  return std::string(names[static_cast<int>(picture.mode)]) + " " +
         std::to_string(picture.image.width) + " x " +
         std::to_string(picture.image.height);
}

std::string LinesLeftBlack(const std::vector<int>& lines) {
  if (lines.empty()) return "";
  constexpr std::size_t kRunsShown = 4;
  std::vector<std::pair<int, int>> runs;
  for (int line : lines) {
    if (!runs.empty() && runs.back().second + 1 == line) {
      runs.back().second = line;
    } else {
      runs.emplace_back(line, line);
    }
  }
  std::string text = lines.size() == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < runs.size() && i < kRunsShown; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(runs[i].first);
    if (runs[i].second != runs[i].first) text += "-" + std::to_string(runs[i].second);
  }
  if (runs.size() > kRunsShown)
    text += ", ... (" + std::to_string(lines.size()) + " in all)";
  return text + " left black";
}

}  // namespace prodos
