#include "host/test_screen.h"

#include <gtest/gtest.h>

namespace prodos {
namespace {

TEST(TestScreenTest, WrapsScrollsAndIgnoresMovesOffTheScreen) {
  TestScreen screen;
  screen.WriteText(std::string(85, 'a'));
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorColumn(), 6);
  screen.MoveCursor(81, 1);
  screen.MoveCursor(1, 26);
  EXPECT_EQ(screen.CursorRow(), 2);
  for (int i = 0; i < 30; ++i) {
    screen.WriteText("row " + std::to_string(i));
    screen.WriteLineEnd();
  }
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.Row(24), "row 29");
  screen.MoveCursor(3, 24);
  screen.ClearLineEnd();
  EXPECT_EQ(screen.Row(24), "ro");
}

TEST(ConsoleTest, NumbersAndTextRightAligned) {
  TestScreen screen;
  screen.WriteNumber(42, 5);
  screen.WriteNumber(-7);
  screen.WriteText("abc", 2);
  screen.WriteTruth(true);
  EXPECT_EQ(screen.Transcript(), "   42-7abcTRUE");
  ReportError(screen, "disk not open!");
  EXPECT_EQ(screen.Transcript(), "   42-7abcTRUEError: disk not open!\n\n");
}

TEST(ConsoleTest, AnswerCharIsTheFirstCharacterOfALine) {
  TestScreen screen;
  screen.QueueLine("yes");
  screen.QueueLine("");
  EXPECT_EQ(screen.ReadAnswerChar(), 'y');
  EXPECT_EQ(screen.ReadAnswerChar(), 0);
  EXPECT_EQ(screen.ReadAnswerChar(), 0);  // end of input
}

}  // namespace
}  // namespace prodos
