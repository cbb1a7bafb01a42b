#include "display/png_file.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <bit>
#include <cstring>
#include <span>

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

// A line's colour numbers as indices of the picture's colours.
using LineIndices = std::array<uint8_t, PictureRaster::kLeftBlack + 1>;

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
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      out[x] = map(x);
      out[x + 1] = map(x + 1);
      out[x + 2] = map(x + 2);
      out[x + 3] = map(x + 3);
    }
    for (; x < width; ++x) out[x] = map(x);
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

// The rows as the PNG keeps them, one after another, each after its
// filter byte, and their form.
struct PngRows {
  int width = 0;
  int height = 0;
  int depth = 8;
  bool indexed = false;
  std::span<const uint8_t> palette;  // three bytes a colour
  const uint8_t* rows = nullptr;
  std::size_t stride = 0;  // a row's bytes, not counting its filter byte
};

void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(value >> shift));
}

// A chunk: its length, its type, `fill`'s data appended after them, and
// the CRC of type and data.
template <typename Fill>
void PutChunk(std::vector<uint8_t>& out, const char (&type)[5], Fill&& fill) {
  const std::size_t start = out.size();
  PutBe32(out, 0);
  out.insert(out.end(), type, type + 4);
  fill(out);
  const std::size_t length = out.size() - start - 8;
  for (int k = 0; k < 4; ++k)
    out[start + k] = static_cast<uint8_t>(length >> (24 - 8 * k));
  PutBe32(out, static_cast<uint32_t>(
                   crc32_z(crc32_z(0, nullptr, 0), out.data() + start + 4, length + 4)));
}

// The PNG file: IHDR, PLTE for indexed rows, one IDAT of all the rows, IEND.
// Each row of `rows.rows` starts with its filter byte.
void WritePng(const PngRows& rows, ZlibWriter& zlib, std::vector<uint8_t>& out) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.assign(kSignature, kSignature + 8);
  PutChunk(out, "IHDR", [&](std::vector<uint8_t>& o) {
    PutBe32(o, static_cast<uint32_t>(rows.width));
    PutBe32(o, static_cast<uint32_t>(rows.height));
    // Bit depth, colour type (palette or RGB), deflate, filters of type 0, no interlace.
    o.insert(o.end(), {static_cast<uint8_t>(rows.depth),
                       static_cast<uint8_t>(rows.indexed ? 3 : 2), 0, 0, 0});
  });
  if (rows.indexed) {
    PutChunk(out, "PLTE", [&](std::vector<uint8_t>& o) {
      o.insert(o.end(), rows.palette.begin(), rows.palette.end());
    });
  }
  const std::span<const uint8_t> data(rows.rows, (rows.stride + 1) * rows.height);
  out.reserve(out.size() + ZlibWriter::MostBytes(data.size()) + 64);
  PutChunk(out, "IDAT",
           [&](std::vector<uint8_t>& o) { zlib.Compress(data, rows.stride + 1, o); });
  PutChunk(out, "IEND", [](std::vector<uint8_t>&) {});
}

// A row of colour numbers through its line's indices, a byte each.
void MapRowBytes(const uint8_t* numbers, int from, int width, const LineIndices& index,
                 uint8_t* out) {
  for (int x = from; x < width; ++x) out[x] = index[numbers[x]];
}

#if defined(__x86_64__)
// The same sixteen pixels at a time: PSHUFB looks up sixteen bytes in a
// table of sixteen (colour numbers 0-15), and left black is put in after.
// SSSE3 is asked of the processor when the program runs.
__attribute__((target("ssse3"))) void MapRowSsse3(const uint8_t* numbers, int width,
                                                  const LineIndices& index,
                                                  uint8_t* out) {
  const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index.data()));
  const __m128i black =
      _mm_set1_epi8(static_cast<char>(index[PictureRaster::kLeftBlack]));
  const __m128i left_black = _mm_set1_epi8(PictureRaster::kLeftBlack);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(numbers + x));
    const __m128i is_black = _mm_cmpeq_epi8(v, left_black);
    const __m128i mapped = _mm_shuffle_epi8(table, v);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + x),
        _mm_or_si128(_mm_andnot_si128(is_black, mapped), _mm_and_si128(is_black, black)));
  }
  MapRowBytes(numbers, x, width, index, out);
}
#endif

void MapRow(const uint8_t* numbers, int width, const LineIndices& index, uint8_t* out) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("ssse3")) {
    MapRowSsse3(numbers, width, index, out);
    return;
  }
#endif
  MapRowBytes(numbers, 0, width, index, out);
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

bool IndexLines(const PictureRaster& raster, ColourTable& table,
                std::vector<LineIndices>& lines) {
  static constexpr uint8_t kBlack[3] = {0, 0, 0};
  lines.assign(raster.height, LineIndices{});
  // Lines mostly come in runs of one palette: the numbers looked up on a
  // run so far, and their indices.
  LineIndices known{};
  uint32_t looked_up = 0;
  for (int y = 0; y < raster.height; ++y) {
    if (y == 0 || raster.palettes[y] != raster.palettes[y - 1]) looked_up = 0;
    for (uint32_t missing = raster.used[y] & ~looked_up; missing;
         missing &= missing - 1) {
      const int n = std::countr_zero(missing);
      const int index = table.IndexOf(
          n == PictureRaster::kLeftBlack ? kBlack : raster.palettes[y][n].data());
      if (index < 0) return false;
      known[n] = static_cast<uint8_t>(index);
    }
    looked_up |= raster.used[y];
    lines[y] = known;
  }
  return true;
}

// A row of a picture of more than 256 colours: three bytes a pixel.
void RgbRow(const PictureRaster& raster, int y, uint8_t* out) {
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
    packed.assign((rows.stride + 1) * image.height, 0);
    for (int y = 0; y < image.height; ++y) {
      const uint8_t* row = indices.data() + std::size_t(y) * image.width;
      PackRow(
          image.width, rows.depth, [row](int x) { return row[x]; },
          packed.data() + y * (rows.stride + 1) + 1);
    }
  } else {
    rows.stride = Stride(image.width, 8, false);
    packed.assign((rows.stride + 1) * image.height, 0);
    for (int y = 0; y < image.height; ++y)
      std::memcpy(packed.data() + y * (rows.stride + 1) + 1, image.At(0, y), rows.stride);
  }
  rows.rows = packed.data();
  ZlibWriter zlib;
  std::vector<uint8_t> out;
  WritePng(rows, zlib, out);
  return out;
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
  // Grown, never shrunk: a vector grown clears its new bytes first.
  if (rows_.size() < (rows.stride + 1) * raster.height)
    rows_.resize((rows.stride + 1) * raster.height);
  for (int y = 0; y < raster.height; ++y) {
    uint8_t* row = rows_.data() + y * (rows.stride + 1);
    *row++ = 0;  // no filter: the compressor finds the row above itself
    if (!rows.indexed) {
      RgbRow(raster, y, row);
      continue;
    }
    const uint8_t* numbers = raster.Row(y);
    const LineIndices index = lines[y];  // a copy the row's stores cannot touch
    if (rows.depth == 8) {
      MapRow(numbers, raster.width, index, row);
      continue;
    }
    PackRow(
        raster.width, rows.depth, [&](int x) { return index[numbers[x]]; }, row);
  }
  rows.palette = table.colours();
  rows.rows = rows_.data();
  std::vector<uint8_t> out;
  WritePng(rows, zlib_, out);
  return out;
}

}  // namespace prodos
