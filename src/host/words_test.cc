#include "host/words.h"

#include <gtest/gtest.h>

namespace prodos {
namespace {

struct ParseCase {
  std::string line, word, tail;
};

TEST(ParseCommandLineTest, SplitsAtTheFirstBlankAndTrims) {
  const ParseCase cases[] = {
      {"   help   ", "help", ""},
      {"cd    SUB  X  ", "cd", "SUB  X"},  // inner blanks of the tail stay
      {"", "", ""},
      {"     ", "", ""},
      {"cd\tSUB", "cd\tSUB", ""},  // a tab is an ordinary character
      {"export A b c", "export", "A b c"},
  };
  for (const auto& c : cases) {
    std::string line = c.line, word = "x", tail = "y";
    ParseCommandLine(line, word, tail);
    EXPECT_EQ(word, c.word) << "line '" << c.line << "'";
    EXPECT_EQ(tail, c.tail) << "line '" << c.line << "'";
  }
}

TEST(TakeWordTest, HandsOutSuccessiveWords) {
  std::string tail = "  a.txt  rest  ";
  EXPECT_EQ(TakeWord(tail, true), "A.TXT");
  EXPECT_EQ(tail, "rest");
  EXPECT_EQ(TakeWord(tail, false), "rest");
  EXPECT_EQ(tail, "");
  EXPECT_EQ(TakeWord(tail, true), "");
  EXPECT_EQ(tail, "");

  tail = "  a.txt  rest  ";
  EXPECT_EQ(TakeWord(tail, false), "a.txt");
}

TEST(TakeWordTest, LeavesBytesFrom128Alone) {
  std::string tail = "caf\xe9 x";
  EXPECT_EQ(TakeWord(tail, true), "CAF\xe9");
  char c = '\xc9';
  LowerChar(c);
  EXPECT_EQ(c, '\xc9');
  c = 'Q';
  LowerChar(c);
  EXPECT_EQ(c, 'q');
}

}  // namespace
}  // namespace prodos
