#include "display/integer_basic.h"

#include <gtest/gtest.h>

#include <string>

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;

// A program tokenized by hand from Integer BASIC's token table: names and
// text in high ASCII, constants as a marker $B0-$B9 and a 16-bit value,
// each line its length, its number, its tokens and $01.
class Program {
 public:
  Program& Line(unsigned number, const Bytes& tokens) {
    bytes_.push_back(static_cast<uint8_t>(tokens.size() + 4));
    bytes_.push_back(static_cast<uint8_t>(number));
    bytes_.push_back(static_cast<uint8_t>(number >> 8));
    bytes_.insert(bytes_.end(), tokens.begin(), tokens.end());
    bytes_.push_back(0x01);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

Bytes High(const std::string& text) {
  Bytes out;
  for (char c : text) out.push_back(static_cast<uint8_t>(c | 0x80));
  return out;
}
Bytes Number(unsigned value) {
  return {0xB0, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

constexpr uint8_t kRem = 0x5D, kPrint = 0x61, kOpen = 0x28, kClose = 0x29,
                  kSemicolon = 0x45, kDollar = 0x40, kLet = 0x71, kPlus = 0x12,
                  kTimes = 0x14, kParen = 0x38, kMinus = 0x13, kRight = 0x72, kIf = 0x60,
                  kGreater = 0x19, kThen = 0x24, kFor = 0x55, kForEquals = 0x56,
                  kTo = 0x57, kColon = 0x03, kNext = 0x59, kGoto = 0x5F, kEnd = 0x51,
                  kPoke = 0x64, kNegative = 0x36, kComma = 0x65, kAbs = 0x31,
                  kAbsParen = 0x3F, kAnd = 0x1D, kOr = 0x1E, kMod = 0x1F;

TEST(IntegerBasicTest, ListedAsIntegerBasicListsIt) {
  Program program;
  program.Line(10, Cat({{kRem}, High(" HELLO, WORLD")}))
      .Line(
          20,
          Cat({{kPrint, kOpen}, High("HI"), {kClose, kSemicolon}, High("A"), {kDollar}}))
      .Line(30, Cat({High("X"),
                     {kLet},
                     Number(1),
                     {kPlus},
                     Number(2),
                     {kTimes, kParen},
                     High("Y1"),
                     {kMinus},
                     Number(3),
                     {kRight}}))
      .Line(40, Cat({{kIf}, High("X"), {kGreater}, Number(5), {kThen}, Number(100)}))
      .Line(50, Cat({{kFor},
                     High("I"),
                     {kForEquals},
                     Number(1),
                     {kTo},
                     Number(10),
                     {kColon, kNext},
                     High("I")}))
      .Line(60, Cat({{kGoto}, Number(10)}))
      .Line(70, {kEnd})
      .Line(100, Cat({{kPoke, kNegative}, Number(16368), {kComma}, Number(0)}))
      .Line(110, Cat({High("A"),
                      {kLet},
                      High("B"),
                      {kAnd},
                      High("C"),
                      {kOr},
                      High("D"),
                      {kMod},
                      Number(2)}))
      .Line(32767, Cat({High("X"), {kLet, kAbs, kAbsParen}, High("Y"), {kRight}}));
  const BasicListing listing = ListIntegerBasic(program.bytes());
  EXPECT_FALSE(listing.damaged);
  const std::vector<std::string> expected = {
      "   10 REM  HELLO, WORLD",
      "   20 PRINT \"HI\";A$",
      "   30 X=1+2*(Y1-3)",
      "   40 IF X>5 THEN 100",
      "   50 FOR I=1 TO 10: NEXT I",
      "   60 GOTO 10",
      "   70 END ",
      "  100 POKE -16368,0",
      "  110 A=B AND C OR D MOD 2",
      "32767 X= ABS (Y)",
  };
  EXPECT_EQ(listing.lines, expected);
  EXPECT_TRUE(LooksLikeIntegerBasic(program.bytes()));
}

TEST(IntegerBasicTest, DamagedProgramsEndTheListing) {
  Program good;
  good.Line(10, {kEnd});
  const Bytes end_line = good.bytes();
  struct Case {
    const char* what;
    Bytes bytes;
    std::size_t lines;
  };
  Bytes past_end = end_line;
  past_end.insert(past_end.end(), {40, 20, 0, kEnd, 0x01});  // says 40 bytes
  Bytes no_end = end_line;
  no_end.insert(no_end.end(), {5, 20, 0, kEnd, kEnd});  // no $01 where it ends
  Bytes early_end = end_line;
  early_end.insert(early_end.end(), {6, 20, 0, 0x01, kEnd, 0x01});  // $01 before its end
  Bytes cut_number = end_line;
  cut_number.insert(cut_number.end(),
                    {5, 20, 0, 0xB1, 0x01});  // a constant with no value
  Bytes zero = end_line;
  zero.insert(zero.end(), {0, 0, 0});
  const Case cases[] = {{"line past the end", past_end, 1},
                        {"no end of line", no_end, 1},
                        {"end of line too soon", early_end, 1},
                        {"constant cut", cut_number, 1},
                        {"length 0", zero, 1},
                        {"stray byte after the program", Cat({end_line, {7}}), 1}};
  for (const Case& c : cases) {
    const BasicListing listing = ListIntegerBasic(c.bytes);
    EXPECT_TRUE(listing.damaged) << c.what;
    EXPECT_EQ(listing.lines.size(), c.lines) << c.what;
  }
  EXPECT_TRUE(ListIntegerBasic({}).lines.empty());
  EXPECT_FALSE(ListIntegerBasic({}).damaged);
}

TEST(IntegerBasicTest, AssemblerSourceKeptAsIntIsNoProgram) {
  // An S-C or LISA source file: its first byte is no line length that
  // ends at an end-of-line token.
  EXPECT_FALSE(
      LooksLikeIntegerBasic(Bytes{0x40, 0xF1, 0x50, 0x05, 0x86, 0x00, 0x0D, 0x16}));
  EXPECT_FALSE(LooksLikeIntegerBasic(Bytes{0x02, 0x01}));
  EXPECT_TRUE(LooksLikeIntegerBasic(Bytes{}));
}

TEST(IntegerBasicTest, KeywordsByToken) {
  EXPECT_STREQ(IntegerBasicKeyword(0x61), "PRINT");
  EXPECT_STREQ(IntegerBasicKeyword(0x66), "COLOR=");
  EXPECT_STREQ(IntegerBasicKeyword(0x7F), "IN#");
  EXPECT_EQ(IntegerBasicKeyword(0x01), nullptr);
  EXPECT_EQ(IntegerBasicKeyword(0x80), nullptr);
}

}  // namespace
}  // namespace prodos
