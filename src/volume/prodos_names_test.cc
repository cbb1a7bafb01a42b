#include "volume/prodos_names.h"

#include <gtest/gtest.h>

#include <utility>

namespace prodos {
namespace {

TEST(ProdosNamesTest, ValidNames) {
  const std::pair<std::string, bool> cases[] = {
      {"A", true},
      {"HELLO", true},
      {"Games", true},  // either case: the case bits keep it
      {"Good.One", true},
      {"Z9.", true},
      {"ABCDEFGHIJKLMNO", true},  // 15
      {"ABCDEFGHIJKLMNOP", false},
      {"", false},
      {"1STFILE", false},
      {".HIDDEN", false},
      {"MY GAMES", false},
      {"A_B", false},
      {"A-B", false},
      {"A/B", false},
      {"CAF\xc3\xa9", false},  // UTF-8
      {"CAF\xe9", false},      // Latin-1, whatever the locale calls a letter
      {std::string("A\0B", 3), false},
  };
  for (const auto& [name, valid] : cases)
    EXPECT_EQ(IsValidProdosName(name), valid) << name;
}

TEST(ProdosNamesTest, StoredNameBytes) {
  struct Case {
    uint8_t c;
    bool first, later;
  };
  const Case cases[] = {
      {'A', true, true},    {'Z', true, true},  {'a', false, false}, {'0', false, true},
      {'9', false, true},   {'.', false, true}, {' ', false, false}, {'@', false, false},
      {0xC1, false, false}, {0, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsStoredNameChar(c.c, true), c.first) << int{c.c};
    EXPECT_EQ(IsStoredNameChar(c.c, false), c.later) << int{c.c};
  }
}

TEST(ProdosNamesTest, NamesCompareInAnyCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"HELLO", "HELLO", true},
      {"Hello", "hELLO", true},
      {"A1.B", "a1.b", true},
      {"", "", true},
      {"HELLO", "HELLO.", false},
      {"HELLO", "HELL", false},
      {"HELLO", "JELLO", false},
      {"\xe9", "\xc9", false},  // bytes from 128 up as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameProdosName(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameProdosName(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(ProdosNamesTest, CaseBitsBothWays) {
  struct Case {
    const char* mixed;
    const char* stored;
    uint16_t bits;
  };
  const Case cases[] = {
      {"HELLO", "HELLO", 0},  // no lower-case letter: no word at all
      {"Hello", "HELLO", 0xBC00},
      {"hELLO", "HELLO", 0xC000},
      {"Desk.Accs", "DESK.ACCS", 0xB9C0},
      {"a.1", "A.1", 0xC000},
      {"abcdefghijklmno", "ABCDEFGHIJKLMNO", 0xFFFF},
      {"ABCDEFGHIJKLMNo", "ABCDEFGHIJKLMNO", 0x8001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaseBitsFor(c.mixed), c.bits) << c.mixed;
    EXPECT_EQ(MixedCaseName(c.stored, c.bits), c.mixed) << c.mixed;
    const StoredName stored = StoredNameOf(c.mixed);
    EXPECT_EQ(stored.name, c.stored) << c.mixed;
    EXPECT_EQ(stored.case_bits, c.bits) << c.mixed;
  }
  // Without bit 15 the word is no case bits (older ProDOS kept a version there).
  EXPECT_EQ(MixedCaseName("HELLO", 0x3C00), "HELLO");
  // Only letters turn; a 16th character has no bit.
  EXPECT_EQ(MixedCaseName("A.1", 0xFFFF), "a.1");
  EXPECT_EQ(MixedCaseName("ABCDEFGHIJKLMNOP", 0xFFFF), "abcdefghijklmnoP");
  EXPECT_EQ(CaseBitsFor("ABCDEFGHIJKLMNOp"), 0);
}

TEST(ProdosNamesTest, NamesTakenWhole) {
  const std::pair<std::string, std::string> cases[] = {
      {"Helvetica", "Helvetica"},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"},  // 16 characters: 15 kept
      {"A#1", "A.1"},
      {"My Games", "My.Games"},
      {"1STFILE", "A1STFILE"},
      {"123456789012345", "A12345678901234"},  // the "A" counts in the 15
      {".profile", "A.profile"},
      {"caf\xc3\xa9", "caf.."},
      {"", "A"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(ProdosNameFrom(in), out) << in;
    EXPECT_TRUE(IsValidProdosName(out)) << out;
  }
}

TEST(ProdosNamesTest, HostFileNamesCutToEightAndFour) {
  struct Case {
    const char* base;
    const char* extension;
    const char* name;
  };
  const Case cases[] = {
      {"hello", ".txt", "HELLO.TXT"},
      {"my games", "", "MY.GAMES"},
      {"2fast", "", "A2FAST"},
      {"longername", ".text", "LONGERNA.TEX"},
      {"12345678", ".bin", "A12345678.BIN"},
      {"", ".bas", "A.BAS"},
      {"a_b-c", ".x y", "A.B.C.X.Y"},
      {"caf\xc3\xa9", "", "CAF.."},
  };
  for (const Case& c : cases) {
    const std::string made = ProdosNameForHostFile(c.base, c.extension);
    EXPECT_EQ(made, c.name) << c.base << c.extension;
    EXPECT_TRUE(IsValidProdosName(made)) << made;
  }
}

}  // namespace
}  // namespace prodos
