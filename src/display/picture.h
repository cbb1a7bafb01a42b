// Apple II and IIgs pictures: which files hold one (by file type, aux type
// and, for BIN files, size), and each drawn as a colour number a pixel and
// the colours of its line, one pixel a screen pixel, or as RGB. Decoders
// take the file's bytes and know nothing of volumes, so a picture from any
// file system decodes the same.
#pragma once

#include <array>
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

// Sixteen colours, red, green and blue each.
using Palette = std::array<std::array<uint8_t, 3>, 16>;

// The picture as its screen draws it: each pixel a colour number of its
// line's palette (0-15), or kLeftBlack where the file lost the pixel. A
// super hi-res picture has at most 16 colours a line, so the PNG can be
// indexed straight from the numbers, and RGB is made only when asked for.
struct PictureRaster {
  static constexpr uint8_t kLeftBlack = 16;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> numbers;  // width x height (or more), row by row from the top left
  std::vector<Palette> palettes;  // each line's colours
  std::vector<uint32_t> used;     // each line's colour numbers in use, bit n for n

  // Sized for a picture, its buffers kept (their contents are not cleared:
  // the drawing writes every pixel).
  void Resize(int w, int h);
  uint8_t* Row(int y) { return numbers.data() + std::size_t(y) * width; }
  const uint8_t* Row(int y) const { return numbers.data() + std::size_t(y) * width; }
};

// The raster's colours, three bytes a pixel.
RgbImage RasterToRgb(const PictureRaster& raster);

// A picture drawn as colour numbers.
struct DrawnPicture {
  PictureRaster raster;
  PictureMode mode = PictureMode::kHiRes;
  // What was wrong with the file, each a phrase for one line after the
  // file's name ("packed data ends early: lines 120-199 left black").
  std::vector<std::string> faults;
};

struct DecodedPicture {
  RgbImage image;
  PictureMode mode = PictureMode::kHiRes;
  // What was wrong with the file, each a phrase for one line after the
  // file's name ("packed data ends early: lines 120-199 left black").
  std::vector<std::string> faults;
};

// The picture drawn into `out`, whose buffers are kept from the picture
// before (so that many pictures in a row take no fresh memory); false when
// the bytes hold none after all (an Apple Preferred file without a MAIN
// block, a PaintWorks file shorter than its header). `monochrome`: hi-res
// and double hi-res as their bits, a set bit white.
bool DrawPicture(std::span<const uint8_t> bytes, PictureKind kind, bool monochrome,
                 DrawnPicture& out);

// The same in RGB, or std::nullopt when the bytes hold no picture.
std::optional<DecodedPicture> DecodePicture(std::span<const uint8_t> bytes,
                                            PictureKind kind, bool monochrome);

// "super hi-res 320 x 200", "double hi-res 560 x 192".
std::string DescribePicture(const DecodedPicture& picture);

// "lines 120-199 left black", "line 7 left black": `lines` sorted, each
// once; empty when there are none.
std::string LinesLeftBlack(const std::vector<int>& lines);

}  // namespace prodos
