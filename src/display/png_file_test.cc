#include "display/png_file.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>

#include "picture_fixtures.h"

namespace prodos {
namespace {

// The PNG read back through libpng as RGB, with its header's colour type
// and bit depth.
struct ReadBack {
  RgbImage image;
  int colour_type = -1;
  int bit_depth = 0;
};

ReadBack Read(const std::vector<uint8_t>& png_bytes) {
  ReadBack out;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&png, png_bytes.data(), png_bytes.size()));
  png.format = PNG_FORMAT_RGB;
  out.image = RgbImage(static_cast<int>(png.width), static_cast<int>(png.height));
  EXPECT_TRUE(png_image_finish_read(&png, nullptr, out.image.rgb.data(), 0, nullptr));
  // IHDR: bit depth at byte 24, colour type at 25.
  out.bit_depth = png_bytes[24];
  out.colour_type = png_bytes[25];
  return out;
}

RgbImage RandomImage(int width, int height, int colours, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> palette(colours);
  for (auto& c : palette) c = random() & 0xFFFFFF;
  RgbImage image(width, height);
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    const uint32_t c = palette[random() % colours];
    image.rgb[i] = c >> 16;
    image.rgb[i + 1] = c >> 8;
    image.rgb[i + 2] = c;
  }
  return image;
}

TEST(PngFileTest, FewColoursGoOutIndexedAndComeBackTheSame) {
  const struct { int colours, depth; } cases[] = {{2, 1}, {6, 4}, {16, 4}, {256, 8}};
  for (const auto& c : cases) {
    const RgbImage image = RandomImage(320, 200, c.colours, c.colours);
    const ReadBack back = Read(EncodePng(image));
    EXPECT_EQ(back.colour_type, 3) << c.colours;  // indexed
    EXPECT_EQ(back.bit_depth, c.depth) << c.colours;
    EXPECT_EQ(back.image.width, 320);
    EXPECT_EQ(back.image.height, 200);
    EXPECT_EQ(back.image.rgb, image.rgb) << c.colours;
  }
}

TEST(PngFileTest, ManyColoursGoOutAsRgb) {
  const RgbImage image = RandomImage(640, 200, 3200, 7);
  const ReadBack back = Read(EncodePng(image));
  EXPECT_EQ(back.colour_type, 2);  // RGB
  EXPECT_EQ(back.image.rgb, image.rgb);
}

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// A super hi-res screen of random pixels and palettes, line y's control
// byte control(y).
template <typename Control>
Bytes Screen(unsigned seed, Control control) {
  Bytes screen = RandomBytes(32768, seed);
  for (int y = 0; y < 200; ++y) screen[0x7D00 + y] = static_cast<uint8_t>(control(y));
  return screen;
}

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// An Apple Preferred file of `lines` lines of `pixels` random pixels in
// 320 mode, line y taking table y % `tables`; with `four`, one table of
// four colours (the rest black) and pixels of those four only, otherwise
// tables of random colours.
Bytes ApfPicture(int pixels, int lines, int tables, bool four) {
  Bytes data;
  testing::PutLe16ForTest(data, 0);  // 320 mode
  testing::PutLe16ForTest(data, pixels);
  testing::PutLe16ForTest(data, tables);
  const Bytes colours = RandomBytes(std::size_t(tables) * 16, 11);
  for (int c = 0; c < tables * 16; ++c)
    testing::PutLe16ForTest(data, four ? (c < 4 ? 0x345 * c : 0) : colours[c] * 0x0F);
  testing::PutLe16ForTest(data, lines);
  const std::size_t bytes = pixels / 2;
  const Bytes random = RandomBytes(lines * bytes, 9);
  std::vector<Bytes> packed;
  for (int y = 0; y < lines; ++y) {
    Bytes line(random.begin() + y * bytes, random.begin() + (y + 1) * bytes);
    if (four) {
      for (uint8_t& b : line) b &= 0x33;
    }
    packed.push_back(testing::PackBytesForTest(line));
    testing::PutLe16ForTest(data, packed.back().size());
    testing::PutLe16ForTest(data, y % tables);
  }
  for (const Bytes& line : packed) data.insert(data.end(), line.begin(), line.end());
  return testing::ApfBlockForTest("MAIN", data);
}

// Each kind of picture drawn, written as PNG and read back: the same
// pixels as its RGB raster, indexed at the fewest bits its colours take,
// RGB only past 256 colours.
TEST(PngFileTest, EachKindOfPictureComesBackAsItsRgbRaster) {
  using M = PictureMode;
  using L = PictureLayout;
  Bytes one_palette_brooks(32000, 0);
  const Bytes random = RandomBytes(32000, 5);
  std::copy(random.begin(), random.end(), one_palette_brooks.begin());
  for (int y = 0; y < 200; ++y)
    for (int c = 0; c < 16; ++c) testing::PutLe16ForTest(one_palette_brooks, c * 0x111);
  const struct Case {
    const char* what;
    Bytes bytes;
    PictureKind kind;
    bool monochrome;
    int colour_type, depth;
  } cases[] = {
      {"hi-res", RandomBytes(8192, 1), {M::kHiRes, L::kScreen}, false, 3, 4},
      {"hi-res, black and white",
       RandomBytes(8192, 2),
       {M::kHiRes, L::kScreen},
       true,
       3,
       1},
      {"hi-res, short", RandomBytes(5000, 3), {M::kHiRes, L::kScreen}, false, 3, 4},
      {"double hi-res",
       RandomBytes(16384, 4),
       {M::kDoubleHiRes, L::kScreen},
       false,
       3,
       4},
      {"double hi-res, black and white",
       RandomBytes(16384, 6),
       {M::kDoubleHiRes, L::kScreen},
       true,
       3,
       1},
      {"super hi-res, one palette",
       Screen(7, [](int) { return 0; }),
       {M::kSuperHiRes, L::kScreen},
       false,
       3,
       4},
      {"super hi-res, 640 mode, fill mode and 16 palettes",
       Screen(8,
              [](int y) {
                return (y % 3 == 0 ? 0x80 : y % 3 == 1 ? 0x20 : 0) | (y & 15);
              }),
       {M::kSuperHiRes, L::kScreen},
       false,
       3,
       8},
      {"super hi-res, short",
       Bytes(32000 + 300, 0x5A),
       {M::kSuperHiRes, L::kScreen},
       false,
       3,
       1},
      {"3200 colours",
       RandomBytes(38400, 10),
       {M::kSuperHiRes3200, L::kScreen},
       false,
       2,
       8},
      {"3200 colours, one palette",
       one_palette_brooks,
       {M::kSuperHiRes3200, L::kScreen},
       false,
       3,
       4},
      {"super hi-res, 16 palettes, the last eight cut off",
       Cut(Screen(12, [](int y) { return y & 15; }), 0x7E00 + 8 * 32),
       {M::kSuperHiRes, L::kScreen},
       false,
       3,
       8},
      {"Apple Preferred, 16 tables, 334 pixels",
       ApfPicture(334, 40, 16, false),
       {M::kSuperHiRes, L::kApplePreferred},
       false,
       3,
       8},
      {"Apple Preferred, 16 tables, its last line cut short",
       Cut(ApfPicture(334, 40, 16, false), ApfPicture(334, 40, 16, false).size() - 60),
       {M::kSuperHiRes, L::kApplePreferred},
       false,
       3,
       8},
      {"Apple Preferred, four colours, 322 pixels",
       ApfPicture(322, 5, 1, true),
       {M::kSuperHiRes, L::kApplePreferred},
       false,
       3,
       2},
  };
  PngWriter writer;  // one writer for all: its buffers go from one to the next
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawnPicture drawn;
    ASSERT_TRUE(DrawPicture(c.bytes, c.kind, c.monochrome, drawn));
    const RgbImage rgb = RasterToRgb(drawn.raster);
    const ReadBack back = Read(writer.Encode(drawn.raster));
    EXPECT_EQ(back.colour_type, c.colour_type);
    EXPECT_EQ(back.bit_depth, c.depth);
    EXPECT_EQ(back.image.width, rgb.width);
    EXPECT_EQ(back.image.height, rgb.height);
    EXPECT_TRUE(back.image.rgb == rgb.rgb);
    const auto decoded = DecodePicture(c.bytes, c.kind, c.monochrome);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->image.rgb == rgb.rgb);
  }
}

TEST(PngFileTest, RowsThatEndInsideAByteComeBackWhole) {
  for (const int colours : {2, 4, 16}) {
    for (const int width : {1, 3, 5, 7, 9}) {
      const RgbImage image = RandomImage(width, 3, colours, width * colours);
      const ReadBack back = Read(EncodePng(image));
      EXPECT_EQ(back.image.rgb, image.rgb) << colours << " colours, " << width << " wide";
    }
  }
}

}  // namespace
}  // namespace prodos
