#include "display/png_file.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>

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

}  // namespace
}  // namespace prodos
