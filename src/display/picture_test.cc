#include "display/picture.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>

#include "picture_fixtures.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;

Rgb PixelAt(const RgbImage& image, int x, int y) {
  const uint8_t* p = image.At(x, y);
  return {p[0], p[1], p[2]};
}

Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The test's own map of the hi-res screen: the screen is three thirds of
// 64 lines; in a third, line y is box y / 8 (each $80 apart, 40 bytes
// into the box for each third) and row y % 8 of the box ($400 apart).
std::size_t ByteOfLine(int y) {
  const int third = y / 64, box = (y % 64) / 8, row = y % 8;
  return row * 1024 + box * 128 + third * 40;
}

constexpr Rgb kBlack = {0, 0, 0}, kWhite = {255, 255, 255};

TEST(PictureTest, HiResInBlackAndWhiteIsItsBits) {
  const Bytes page = RandomBytes(8192, 1);
  const auto picture =
      DecodePicture(page, {PictureMode::kHiRes, PictureLayout::kScreen}, true);
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->image.width, 280);
  ASSERT_EQ(picture->image.height, 192);
  EXPECT_TRUE(picture->faults.empty());
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 280; ++x) {
      const bool lit = page[ByteOfLine(y) + x / 7] & (1 << (x % 7));
      ASSERT_EQ(PixelAt(picture->image, x, y), lit ? kWhite : kBlack) << x << "," << y;
    }
  }
}

TEST(PictureTest, DoubleHiResInBlackAndWhiteTakesAuxiliaryThenMain) {
  const Bytes pages = RandomBytes(16384, 2);
  const auto picture =
      DecodePicture(pages, {PictureMode::kDoubleHiRes, PictureLayout::kScreen}, true);
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->image.width, 560);
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 560; ++x) {
      // Each 14 pixels: 7 of the auxiliary page's byte, 7 of the main's.
      const int column = x / 14, within = x % 14;
      const uint8_t byte = pages[(within < 7 ? 0 : 8192) + ByteOfLine(y) + column];
      const bool lit = byte & (1 << (within % 7));
      ASSERT_EQ(PixelAt(picture->image, x, y), lit ? kWhite : kBlack) << x << "," << y;
    }
  }
}

// Bands 8 lines tall of one hi-res colour each: alternate pixels, on the
// even columns or the odd, with the palette bit clear or set.
TEST(PictureTest, HiResColourBandsAreSolidAndFourDistinct) {
  Bytes page(8192, 0);
  const uint8_t even[4] = {0x55, 0x2A, 0xD5, 0xAA};  // even bytes of each band
  const uint8_t odd[4] = {0x2A, 0x55, 0xAA, 0xD5};   // and odd ones
  for (int band = 0; band < 4; ++band) {
    for (int y = band * 8; y < band * 8 + 8; ++y)
      for (int column = 0; column < 40; ++column)
        page[ByteOfLine(y) + column] = column % 2 ? odd[band] : even[band];
  }
  // White: every bit lit.
  for (int column = 0; column < 40; ++column) page[ByteOfLine(40) + column] = 0x7F;
  const auto picture =
      DecodePicture(page, {PictureMode::kHiRes, PictureLayout::kScreen}, false);
  ASSERT_TRUE(picture);
  std::set<Rgb> colours;
  for (int band = 0; band < 4; ++band) {
    const Rgb colour = PixelAt(picture->image, 10, band * 8);
    EXPECT_NE(colour, kBlack);
    EXPECT_NE(colour, kWhite);
    colours.insert(colour);
    // Every pixel of the band but the two at its ends is that colour.
    for (int y = band * 8; y < band * 8 + 8; ++y)
      for (int x = 1; x < 279; ++x)
        ASSERT_EQ(PixelAt(picture->image, x, y), colour) << band << ": " << x << "," << y;
  }
  EXPECT_EQ(colours.size(), 4u);
  for (int x = 0; x < 280; ++x) EXPECT_EQ(PixelAt(picture->image, x, 40), kWhite) << x;
  EXPECT_EQ(PixelAt(picture->image, 5, 100), kBlack);
}

// A super hi-res screen of the test's making: random pixels, every line a
// random control byte (320 or 640 mode, any palette), random palettes.
Bytes RandomScreen(unsigned seed, bool any_wide, bool all_wide) {
  Bytes screen = RandomBytes(32768, seed);
  for (int y = 0; y < 200; ++y) {
    uint8_t control = screen[0x7D00 + y] & 0x0F;  // no fill mode
    if (all_wide || (any_wide && y % 3 == 0)) control |= 0x80;
    screen[0x7D00 + y] = control;
  }
  return screen;
}

Rgb ColourOf(const Bytes& screen, int palette, int index) {
  const std::size_t at = 0x7E00 + palette * 32 + index * 2;
  const unsigned word = screen[at] | (screen[at + 1] << 8);
  return {static_cast<uint8_t>(((word >> 8) & 15) * 17),
          static_cast<uint8_t>(((word >> 4) & 15) * 17),
          static_cast<uint8_t>((word & 15) * 17)};
}

// The test's own drawing: 640 mode when a line says so, a 320 pixel then
// two wide when any line is in 640 mode.
void ExpectScreenDrawn(const Bytes& screen, const RgbImage& image) {
  bool wide = false;
  for (int y = 0; y < 200; ++y) wide |= (screen[0x7D00 + y] & 0x80) != 0;
  ASSERT_EQ(image.width, wide ? 640 : 320);
  ASSERT_EQ(image.height, 200);
  for (int y = 0; y < 200; ++y) {
    const int control = screen[0x7D00 + y];
    const int palette = control & 15;
    for (int x = 0; x < image.width; ++x) {
      Rgb want;
      if (control & 0x80) {
        const int value = (screen[y * 160 + x / 4] >> (6 - 2 * (x % 4))) & 3;
        want = ColourOf(screen, palette, ((x % 4 + 2) % 4) * 4 + value);
      } else {
        const int pixel = wide ? x / 2 : x;
        const uint8_t byte = screen[y * 160 + pixel / 2];
        want = ColourOf(screen, palette, pixel % 2 ? byte & 15 : byte >> 4);
      }
      ASSERT_EQ(PixelAt(image, x, y), want) << x << "," << y;
    }
  }
}

TEST(PictureTest, SuperHiResScreensDrawExactlyByTheirPalettes) {
  const struct {
    bool any_wide, all_wide;
  } cases[] = {{false, false}, {true, true}, {true, false}};
  for (const auto& c : cases) {
    const Bytes screen = RandomScreen(3, c.any_wide, c.all_wide);
    const auto picture =
        DecodePicture(screen, {PictureMode::kSuperHiRes, PictureLayout::kScreen}, false);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->faults.empty());
    ExpectScreenDrawn(screen, picture->image);
    EXPECT_EQ(DescribePicture(*picture),
              c.any_wide ? "super hi-res 640 x 200" : "super hi-res 320 x 200");
  }
}

TEST(PictureTest, PackedSuperHiResIsTheScreenUnpacked) {
  Bytes screen = RandomScreen(4, true, false);
  // Long runs as real pictures have them, so that every kind of run is used.
  std::fill(screen.begin() + 1000, screen.begin() + 9000, 0x11);
  for (int i = 10000; i < 12000; ++i) screen[i] = static_cast<uint8_t>(i % 4);
  const Bytes packed = testing::PackBytesForTest(screen);
  const auto picture =
      DecodePicture(packed, {PictureMode::kSuperHiRes, PictureLayout::kPackBytes}, false);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->faults.empty());
  ExpectScreenDrawn(screen, picture->image);
}

}  // namespace
}  // namespace prodos
