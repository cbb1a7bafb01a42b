#include "display/png_file.h"

#include <png.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace prodos {
namespace {

// The raster's colours as indices, when there are at most 256 of them.
struct Indexed {
  std::vector<uint8_t> indices;
  std::vector<uint8_t> colours;  // three bytes a colour
};

bool IndexColours(const RgbImage& image, Indexed& out) {
  // Open addressing over 24-bit colours; a picture repeats its colours, so
  // the last one found is tried first.
  constexpr std::size_t kSlots = 1024;
  std::array<uint32_t, kSlots> keys;
  std::array<uint8_t, kSlots> values{};
  keys.fill(0xFFFFFFFF);
  const std::size_t pixels = std::size_t(image.width) * image.height;
  out.indices.resize(pixels);
  uint32_t last = 0xFFFFFFFF;
  uint8_t last_index = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.rgb.data() + i * 3;
    const uint32_t colour = (p[0] << 16) | (p[1] << 8) | p[2];
    if (colour != last) {
      std::size_t slot = (colour * 2654435761u) >> 22;
      while (keys[slot] != colour && keys[slot] != 0xFFFFFFFF) slot = (slot + 1) % kSlots;
      if (keys[slot] == 0xFFFFFFFF) {
        if (out.colours.size() == 256 * 3) return false;
        keys[slot] = colour;
        values[slot] = static_cast<uint8_t>(out.colours.size() / 3);
        out.colours.insert(out.colours.end(), p, p + 3);
      }
      last = colour;
      last_index = values[slot];
    }
    out.indices[i] = last_index;
  }
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.flags = PNG_IMAGE_FLAG_FAST;
  Indexed indexed;
  const bool use_colormap = IndexColours(image, indexed);
  const void* pixels = image.rgb.data();
  const void* colormap = nullptr;
  if (use_colormap) {
    png.format = PNG_FORMAT_RGB_COLORMAP;
    png.colormap_entries = static_cast<png_uint_32>(indexed.colours.size() / 3);
    pixels = indexed.indices.data();
    colormap = indexed.colours.data();
  } else {
    png.format = PNG_FORMAT_RGB;
  }
  std::vector<uint8_t> out(PNG_IMAGE_PNG_SIZE_MAX(png));
  png_alloc_size_t size = out.size();
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels, 0, colormap)) {
    const std::string message = png.message;
    png_image_free(&png);
    throw std::runtime_error("PNG: " + message);
  }
  out.resize(size);
  return out;
}

}  // namespace prodos
