#include "display/png_file.h"

#include <png.h>

#include <array>
#include <cstring>
#include <span>
#include <stdexcept>

namespace prodos {
namespace {

// Colours in the order they are met, each once, at most 256. A colour is
// looked up by its top four bits of red, green and blue (all there is to
// the colours of an Apple picture) and checked whole; a colour that finds
// its slot taken by another goes to a second table searched in order.
class ColourTable {
 public:
  ColourTable() { keys_.fill(kEmpty); }

  // The colour's index, the colour added when new; -1 when it is new and
  // the table is full.
  int IndexOf(const uint8_t* rgb) {
    const uint32_t colour = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    const std::size_t slot = ((rgb[0] >> 4) << 8) | (rgb[1] & 0xF0) | (rgb[2] >> 4);
    if (keys_[slot] == colour) return values_[slot];
    if (keys_[slot] == kEmpty) {
      if (!Add(rgb)) return -1;
      keys_[slot] = colour;
      values_[slot] = static_cast<uint8_t>(count() - 1);
      return values_[slot];
    }
    for (const uint32_t other : others_) {
      if ((other >> 8) == colour) return static_cast<uint8_t>(other);
    }
    if (!Add(rgb)) return -1;
    others_.push_back((colour << 8) | static_cast<uint32_t>(count() - 1));
    return count() - 1;
  }

  int count() const { return static_cast<int>(colours_.size() / 3); }
  // Three bytes a colour.
  const std::vector<uint8_t>& colours() const { return colours_; }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;

  bool Add(const uint8_t* rgb) {
    if (count() == 256) return false;
    colours_.insert(colours_.end(), rgb, rgb + 3);
    return true;
  }

  std::array<uint32_t, 4096> keys_;
  std::array<uint8_t, 4096> values_{};
  std::vector<uint32_t> others_;  // colours sharing a slot, with their index
  std::vector<uint8_t> colours_;
};

// The fewest bits a pixel that index `colours` colours.
int DepthFor(int colours) {
  return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

std::size_t Stride(int width, int depth, bool indexed) {
  return indexed ? (std::size_t(width) * depth + 7) / 8 : std::size_t(width) * 3;
}

// `width` indices, `map(k)` the kth, packed `depth` bits each, the first
// in the high bits of its byte, as PNG keeps them.
template <typename Map>
void PackRow(int width, int depth, Map map, uint8_t* out) {
  if (depth == 8) {
    for (int x = 0; x < width; ++x) out[x] = map(x);
    return;
  }
  const int per_byte = 8 / depth;
  int x = 0;
  for (; x + per_byte <= width; x += per_byte) {
    unsigned byte = 0;
    for (int k = 0; k < per_byte; ++k) byte = (byte << depth) | map(x + k);
    *out++ = static_cast<uint8_t>(byte);
  }
  if (x == width) return;
  unsigned byte = 0;
  for (int k = 0; k < per_byte; ++k)
    byte = (byte << depth) | (x + k < width ? map(x + k) : 0);
  *out = static_cast<uint8_t>(byte);
}

// The rows as the PNG keeps them, one after another, and their form.
struct PngRows {
  int width = 0;
  int height = 0;
  int depth = 8;
  bool indexed = false;
  std::span<const uint8_t> palette;  // three bytes a colour
  const uint8_t* rows = nullptr;
  std::size_t stride = 0;
};

// Where libpng writes: a buffer made large enough beforehand, so that
// nothing is allocated (and nothing throws) inside libpng's calls.
struct Sink {
  uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t used = 0;
};

// The most a PNG of these rows can take: stored blocks of zlib, and each
// row's filter byte, with room for the chunks.
std::size_t MostBytes(const PngRows& rows) {
  const std::size_t raw = std::size_t(rows.height) * (rows.stride + 1);
  return raw + raw / 16 + 64 * 1024;
}

void WriteToSink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (length > sink->size - sink->used) png_error(png, "the PNG outgrew its buffer");
  std::memcpy(sink->data + sink->used, data, length);
  sink->used += length;
}

void FlushSink(png_structp) {}

// libpng's writer, given rows packed already. Compression is for speed:
// level 1, and no filter on indexed rows, which are runs of colours
// already. False when libpng failed.
bool WritePng(const PngRows& rows, Sink& sink) {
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
  const auto width = static_cast<png_uint_32>(rows.width);
  const auto height = static_cast<png_uint_32>(rows.height);
  png_set_IHDR(png, info, width, height, rows.depth,
               rows.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (rows.indexed) {
    png_color palette[256];
    const std::size_t colours = rows.palette.size() / 3;
    for (std::size_t c = 0; c < colours; ++c)
      palette[c] = {rows.palette[c * 3], rows.palette[c * 3 + 1],
                    rows.palette[c * 3 + 2]};
    png_set_PLTE(png, info, palette, static_cast<int>(colours));
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
#ifdef PNG_CHECK_FOR_INVALID_INDEX_SUPPORTED
    // Every index is in the palette by construction: libpng's scan of each
    // row for one that is not would only cost time.
    png_set_check_for_invalid_index(png, 0);
#endif
  } else {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rows.rows + y * rows.stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The PNG of the rows, through a buffer of `out` (grown when too small).
std::vector<uint8_t> WriteThrough(const PngRows& rows, std::unique_ptr<uint8_t[]>& out,
                                  std::size_t& out_size) {
  if (out_size < MostBytes(rows)) {
    out_size = MostBytes(rows);
    // Left unset: only what libpng writes is touched.
    out = std::make_unique_for_overwrite<uint8_t[]>(out_size);
  }
  Sink sink{out.get(), out_size};
  if (!WritePng(rows, sink))
    throw std::runtime_error("PNG: libpng could not write the picture");
  return std::vector<uint8_t>(sink.data, sink.data + sink.used);
}

// The raster's pixels as indices of `table`, one byte each; false when it
// has more than 256 colours.
bool IndexColours(const RgbImage& image, ColourTable& table,
                  std::vector<uint8_t>& indices) {
  const std::size_t pixels = std::size_t(image.width) * image.height;
  indices.resize(pixels);
  uint32_t last = 0xFFFFFFFF;
  int last_index = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.rgb.data() + i * 3;
    const uint32_t colour = (p[0] << 16) | (p[1] << 8) | p[2];
    if (colour != last) {
      last_index = table.IndexOf(p);
      if (last_index < 0) return false;
      last = colour;
    }
    indices[i] = static_cast<uint8_t>(last_index);
  }
  return true;
}

// Each line's colour numbers as indices of `table` (left black the 17th);
// false when the picture has more than 256 colours.
using LineIndices = std::array<uint8_t, PictureRaster::kLeftBlack + 1>;

bool IndexLines(const PictureRaster& raster, ColourTable& table,
                std::vector<LineIndices>& lines) {
  static constexpr uint8_t kBlack[3] = {0, 0, 0};
  lines.assign(raster.height, LineIndices{});
  for (int y = 0; y < raster.height; ++y) {
    for (int n = 0; n <= PictureRaster::kLeftBlack; ++n) {
      if (!(raster.used[y] & (1u << n))) continue;
      const int index = table.IndexOf(
          n == PictureRaster::kLeftBlack ? kBlack : raster.palettes[y][n].data());
      if (index < 0) return false;
      lines[y][n] = static_cast<uint8_t>(index);
    }
  }
  return true;
}

// A picture of more than 256 colours: three bytes a pixel.
void RgbRows(const PictureRaster& raster, uint8_t* out) {
  for (int y = 0; y < raster.height; ++y) {
    const uint8_t* numbers = raster.Row(y);
    const Palette& palette = raster.palettes[y];
    for (int x = 0; x < raster.width; ++x, out += 3) {
      if (numbers[x] == PictureRaster::kLeftBlack) {
        out[0] = out[1] = out[2] = 0;
      } else {
        std::memcpy(out, palette[numbers[x]].data(), 3);
      }
    }
  }
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbImage& image) {
  ColourTable table;
  std::vector<uint8_t> indices;
  PngRows rows;
  rows.width = image.width;
  rows.height = image.height;
  std::vector<uint8_t> packed;
  rows.indexed = IndexColours(image, table, indices);
  if (rows.indexed) {
    rows.depth = DepthFor(table.count());
    rows.palette = table.colours();
    rows.stride = Stride(image.width, rows.depth, true);
    packed.resize(rows.stride * image.height);
    for (int y = 0; y < image.height; ++y) {
      const uint8_t* row = indices.data() + std::size_t(y) * image.width;
      PackRow(
          image.width, rows.depth, [row](int x) { return row[x]; },
          packed.data() + y * rows.stride);
    }
    rows.rows = packed.data();
  } else {
    rows.stride = Stride(image.width, 8, false);
    rows.rows = image.rgb.data();
  }
  std::unique_ptr<uint8_t[]> out;
  std::size_t out_size = 0;
  return WriteThrough(rows, out, out_size);
}

std::vector<uint8_t> PngWriter::Encode(const PictureRaster& raster) {
  ColourTable table;
  std::vector<LineIndices> lines;
  PngRows rows;
  rows.width = raster.width;
  rows.height = raster.height;
  rows.indexed = IndexLines(raster, table, lines);
  rows.depth = rows.indexed ? DepthFor(table.count()) : 8;
  rows.stride = Stride(raster.width, rows.depth, rows.indexed);
  rows_.resize(rows.stride * raster.height);
  if (rows.indexed) {
    rows.palette = table.colours();
    for (int y = 0; y < raster.height; ++y) {
      const uint8_t* numbers = raster.Row(y);
      const LineIndices& index = lines[y];
      PackRow(
          raster.width, rows.depth, [&](int x) { return index[numbers[x]]; },
          rows_.data() + y * rows.stride);
    }
  } else {
    RgbRows(raster, rows_.data());
  }
  rows.rows = rows_.data();
  return WriteThrough(rows, out_, out_size_);
}

}  // namespace prodos
