// Pictures and RGB rasters as PNG files.
#pragma once

#include <cstdint>
#include <vector>

#include "display/picture.h"
#include "formats/zlib_writer.h"

namespace prodos {

// The PNG file of the raster: indexed when it has at most 256 colours (so
// a hi-res picture's six take 4 bits a pixel), RGB otherwise.
std::vector<uint8_t> EncodePng(const RgbImage& image);

// Writes pictures as PNG files one after another, its buffers kept from
// one picture to the next.
class PngWriter {
 public:
  // The PNG file of the picture: indexed straight from its colour numbers
  // when it has at most 256 colours, at the fewest bits a pixel that hold
  // them; RGB otherwise (pictures of a palette a line).
  std::vector<uint8_t> Encode(const PictureRaster& raster);

 private:
  std::vector<uint8_t> rows_;  // the rows as the PNG keeps them
  ZlibWriter zlib_;
};

}  // namespace prodos
