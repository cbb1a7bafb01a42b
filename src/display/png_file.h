// Rasters as PNG files, through libpng.
#pragma once

#include <cstdint>
#include <vector>

#include "display/picture.h"

namespace prodos {

// The PNG file of the raster: indexed when it has at most 256 colours (so
// a hi-res picture's six take 4 bits a pixel), RGB otherwise. Throws
// std::runtime_error when libpng fails.
std::vector<uint8_t> EncodePng(const RgbImage& image);

}  // namespace prodos
