#include "transfer/applesoft_tokenizer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "display/applesoft.h"

namespace prodos {
namespace {

using namespace std::string_literals;

// Bytes written with {KEYWORD} for a token: "{PRINT}\"HI\"".
std::vector<uint8_t> Bytes(std::string_view written) {
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] != '{') {
      bytes.push_back(static_cast<uint8_t>(written[i]));
      continue;
    }
    const std::size_t close = written.find('}', i + 2);  // "{}}" is never needed
    const std::string_view name = written.substr(i + 1, close - i - 1);
    unsigned token = 0x80;
    while (token <= 0xEA && name != ApplesoftKeyword(static_cast<uint8_t>(token)))
      ++token;
    EXPECT_LE(token, 0xEAu) << "no keyword " << name;
    bytes.push_back(static_cast<uint8_t>(token));
    i = close;
  }
  return bytes;
}

std::string Show(const std::vector<uint8_t>& bytes) {
  std::string shown;
  for (const uint8_t b : bytes) {
    if (const char* keyword = ApplesoftKeyword(b)) {
      shown += "{" + std::string(keyword) + "}";
    } else if (b < 0x20) {
      shown += "\\x" + std::to_string(b);
    } else {
      shown += static_cast<char>(b);
    }
  }
  return shown;
}

// The line's bytes between its number and its closing $00, for a listing
// of that one line.
std::vector<uint8_t> BodyOf(std::string_view line) {
  const TokenizeResult result = TokenizeApplesoft(line);
  EXPECT_TRUE(result.ok) << line << ": " << result.message;
  if (!result.ok || result.program.size() < 7) return {};
  return {result.program.begin() + 4, result.program.end() - 3};
}

uint16_t Word(const std::vector<uint8_t>& bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// What export -b writes: ListApplesoft's lines, each ended by a line feed.
std::string ListingText(const std::vector<uint8_t>& program, uint16_t load_address) {
  const BasicListing listing = ListApplesoft(program, load_address);
  EXPECT_FALSE(listing.damaged);
  std::string text;
  for (const auto& line : listing.lines) text += WithControlPictures(line) + "\n";
  return text;
}

// A program of the lines' bytes as they stand, linked from $0801.
std::vector<uint8_t> ProgramOf(const std::vector<std::pair<int, std::vector<uint8_t>>>& lines) {
  std::vector<uint8_t> program;
  for (const auto& [number, body] : lines) {
    const uint32_t next = 0x0801 + static_cast<uint32_t>(program.size() + 4 + body.size() + 1);
    program.insert(program.end(), {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                                   static_cast<uint8_t>(number),
                                   static_cast<uint8_t>(number >> 8)});
    program.insert(program.end(), body.begin(), body.end());
    program.push_back(0);
  }
  program.insert(program.end(), {0, 0});
  return program;
}

// Tokenized, listed and tokenized again: the same bytes.
void ExpectRoundTrip(std::string_view typed, uint16_t load_address = 0x0801) {
  const TokenizeResult first = TokenizeApplesoft(typed, load_address);
  ASSERT_TRUE(first.ok) << "line " << first.line << ": " << first.message;
  const std::string listed = ListingText(first.program, load_address);
  const TokenizeResult again = TokenizeApplesoft(listed, load_address);
  ASSERT_TRUE(again.ok) << "line " << again.line << ": " << again.message << "\n"
                        << listed;
  EXPECT_EQ(Show(again.program), Show(first.program)) << listed;
}

struct LineCase {
  std::string text;
  std::string body;
};

TEST(ApplesoftTokenizerTest, LinesCrunchAsTheRomCrunchesThem) {
  const LineCase cases[] = {
      // Keywords at the line's start and inside expressions.
      {"10 HOME", "{HOME}"},
      {"10 PRINT \"HI\"", "{PRINT}\"HI\""},
      {"10 X=INT(RND(1)*6)+1", "X{=}{INT}({RND}(1){*}6){+}1"},
      {"10 IF A > B AND C < D OR NOT E THEN 20", "{IF}A{>}B{AND}C{<}D{OR}{NOT}E{THEN}20"},
      {"10 A = B + C * D / E ^ 2 - F", "A{=}B{+}C{*}D{/}E{^}2{-}F"},
      {"10 X=1TO2", "X{=}1{TO}2"},  // a keyword right after a digit
      {"10 HGR2 : HGR", "{HGR2}:{HGR}"},
      {"10 HCOLOR= 3: HPLOT 0,0 TO 279,191", "{HCOLOR=}3:{HPLOT}0,0{TO}279,191"},
      {"10 HIMEM: 16384", "{HIMEM:}16384"},
      {"10 X = SCRN( 1,2)", "X{=}{SCRN(}1,2)"},
      {"10 & \"CMD\"", "{&}\"CMD\""},
      {"10 PR# 6", "{PR#}6"},
      // Blanks are dropped, even between the letters of a keyword.
      {"10 G O T O 20", "{GOTO}20"},
      {"10 ON ERR GOTO 100", "{ONERR}{GOTO}100"},
      {"10 ON X GOTO 100,200, 300", "{ON}X{GOTO}100,200,300"},
      {"10 GOSUB 100: RETURN", "{GOSUB}100:{RETURN}"},
      {"10 FOR I = S TO P", "{FOR}I{=}{STOP}"},  // blanks skipped inside STOP too
      // AT before N or O.
      {"10 Y = ATN (1)", "Y{=}{ATN}(1)"},
      {"10 Y = A TN(1)", "Y{=}{ATN}(1)"},
      {"10 Y = AT N(1)", "Y{=}{AT}N(1)"},  // the blank after T decides
      {"10 DRAW 1 AT X,Y", "{DRAW}1{AT}X,Y"},
      {"10 FOR I = A TO B", "{FOR}I{=}A{TO}B"},
      {"10 FOR I=ATOB", "{FOR}I{=}A{TO}B"},
      {"10 X = AT O", "X{=}{AT}O"},
      {"10 IF A THEN 20", "{IF}{AT}HEN20"},
      // TO and other keywords inside names, found as the ROM finds them.
      {"10 POTATO = 1", "POTA{TO}{=}1"},
      {"10 FOR I = START TO 10", "{FOR}I{=}START{TO}10"},
      {"10 LET TOTAL = 0", "{LET}{TO}TAL{=}0"},
      {"10 SCORE = 5", "SC{OR}E{=}5"},
      {"10 FORT = 1", "{FOR}T{=}1"},
      // Strings are kept to the closing quote or the line's end.
      {"10 PRINT \"GOTO PRINT REM : ?\"", "{PRINT}\"GOTO PRINT REM : ?\""},
      {"10 PRINT \"OPEN  ", "{PRINT}\"OPEN  "},
      {"10 A$ = \"X\" + B$", "A${=}\"X\"{+}B$"},
      {"10 PRINT \"\x07\"", "{PRINT}\"\x07\""},
      // REM to the line's end and DATA to a ':' outside quotes, blanks kept.
      {"10 REM  HELLO: PRINT", "{REM}  HELLO: PRINT"},
      {"10 X=1:REM", "X{=}1:{REM}"},
      {"10 DATA 1, TWO , \"A:B\" : PRINT", "{DATA} 1, TWO , \"A:B\" :{PRINT}"},
      {"10 DATA\"AT\"", "{DATA}\"AT\""},
      // "?" is PRINT, but not inside DATA.
      {"10 ?X;Y", "{PRINT}X;Y"},
      {"10 ? \"HI\"", "{PRINT}\"HI\""},
      {"10 DATA ?", "{DATA} ?"},
      // Lower case is raised outside strings, REM and DATA.
      {"10 for i = 1 to n : print i: next", "{FOR}I{=}1{TO}N:{PRINT}I:{NEXT}"},
      {"10 print \"Hi there\"", "{PRINT}\"Hi there\""},
      {"10 rem Hello", "{REM} Hello"},
      {"10 data abc?", "{DATA} abc?"},
      {"10 y = atn(1)", "Y{=}{ATN}(1)"},
      {"10 x = 2 ~ 3", "X{=}2{^}3"},  // "~" raised is "^"
      // Typed text may be spaced with tabs.
      {"10\tPRINT\tX", "{PRINT}X"},
      {"  1 0 END", "{END}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Show(BodyOf(c.text)), Show(Bytes(c.body))) << c.text;
  }
}

TEST(ApplesoftTokenizerTest, ListedLinesLoseWhatListAdded) {
  const LineCase cases[] = {
      // LIST puts one blank between REM or DATA and their text.
      {"10  REM  HELLO", "{REM} HELLO"},
      {"10  REM HELLO", "{REM}HELLO"},
      {"10  REM ", "{REM}"},
      {"10  DATA  1,2", "{DATA} 1,2"},
      {"10  DATA 1,2: END ", "{DATA}1,2:{END}"},
      {"10  DATA 1,2: END", "{DATA}1,2:{END}"},  // an editor dropped the last blank
      {" 10  REM  X", "{REM} X"},                // a blank before the number
      // A PRINT that stood for "?": STO? is S TO PRINT, not STOP RINT.
      {"10 S TO  PRINT ", "S{TO}{PRINT}"},
      {"10 PO PRINT ", "PO{PRINT}"},
      {"10 STE PRINT ", "STE{PRINT}"},
      // Not listings: the blanks after REM and DATA are the program's.
      {"10 REM  HELLO", "{REM}  HELLO"},
      {"10 DATA  1,2", "{DATA}  1,2"},
      {"10 S TO PRINT", "{STOP}R{INT}"},
      {"10  rem  hello", "{REM}  hello"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Show(BodyOf(c.text)), Show(Bytes(c.body))) << c.text;
  }
}

TEST(ApplesoftTokenizerTest, LinesAreLinkedFromTheLoadAddress) {
  const std::string listing = "10 HOME\n20 PRINT \"A\"\n65 END\n";
  for (const uint16_t load : {uint16_t{0x0801}, uint16_t{0x4000}}) {
    const TokenizeResult result = TokenizeApplesoft(listing, load);
    ASSERT_TRUE(result.ok) << result.message;
    const std::vector<uint8_t> expected = {
        // 10 HOME
        static_cast<uint8_t>((load + 6) & 0xFF), static_cast<uint8_t>((load + 6) >> 8),
        10, 0, 0x97, 0,
        // 20 PRINT "A"
        static_cast<uint8_t>((load + 15) & 0xFF), static_cast<uint8_t>((load + 15) >> 8),
        20, 0, 0xBA, '"', 'A', '"', 0,
        // 65 END
        static_cast<uint8_t>((load + 21) & 0xFF), static_cast<uint8_t>((load + 21) >> 8),
        65, 0, 0x80, 0,
        // end of program
        0, 0};
    EXPECT_EQ(result.program, expected) << std::hex << load;
  }
  EXPECT_EQ(TokenizeApplesoft(listing, 0).program, TokenizeApplesoft(listing).program);
  EXPECT_EQ(TokenizeApplesoft("").program, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(TokenizeApplesoft("\n  \n\t\n").program, (std::vector<uint8_t>{0, 0}));
}

TEST(ApplesoftTokenizerTest, LineNumbers) {
  const std::pair<std::string, uint16_t> cases[] = {
      {"0 END", 0}, {"63999 END", 63999}, {"0010 END", 10}, {"6 3 9 9 9 END", 63999},
      {"7END", 7},  {"12", 12},  // a number alone is an empty line
  };
  for (const auto& [text, number] : cases) {
    const TokenizeResult result = TokenizeApplesoft(text);
    ASSERT_TRUE(result.ok) << text << ": " << result.message;
    EXPECT_EQ(Word(result.program, 2), number) << text;
  }
}

TEST(ApplesoftTokenizerTest, LineEndsOfEveryKind) {
  const TokenizeResult result =
      TokenizeApplesoft("10 END\r20 END\r\n30 END\n\n  \n40 END");
  ASSERT_TRUE(result.ok) << result.message;
  std::vector<uint16_t> numbers;
  for (std::size_t at = 0; Word(result.program, at) != 0;
       at = Word(result.program, at) - 0x0801) {
    numbers.push_back(Word(result.program, at + 2));
  }
  EXPECT_EQ(numbers, (std::vector<uint16_t>{10, 20, 30, 40}));
}

TEST(ApplesoftTokenizerTest, RefusalsNameTheirLine) {
  const std::string long_line = "1 REM" + std::string(234, 'X');  // 239 characters
  const struct {
    std::string listing;
    int line;
    std::string message;
    uint16_t load = 0x0801;
  } cases[] = {
      {"PRINT \"HI\"", 1, "Line number missing"},
      {"10 END\n\r\n  : END", 3, "Line number missing"},  // CRLF ends one line
      {"10 END\n\n64000 END", 3, "Line number out of range"},
      {"10 END\n99999999999999999999 END", 2, "Line number out of range"},
      {"20 END\n10 END", 2, "Lines out of order"},
      {"10 END\n10 PRINT", 2, "Line number repeated"},
      {"10 END\n" + long_line + "X", 2, "Line too long"},
      {"10 END\n20 PRINT \"A\0B\""s, 2, "Line holds a byte that cannot be typed"},
      {"10 PRINT \"\xC3\xA9\"", 1, "Line holds a byte that cannot be typed"},
      {"10 REM" + std::string(200, 'X') + "\n20 END", 2, "Program does not fit in memory",
       0xFF30},
      {"10 END", 1, "Program does not fit in memory",
       0x0010},  // its link's high byte is 0
  };
  for (const auto& c : cases) {
    const TokenizeResult result = TokenizeApplesoft(c.listing, c.load);
    EXPECT_FALSE(result.ok) << c.listing;
    EXPECT_TRUE(result.program.empty()) << c.listing;
    EXPECT_EQ(result.line, c.line) << c.listing;
    EXPECT_EQ(result.message, c.message) << c.listing;
  }
  EXPECT_TRUE(TokenizeApplesoft(long_line).ok);
  EXPECT_TRUE(
      TokenizeApplesoft("10 REM" + std::string(200, 'X') + "\n20 END", 0xFF00).ok);
}

// The 239 characters bound what was typed: a listed line is longer than
// what was typed by the blanks LIST added.
TEST(ApplesoftTokenizerTest, ListedLinesAreMeasuredByTheirTyping) {
  const TokenizeResult typed = TokenizeApplesoft("1" + std::string(238, '?'));  // 239
  ASSERT_TRUE(typed.ok) << typed.message;
  const std::string listed = ListingText(typed.program, 0x0801);
  EXPECT_GT(listed.size(), 1600u);
  const TokenizeResult again = TokenizeApplesoft(listed);
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(again.program, typed.program);

  EXPECT_EQ(TokenizeApplesoft("1" + std::string(239, '?')).message, "Line too long");
  EXPECT_TRUE(TokenizeApplesoft("1  REM " + std::string(235, 'X')).ok);  // 1REM + 235
  EXPECT_EQ(TokenizeApplesoft("1  REM " + std::string(236, 'X')).message,
            "Line too long");
  // AT before N is typed with a blank between.
  EXPECT_TRUE(TokenizeApplesoft("1  AT N" + std::string(234, '1')).ok);
  EXPECT_EQ(TokenizeApplesoft("1  AT N" + std::string(235, '1')).message,
            "Line too long");
}

TEST(ApplesoftTokenizerTest, SampleProgramComesBack) {
  std::ifstream file(PRODOS_SOURCE_DIR "/samples/HELLO#fc0801", std::ios::binary);
  ASSERT_TRUE(file) << "samples/HELLO#fc0801";
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  ASSERT_GT(bytes.size(), 10u);
  const std::string listed = ListingText(bytes, 0x0801);
  EXPECT_NE(listed.find("10  REM  A FIRST PROGRAM"), std::string::npos) << listed;
  const TokenizeResult result = TokenizeApplesoft(listed, 0x0801);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.program, bytes);
}

// Programs typed the way people type them.
const char* const kDiceGame = R"(10 REM *** DICE GAME ***
20 REM  BY A. PLAYER, 1984
30 HOME : VTAB 5: HTAB 10: INVERSE : PRINT " DICE ": NORMAL
40 DIM R(12): LET TOTAL = 0
50 INPUT "HOW MANY ROLLS? ";N
60 IF N < 1 OR N > 1000 THEN PRINT "1 TO 1000, PLEASE": GOTO 50
70 FOR I = 1 TO N
80 D1 = INT ( RND (1) * 6) + 1:D2 = INT ( RND (1) * 6) + 1
90 R(D1 + D2) = R(D1 + D2) + 1:TOTAL = TOTAL + D1 + D2
100 NEXT I
110 PRINT : PRINT "SUM","COUNT"
120 FOR S = 2 TO 12: PRINT S,R(S): NEXT S
130 PRINT "AVERAGE: "; INT (TOTAL / N * 100 + .5) / 100
140 GET A$: IF A$ = "Y" THEN RUN
150 ON ERR GOTO 200
160 X = PEEK (222): POKE 216,0
170 IF X = 255 THEN 200
180 CALL -868: REM CLEAR TO END
190 END
200 PRINT "ERROR ";X: RESUME
)";

const char* const kStringsAndData = R"(100 REM ------------------------
110 REM   STRING HANDLING
120 REM ------------------------
130 DATA APPLE,  BANANA , "CHERRY, RED",DATE: REM FRUIT
140 DATA 3.14, -2E-3, "A:B"
150 READ A$,B$,C$,D$
160 PRINT LEFT$ (A$,3); MID$ (B$,2,3); RIGHT$ (C$,4)
170 PRINT LEN (C$); ASC (D$); CHR$ (65); STR$ (12); VAL ("42")
180 FOR I = LEN (A$) TO 1 STEP - 1: PRINT MID$ (A$,I,1);: NEXT : PRINT
190 READ P,Q,R$: PRINT P * Q,R$
200 W$ = "": FOR K = 1 TO 5:W$ = W$ + CHR$ (64 + K): NEXT K
210 IF W$ < > "ABCDE" THEN PRINT "WRONG"
220 PRINT SPC( 5);"X"; TAB( 20);"Y"
230 DEF FN SQ(X) = X * X: PRINT FN SQ(7)
240 PRINT "lower case stays in strings"
250 RESTORE : READ A$: PRINT A$
260 ? "SHORT PRINT":?:?A$
270 STO?:PO?:STE?
280 SCORE = 10:POTATO = 2:FORT = 3
290 PRINT SCORE + POTATO + FORT
300 IF A THEN 20
310 X = AT N:Y = A TN(1):Z = AT O
320 REM
330 DATA
340 DATA  ,  ,
350 PRINT "UNCLOSED
360 REM  LEADING BLANKS  AND TRAILING  
)";

const char* const kGraphics = R"(1000 REM GRAPHICS DEMO
1010 GR : COLOR= 13
1020 FOR X = 0 TO 39: PLOT X,X: NEXT
1030 HLIN 0,39 AT 20: VLIN 0,39 AT 20
1040 PRINT SCRN( 5,5)
1050 HGR2 : HCOLOR= 3
1060 HPLOT 0,0 TO 279,191 TO 0,191 TO 0,0
1070 HGR : HCOLOR= 5: HPLOT 140,96
1080 FOR A = 0 TO 6.28 STEP .1
1090 HPLOT 140 + 50 * COS (A),96 + 50 * SIN (A)
1100 NEXT A
1110 ROT= 0: SCALE= 2: DRAW 1 AT 100,100: XDRAW 1 AT 100,100
1120 SPEED= 200: FLASH : PRINT "DONE": NORMAL
1130 TEXT : HOME
1140 HIMEM: 38400: LOMEM: 24576
1150 PR# 0: IN# 0
1160 & "HELLO"
1170 WAIT 49152,128: POKE 49168,0
1180 X = PDL (0) + FRE (0) + POS (0) + USR (1)
1190 Y = SGN (X) * ABS (X) + SQR (4) + LOG (1) + EXP (0) + TAN (0) + ATN (1)
1200 TRACE : NOTRACE
1210 STORE A: RECALL A
1220 SHLOAD : LOAD : SAVE
1230 DEL 10,20: LIST 10,20
1240 POP : STOP
1250 CONT : CLEAR : NEW
)";

TEST(ApplesoftTokenizerTest, ProgramsComeBackFromTheirListings) {
  ExpectRoundTrip(kDiceGame);
  ExpectRoundTrip(kStringsAndData);
  ExpectRoundTrip(kGraphics);
  ExpectRoundTrip(kGraphics, 0x4001);
  // Typed in lower case, the same program as typed in capitals.
  std::string lower = kDiceGame;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const TokenizeResult lowered = TokenizeApplesoft(lower);
  ASSERT_TRUE(lowered.ok) << lowered.message;
  const TokenizeResult upper = TokenizeApplesoft(kDiceGame);
  ASSERT_EQ(lowered.program.size(), upper.program.size());
  ExpectRoundTrip(lower);
}

// Control characters in strings, REMs and DATA: listed as their pictures,
// read back as the same bytes; and a listing typed with a picture means
// the character.
TEST(ApplesoftTokenizerTest, ControlCharactersComeBackFromTheirPictures) {
  const uint8_t kRem = 0xB2, kPrint = 0xBA, kData = 0x83;
  const struct {
    const char* what;
    std::vector<uint8_t> body;
  } cases[] = {
      {"a carriage return in a REM", {kRem, 'A', 0x0D, 'B'}},
      {"a bell and an escape in a string", {kPrint, '"', 0x07, 'X', 0x1B, '"'}},
      {"every control character in a REM",
       [] {
         std::vector<uint8_t> b{kRem};
         for (uint8_t c = 1; c < 0x20; ++c) b.push_back(c);
         b.push_back(0x7F);
         return b;
       }()},
      {"a line feed in DATA", {kData, 'A', 0x0A, ',', 'B'}},
      {"Ctrl-D before a DOS command", {kPrint, '"', 0x04, 'C', 'A', 'T', 'A', 'L', 'O', 'G', '"'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> program = ProgramOf({{10, c.body}, {20, {kRem, 'E'}}});
    const std::string text = ListingText(program, 0x0801);
    // Nothing in the text can end a line early or drive a terminal.
    for (const char ch : text) {
      if (ch != '\n') {
        EXPECT_FALSE(ch >= 0 && ch < 0x20) << int{ch};
      }
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    const TokenizeResult back = TokenizeApplesoft(text);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(Show(back.program), Show(program)) << text;
  }
  EXPECT_EQ(WithControlPictures("A\rB\x7F"), "A\xE2\x90\x8D" "B\xE2\x90\xA1");
  EXPECT_EQ(WithoutControlPictures("A\xE2\x90\x8D" "B\xE2\x90\xA1"), "A\rB\x7F");
  // A picture of NUL is no character a line can hold.
  EXPECT_FALSE(TokenizeApplesoft("10 REM \xE2\x90\x80\n").ok);
}

// Whatever the tokenizer makes, listed and tokenized again, comes back.
TEST(ApplesoftTokenizerTest, RandomLinesComeBackFromTheirListings) {
  const std::vector<std::string> pieces = {
      "A",    "B",     "S",  "T",   "O",   "P",    "N",     "E",  "R",    "I",   "x",
      "y",    "1",     "23", ".5",  " ",   "  ",   "\"",    ":",  ";",    ",",   "(",
      ")",    "=",     "+",  "-",   "?",   "$",    "%",     "#",  "&",    "~",   "REM",
      "DATA", "PRINT", "TO", "AT",  "ATN", "GOTO", "THEN",  "IF", "STOP", "ON",  "OR",
      "AND",  "STO",   "PO", "STE", "rem", "data", "print", "at", "to",   "\x07"};
  std::mt19937 random(1984);
  for (int program = 0; program < 300; ++program) {
    std::string listing;
    for (int line = 1; line <= 10; ++line) {
      // A digit right after the number would be read as part of it.
      listing += std::to_string(line) + " " + pieces[random() % 10];
      const int count = static_cast<int>(random() % 25);
      for (int i = 0; i < count; ++i) listing += pieces[random() % pieces.size()];
      listing += "\n";
    }
    SCOPED_TRACE(listing);
    ExpectRoundTrip(listing);
  }
}

// Outside input: any bytes give a program or a refusal, and a program is
// one that lists whole.
TEST(ApplesoftTokenizerTest, AnyBytesAreSafe) {
  std::mt19937 random(6502);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 400);
    for (int i = 0; i < length; ++i) {
      const unsigned pick = random() % 10;
      text += pick < 3   ? static_cast<char>('0' + random() % 10)
              : pick < 4 ? '\n'
                         : static_cast<char>(random() % 256);
    }
    const TokenizeResult result =
        TokenizeApplesoft(text, static_cast<uint16_t>(random()));
    if (!result.ok) {
      EXPECT_GE(result.line, 1);
      EXPECT_FALSE(result.message.empty());
      continue;
    }
    ASSERT_GE(result.program.size(), 2u);
    EXPECT_EQ(result.program.back(), 0);
    EXPECT_EQ(result.program[result.program.size() - 2], 0);
  }
}

}  // namespace
}  // namespace prodos
