#include "display/viewer.h"

#include <gtest/gtest.h>

#include "display/applesoft.h"
#include "test_support.h"

namespace prodos {
namespace {

using testing::FixtureVolume;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(ViewerTest, TextLines) {
  const std::pair<Bytes, Lines> cases[] = {
      {B("ONE\rTWO\r"), {"ONE", "TWO"}},
      {B("ONE\r\nTWO"), {"ONE", "^JTWO"}},      // only CR ends a line
      {{0xC8, 0xC9, 0x8D, 0xC1}, {"HI", "A"}},  // high-bit text, $8D too
      {B("BELL\x07!\r"), {"BELL^G!"}},
      {B("\x1b[31mRED\x1b[0m\r"), {"^[[31mRED^[[0m"}},  // shown, never sent
      {{0x9B, 0xB2, 0xCA}, {"^[2J"}},                   // an escape with bit 7 set
      {{}, {}},
      {B("\r\r"), {"", ""}},
  };
  for (const auto& [bytes, lines] : cases) EXPECT_EQ(TextLines(bytes), lines);
}

TEST(ViewerTest, HexDumpRows) {
  Bytes bytes = B("HELLO\x0d");
  bytes.push_back(0xC1);
  for (int i = 0; i < 10; ++i) bytes.push_back(static_cast<uint8_t>(i));
  bytes.push_back(0x7F);
  EXPECT_EQ(
      HexDumpRows(bytes, 0, 6),
      (Lines{"000000: 48 45 4C 4C 4F 0D C1 00  01 02 03 04 05 06 07 08  HELLO.A.........",
             "000010: 09 7F                                             .."}));
}

// Every token, in a program of three lines, and what LIST makes of it.
TEST(ApplesoftTest, EveryTokenListedAsTheRomListsIt) {
  Bytes program;
  uint16_t address = 0x0801;
  std::vector<std::string> expected;
  auto add_line = [&](uint16_t number, const Bytes& body, const std::string& listed) {
    const uint16_t next = static_cast<uint16_t>(address + 4 + body.size() + 1);
    program.insert(
        program.end(),
        {static_cast<uint8_t>(next & 0xFF), static_cast<uint8_t>(next >> 8),
         static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8)});
    program.insert(program.end(), body.begin(), body.end());
    program.push_back(0);
    address = next;
    expected.push_back(listed);
  };
  Bytes all;
  std::string all_listed = "1000 ";
  for (int token = 0x80; token <= 0xEA; ++token) {
    all.push_back(static_cast<uint8_t>(token));
    all_listed += std::string(" ") + ApplesoftKeyword(static_cast<uint8_t>(token)) + " ";
  }
  add_line(10, {0xBA, '"', 'H', 'I', '"'}, "10  PRINT \"HI\"");
  add_line(1000, all, all_listed);
  // Past $EA a byte is no token: its bit 7 is cleared.
  add_line(63999, {'A', 0xD0, '1', 0xC8, 'B', 0xEB}, "63999 A = 1 + Bk");
  program.insert(program.end(), {0, 0});
  const BasicListing listing = ListApplesoft(program, 0x0801);
  EXPECT_FALSE(listing.damaged);
  EXPECT_EQ(listing.lines, expected);
  EXPECT_EQ(ApplesoftKeyword(0x80), std::string("END"));
  EXPECT_EQ(ApplesoftKeyword(0xEA), std::string("MID$"));
  EXPECT_EQ(ApplesoftKeyword(0xEB), nullptr);
  EXPECT_EQ(ApplesoftKeyword(0x7F), nullptr);
}

TEST(ApplesoftTest, DamagedLinksEndTheListing) {
  // 10 PRINT, then a line whose link points back, and one past the end.
  const Bytes good_line = {0x07, 0x08, 10, 0, 0xBA, 0};
  Bytes back = good_line;
  back.insert(back.end(), {0x01, 0x08, 20, 0, 0x97, 0});  // back to $0801
  Bytes past = good_line;
  past.insert(past.end(), {0x00, 0x40, 20, 0, 0x97, 0});  // far past its end
  Bytes cut = good_line;
  cut.insert(cut.end(), {0x0D, 0x08, 20, 0, 0x97});               // no end of line
  const Bytes inside = {0x03, 0x08, 10, 0, 0xBA, 0, 0x00, 0x00};  // into its own text
  for (const Bytes& program : {back, past, cut, inside}) {
    const BasicListing listing = ListApplesoft(program, 0);
    EXPECT_TRUE(listing.damaged);
    EXPECT_EQ(listing.lines, (Lines{"10  PRINT "}));
  }
  // A program that stops right before its final link of 0 is whole.
  EXPECT_FALSE(ListApplesoft(good_line, 0x0801).damaged);
  // The next line is where the link says, as LIST goes: five bytes after
  // line 10's end are passed over.
  const Bytes slack = {0x0C, 0x08, 10,   0,  0xBA, 0,    1, 2, 3, 4,
                       5,    0x12, 0x08, 20, 0,    0x80, 0, 0, 0};
  const BasicListing listing = ListApplesoft(slack, 0x0801);
  EXPECT_FALSE(listing.damaged);
  EXPECT_EQ(listing.lines, (Lines{"10  PRINT ", "20  END "}));
}

class ShowTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    FixtureVolume v(280, "V");
    std::string twenty, twenty_one;
    for (int i = 1; i <= 20; ++i) twenty += "LINE " + std::to_string(i) + "\r";
    twenty_one = twenty + "LINE 21\r";
    v.AddFile(2, "SCREEN", 0x04, B(twenty));
    v.AddFile(2, "MORE", 0x04, B(twenty_one));
    std::string wide;  // lines of 200 characters: three rows each
    for (int i = 1; i <= 10; ++i)
      wide += "WIDE" + std::to_string(i) + " " + std::string(194, 'x') + "\r";
    v.AddFile(2, "WIDE", 0x04, B(wide));
    v.AddFile(2, "PROG", 0xFC, {0x07, 0x08, 10, 0, 0xBA, 0, 0x00, 0x40, 20, 0, 0x97, 0},
              [] {
                testing::FileOptions o;
                o.aux_type = 0x0801;
                return o;
              }());
    v.AddFile(2, "DATA", 0x06, {0x41, 0x42});
    v.AddExtendedFile(2, "FONT", 0xC8, B("DATA FORK"), B("RSRC"));
    v.WriteTo(Path("v.po"));
  }
  testing::RunResult Show(TestScreen& screen, const std::vector<std::string>& lines) {
    auto script = lines;
    script.push_back("exit");
    return testing::RunShell(screen, script, {"v.po"});
  }
};

TEST_F(ShowTest, PausesOnlyWhenMoreThanAScreenIsLeftAndQEndsIt) {
  {
    TestScreen screen;
    Show(screen, {"show SCREEN"});
    EXPECT_EQ(screen.KeyWaits(), 0);
  }
  {
    TestScreen screen;
    screen.QueueKey(' ');
    auto result = Show(screen, {"show MORE"});
    EXPECT_EQ(screen.KeyWaits(), 1);
    EXPECT_NE(result.output.find("LINE 20\nPress any keyLINE 21\n"), std::string::npos);
  }
  {
    // Wrapped lines fill the window by their rows: six of three rows fit in
    // the 20 of a 25-row window, the seventh waits.
    TestScreen screen;
    screen.QueueKey('q');
    auto result = Show(screen, {"show WIDE"});
    EXPECT_EQ(screen.KeyWaits(), 1);
    EXPECT_NE(result.output.find("WIDE6 "), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("WIDE7 "), std::string::npos) << result.output;
  }
  for (const int key : {int{'q'}, int{'Q'}, 27, 3}) {  // q, Esc, Ctrl-C: as a listing's
    TestScreen screen;
    screen.QueueKey(key);
    auto result = Show(screen, {"show MORE", "cd"});
    EXPECT_EQ(result.output.find("LINE 21"), std::string::npos) << key;
    EXPECT_EQ(screen.KeyWaits(), 1) << key;
  }
}

TEST_F(ShowTest, EachKindOfFile) {
  TestScreen screen;
  auto result = Show(screen, {"show PROG", "show DATA", "show -x SCREEN", "show FONT",
                              "show -r FONT", "show -r DATA", "type /V", "show NOPE"});
  EXPECT_NE(result.output.find("Command: show PROG\n\n10  PRINT \n"
                               "(The listing ends here: the program is damaged.)\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Command: show DATA\n\n000000: 41 42"), std::string::npos);
  EXPECT_NE(
      result.output.find("Command: show -x SCREEN\n\n000000: 4C 49 4E 45 20 31 0D 4C"),
      std::string::npos);
  EXPECT_NE(result.output.find("Command: show FONT\n\n000000: 44 41 54 41"),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: show -r FONT\n\n000000: 52 53 52 43"),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: show -r DATA\nError: No resource fork!\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: type /V\nError: /V: Not a file!\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: show NOPE\nError: NOPE: File not found\n"),
            std::string::npos);
}

TEST_F(ShowTest, DumpShowsOneBlockExactly) {
  TestScreen screen;
  screen.QueueKey(' ');
  auto result = Show(screen, {"dump 2", "dump 280", "dump $FFFF", "dump x"});
  std::string expected =
      "Command: dump 2\n\n"
      "000: 00 00 03 00 F1 56 00 00  00 00 00 00 00 00 00 00  ....qV..........\n"
      "010: 00 00 00 00 00 00 00 00  00 00 00 00 6F 30 05 0E  ............o0..\n"
      "020: 00 00 C3 27 0D 06 00 06  00 18 01 16 53 43 52 45  ..C'........SCRE\n";
  EXPECT_NE(result.output.find(expected), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("\n1F0: 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  "
                               "................\n\n"),
            std::string::npos);
  EXPECT_EQ(screen.KeyWaits(), 1);  // 32 rows: one pause after the first 20
  for (const char* bad : {"280", "$FFFF", "x"}) {
    EXPECT_NE(result.output.find("Command: dump " + std::string(bad) +
                                 "\nError: Block out of range!\n"),
              std::string::npos)
        << bad;
  }
}

}  // namespace
}  // namespace prodos
