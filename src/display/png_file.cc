#include "display/png_file.h"

#include <png.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace prodos {
namespace {

// The raster's colours as indices, when there are at most 256 of them.
struct Indexed {
  std::vector<uint8_t> indices;
  std::vector<uint8_t> colours;  // three bytes a colour
};

bool IndexColours(const RgbImage& image, Indexed& out) {
  // Each colour is looked up by its top four bits of red, green and blue
  // (all there is to the colours of an Apple picture), and checked whole;
  // a colour that finds its slot taken by another goes to a second table
  // searched in order.
  constexpr uint32_t kEmpty = 0xFFFFFFFF;
  std::vector<uint32_t> keys(4096, kEmpty);
  std::vector<uint8_t> values(4096, 0);
  std::vector<uint32_t> others;  // colours sharing a slot, with their index
  const std::size_t pixels = std::size_t(image.width) * image.height;
  out.indices.resize(pixels);
  uint32_t last = kEmpty;
  uint8_t last_index = 0;
  auto add = [&](const uint8_t* p) {
    if (out.colours.size() == 256 * 3) return false;
    last_index = static_cast<uint8_t>(out.colours.size() / 3);
    out.colours.insert(out.colours.end(), p, p + 3);
    return true;
  };
  for (std::size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.rgb.data() + i * 3;
    const uint32_t colour = (p[0] << 16) | (p[1] << 8) | p[2];
    if (colour != last) {
      const std::size_t slot = ((p[0] >> 4) << 8) | (p[1] & 0xF0) | (p[2] >> 4);
      if (keys[slot] == colour) {
        last_index = values[slot];
      } else if (keys[slot] == kEmpty) {
        if (!add(p)) return false;
        keys[slot] = colour;
        values[slot] = last_index;
      } else {
        std::size_t k = 0;
        while (k < others.size() && (others[k] >> 8) != colour) ++k;
        if (k < others.size()) {
          last_index = static_cast<uint8_t>(others[k]);
        } else {
          if (!add(p)) return false;
          others.push_back((colour << 8) | last_index);
        }
      }
      last = colour;
    }
    out.indices[i] = last_index;
  }
  return true;
}

// Where libpng writes: a buffer made large enough beforehand, so that
// nothing is allocated (and nothing throws) inside libpng's calls.
struct Sink {
  std::unique_ptr<uint8_t[]> data;
  std::size_t size = 0;
  std::size_t used = 0;
};

void WriteToSink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (length > sink->size - sink->used) png_error(png, "the PNG outgrew its buffer");
  std::memcpy(sink->data.get() + sink->used, data, length);
  sink->used += length;
}

void FlushSink(png_structp) {}

// libpng's writer, its rows one byte a pixel (indexed, packed by libpng)
// or three. Compression is for speed: level 1 and no filter on indexed
// rows, which are runs of colours already. False when libpng failed.
bool WritePng(const RgbImage& image, const Indexed* indexed, Sink& sink) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, WriteToSink, FlushSink);
  png_set_compression_level(png, 1);
  const auto width = static_cast<png_uint_32>(image.width);
  const auto height = static_cast<png_uint_32>(image.height);
  const uint8_t* rows = image.rgb.data();
  std::size_t stride = std::size_t(width) * 3;
  if (indexed) {
    const std::size_t colours = indexed->colours.size() / 3;
    const int depth = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
    png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (std::size_t c = 0; c < colours; ++c)
      palette[c] = {indexed->colours[c * 3], indexed->colours[c * 3 + 1],
                    indexed->colours[c * 3 + 2]};
    png_set_PLTE(png, info, palette, static_cast<int>(colours));
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    rows = indexed->indices.data();
    stride = width;
  } else {
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  png_write_info(png, info);
  if (indexed) png_set_packing(png);
  for (png_uint_32 y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rows + y * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbImage& image) {
  Indexed indexed;
  const bool use_palette = IndexColours(image, indexed);
  // The most a PNG of these rows can take: stored blocks of zlib, and
  // each row's filter byte, with room for the chunks.
  const std::size_t raw = std::size_t(image.height) * (std::size_t(image.width) * 3 + 1);
  // Left unset: only what libpng writes is touched.
  Sink sink{std::make_unique_for_overwrite<uint8_t[]>(raw + raw / 16 + 64 * 1024),
            raw + raw / 16 + 64 * 1024};
  if (!WritePng(image, use_palette ? &indexed : nullptr, sink))
    throw std::runtime_error("PNG: libpng could not write the picture");
  return std::vector<uint8_t>(sink.data.get(), sink.data.get() + sink.used);
}

}  // namespace prodos
