#include "display/picture.h"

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

DecodedPicture DecodeHiRes(std::span<const uint8_t> bytes, PictureKind kind,
                           bool monochrome) {
  DecodedPicture picture;
  picture.mode = kind.mode;
  const bool dhr = kind.mode == PictureMode::kDoubleHiRes;
  std::vector<uint8_t> unpacked;
  if (kind.layout == PictureLayout::kPackBytes) {
    unpacked = UnpackScreen(bytes, dhr ? kDoubleHiResBytes : kHiResPage, picture.faults);
    bytes = unpacked;
  }
  std::vector<int> short_lines;
  picture.image = dhr ? DoubleHiResImage(bytes, monochrome, short_lines)
                      : HiResImage(bytes, monochrome, short_lines);
  if (!short_lines.empty()) {
    picture.faults.push_back(std::string(kind.layout == PictureLayout::kPackBytes
                                             ? "packed data ends early: "
                                             : "the file is short: ") +
                             LinesLeftBlack(short_lines));
  }
  return picture;
}

std::optional<DecodedPicture> DecodeSuperHiRes(std::span<const uint8_t> bytes,
                                               PictureKind kind) {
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
      if (!ReadApplePreferred(bytes, screen)) return std::nullopt;
      break;
    case PictureLayout::kPaintWorks:
      if (!ReadPaintWorks(bytes, screen)) return std::nullopt;
      break;
  }
  DecodedPicture picture;
  picture.mode =
      screen.multipalette ? PictureMode::kSuperHiRes3200 : PictureMode::kSuperHiRes;
  std::vector<int> black;
  picture.image = DrawSuperHiRes(screen.lines, screen.line_bytes, black);
  picture.faults = std::move(screen.faults);
  if (!black.empty())
    picture.faults.push_back(screen.short_fault + ": " + LinesLeftBlack(black));
  return picture;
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

std::optional<DecodedPicture> DecodePicture(std::span<const uint8_t> bytes,
                                            PictureKind kind, bool monochrome) {
  if (kind.mode == PictureMode::kHiRes || kind.mode == PictureMode::kDoubleHiRes)
    return DecodeHiRes(bytes, kind, monochrome);
  return DecodeSuperHiRes(bytes, kind);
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
