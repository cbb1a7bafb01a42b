// Pictures and RGB rasters as PNG files, through libpng.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "display/picture.h"

namespace prodos {

// The PNG file of the raster: indexed when it has at most 256 colours (so
// a hi-res picture's six take 4 bits a pixel), RGB otherwise. Throws
// std::runtime_error when libpng fails.
std::vector<uint8_t> EncodePng(const RgbImage& image);

// Writes pictures as PNG files one after another, its buffers kept from
// one picture to the next.
class PngWriter {
 public:
  // The PNG file of the picture: indexed straight from its colour numbers
  // when it has at most 256 colours, at the fewest bits a pixel that hold
  // them; RGB otherwise (pictures of a palette a line). Throws
  // std::runtime_error when libpng fails.
  std::vector<uint8_t> Encode(const PictureRaster& raster);

 private:
  std::vector<uint8_t> rows_;  // the rows as the PNG keeps them
  std::unique_ptr<uint8_t[]> out_;
  std::size_t out_size_ = 0;
};

}  // namespace prodos
