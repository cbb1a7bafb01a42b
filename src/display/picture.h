// Apple II and IIgs pictures: which files hold one (by file type, aux type
// and, for BIN files, size), and each decoded into an RGB raster, one
// raster pixel a screen pixel. Decoders take the file's bytes and know
// nothing of volumes, so a picture from any file system decodes the same.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace prodos {

enum class PictureMode { kHiRes, kDoubleHiRes, kSuperHiRes, kSuperHiRes3200 };

// How the screen is kept in the file.
enum class PictureLayout {
  kScreen,          // the screen's bytes as they stand in memory
  kPackBytes,       // the same, packed with PackBytes
  kApplePreferred,  // $C0/$0002: MAIN, MULTIPAL and other blocks
  kPaintWorks,      // $C0/$0000: palette, patterns, packed lines
};

struct PictureKind {
  PictureMode mode;
  PictureLayout layout;
};

// The kind of picture a file of this type, aux type and length holds, if
// any.
std::optional<PictureKind> RecognisePicture(uint8_t file_type, uint16_t aux_type,
                                            uint64_t length);

// Three bytes (red, green, blue) a pixel, row by row from the top left.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), rgb(std::size_t(w) * h * 3, 0) {}
  uint8_t* At(int x, int y) { return rgb.data() + (std::size_t(y) * width + x) * 3; }
  const uint8_t* At(int x, int y) const {
    return rgb.data() + (std::size_t(y) * width + x) * 3;
  }
};

struct DecodedPicture {
  RgbImage image;
  PictureMode mode = PictureMode::kHiRes;
  // What was wrong with the file, each a phrase for one line after the
  // file's name ("packed data ends early: lines 120-199 left black").
  std::vector<std::string> faults;
};

// The picture, or std::nullopt when the bytes hold none after all (an
// Apple Preferred file without a MAIN block, a PaintWorks file shorter
// than its header). `monochrome`: hi-res and double hi-res as their bits,
// a set bit white.
std::optional<DecodedPicture> DecodePicture(std::span<const uint8_t> bytes,
                                            PictureKind kind, bool monochrome);

// "super hi-res 320 x 200", "double hi-res 560 x 192".
std::string DescribePicture(const DecodedPicture& picture);

// "lines 120-199 left black", "line 7 left black": `lines` sorted, each
// once; empty when there are none.
std::string LinesLeftBlack(const std::vector<int>& lines);

}  // namespace prodos
