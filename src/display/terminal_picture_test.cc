#include "display/terminal_picture.h"

#include <gtest/gtest.h>

#include "host/test_screen.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(TerminalPictureTest, ScaledIntoTheWindowInTheScreensProportions) {
  RgbImage image(320, 200);
  const struct {
    int columns, rows, across, down;
  } cases[] = {
      {79, 22, 58, 22},        // the rows decide: 44 half rows, 58 columns
      {40, 100, 40, 15},       // the columns decide: 30 half rows
      {1000, 1000, 266, 100},  // never more half cells than pixels
  };
  for (const auto& c : cases) {
    const auto rows = HalfBlockRows(image, c.columns, c.rows);
    ASSERT_EQ(static_cast<int>(rows.size()), c.down) << c.columns;
    EXPECT_EQ(static_cast<int>(rows[0].size()), c.across) << c.columns;
  }
}

TEST(TerminalPictureTest, EachHalfIsTheAverageOfItsPixels) {
  // Top half red, bottom half blue, a white column on the left.
  RgbImage image(8, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = image.At(x, y);
      p[0] = y < 2 ? 255 : 0;
      p[2] = y < 2 ? 0 : 255;
    }
  }
  const auto rows = HalfBlockRows(image, 4, 1);  // 4 across, 2 half rows (3 would be 4:3)
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 2u);
  for (const HalfBlock& cell : rows[0]) {
    EXPECT_EQ(cell.upper[0], 255);
    EXPECT_EQ(cell.upper[2], 0);
    EXPECT_EQ(cell.lower[0], 0);
    EXPECT_EQ(cell.lower[2], 255);
  }
}

Bytes BlueScreen() {
  Bytes screen(32768, 0);
  screen[0x7E00] = 0x0F;  // colour 0 of palette 0: blue
  return screen;
}

TEST(TerminalPictureTest, ATrueColourScreenDrawsThePicture) {
  TestScreen screen;
  screen.set_true_colour(true);
  ShowPicture(screen, BlueScreen(), {PictureMode::kSuperHiRes, PictureLayout::kScreen},
              "PIC", "GAMES/PIC");
  ASSERT_FALSE(screen.HalfBlockRows().empty());
  EXPECT_LE(static_cast<int>(screen.HalfBlockRows().size()), TestScreen::kHeight - 3);
  EXPECT_LT(static_cast<int>(screen.HalfBlockRows()[0].size()), TestScreen::kWidth);
  EXPECT_EQ(screen.HalfBlockRows()[3][5].lower[2], 255);
  EXPECT_EQ(screen.Transcript().find("export -g"), std::string::npos);
}

TEST(TerminalPictureTest, OtherScreensSayWhatThePictureIs) {
  TestScreen screen;
  Bytes short_screen = BlueScreen();
  short_screen.resize(0x7D00 + 100);
  ShowPicture(screen, short_screen, {PictureMode::kSuperHiRes, PictureLayout::kScreen},
              "PIC", "GAMES/PIC");
  EXPECT_TRUE(screen.HalfBlockRows().empty());
  EXPECT_EQ(screen.Transcript(),
            "PIC: the file is short: lines 0-199 left black\n"
            "PIC: super hi-res 320 x 200; export -g GAMES/PIC to see it\n");
}

}  // namespace
}  // namespace prodos
