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

TEST(TakeHostWordTest, QuotesAndEscapedBlanks) {
  struct Case {
    std::string tail, word, rest;
  };
  const Case cases[] = {
      {"plain rest", "plain", "rest"},
      {"  \"out/with blank/x.txt\"  more", "out/with blank/x.txt", "more"},
      {"'Apple IIgs System Tools 4.0.po'", "Apple IIgs System Tools 4.0.po", ""},
      {"Apple\\ IIgs\\ Tools.po next", "Apple IIgs Tools.po", "next"},
      {"out\\sub\\x.txt", "out\\sub\\x.txt", ""},  // other backslashes stay
      {"out/\"a b\"/c", "out/a b/c", ""},          // a quoted part inside a word
      {"\"it's\" x", "it's", "x"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string tail = c.tail, word = "unset";
    EXPECT_TRUE(TakeHostWord(tail, word)) << c.tail;
    EXPECT_EQ(word, c.word) << c.tail;
    EXPECT_EQ(tail, c.rest) << c.tail;
  }
  for (std::string unmatched : {"\"never closed", "a'b c", "x\"y"}) {
    std::string tail = unmatched, word = "unset";
    EXPECT_FALSE(TakeHostWord(tail, word)) << unmatched;
    EXPECT_EQ(tail, unmatched);
  }
  for (std::string path : {"a b/c d.po", "it's", "x\"y", "plain"}) {
    std::string tail = EscapeHostWord(path) + " rest", word;
    ASSERT_TRUE(TakeHostWord(tail, word));
    EXPECT_EQ(word, path);
    EXPECT_EQ(tail, "rest");
  }
}

TEST(WrapWordsTest, FillsLinesAndKeepsANameWithItsNumber) {
  EXPECT_EQ(WrapWords("", 20, "  "), "");
  EXPECT_EQ(WrapWords("one two three", 20, "  "), "  one two three\n");
  // Each line at most the width, the indent counted.
  EXPECT_EQ(WrapWords("aaaa bbbb cccc dddd", 11, "  "), "  aaaa bbbb\n  cccc dddd\n");
  EXPECT_EQ(WrapWords("aaaa bbbb cccc", 12, ""), "aaaa bbbb\ncccc\n");
  // A word longer than a line has one to itself.
  EXPECT_EQ(WrapWords("a enormouslylongword b", 8, ""), "a\nenormouslylongword\nb\n");
  // "DiskCopy 4.2" goes to the next line whole; "or 800K" may part.
  EXPECT_EQ(WrapWords("xx .nib, DiskCopy 4.2, y", 16, ""), "xx .nib,\nDiskCopy 4.2, y\n");
  EXPECT_EQ(WrapWords("(400K or 800K)", 9, ""), "(400K or\n800K)\n");
}

}  // namespace
}  // namespace prodos
