#include "dos/dos_convert.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dos/dos_names.h"
#include "support/dos_disk.h"

namespace prodos {
namespace {

std::vector<uint8_t> Sectors(std::vector<uint8_t> head, std::size_t sectors) {
  head.resize(sectors * 256, 0);
  return head;
}

// DOS type byte, its sectors, and the ProDOS file they convert to.
struct ToProdos {
  const char* what;
  uint8_t type_byte;
  std::vector<uint8_t> sectors;
  uint8_t file_type;
  uint16_t aux_type;
  std::vector<uint8_t> data;
  bool short_of_length = false;
};

std::vector<ToProdos> ToProdosCases() {
  std::vector<uint8_t> past = Sectors({1}, 1);  // what follows the header
  past.resize(252);
  std::vector<uint8_t> random_text(3 * 256, 0);  // records 0 and 2, a hole between
  std::memcpy(random_text.data(), "\xC1\xC2\x8D", 3);
  random_text[2 * 256 + 5] = 0xC3;
  std::vector<uint8_t> random_data(random_text.begin(),
                                   random_text.begin() + 2 * 256 + 6);
  return {
      {"sequential text",
       0x00,
       Sectors({0xC8, 0xC9, 0x8D, 0x00, 0x00}, 1),
       0x04,
       0,
       {0xC8, 0xC9, 0x8D}},
      {"random-access text with a hole", 0x00, random_text, 0x04, 0, random_data},
      {"text that fills its sector", 0x00, std::vector<uint8_t>(256, 0xA0), 0x04, 0,
       std::vector<uint8_t>(256, 0xA0)},
      {"Integer BASIC", 0x01, Sectors({3, 0, 1, 2, 3, 4}, 1), 0xFA, 0, {1, 2, 3}},
      {"Applesoft, locked", 0x82, Sectors({2, 0, 9, 8, 7}, 1), 0xFC, 0x0801, {9, 8}},
      {"binary",
       0x04,
       Sectors({0x00, 0x20, 2, 0, 0xAA, 0xBB, 0xCC}, 1),
       0x06,
       0x2000,
       {0xAA, 0xBB}},
      {"binary whose length is past its sectors", 0x04,
       Sectors({0x00, 0x03, 0xFF, 0x7F, 1}, 1), 0x06, 0x0300, past, true},
      {"S", 0x08, Sectors({1, 2}, 1), 0xF2, 0, Sectors({1, 2}, 1)},
      {"R", 0x10, Sectors({3}, 1), 0xFE, 0, Sectors({3}, 1)},
      {"the new A ($20)", 0x20, Sectors({4}, 1), 0xF3, 0, Sectors({4}, 1)},
      {"the new B ($40)", 0xC0, Sectors({5}, 1), 0xF4, 0, Sectors({5}, 1)},
      {"an empty binary file", 0x04, {}, 0x06, 0, {}},
  };
}

TEST(DosConvert, DosFilesAsProdosFiles) {
  for (const ToProdos& c : ToProdosCases()) {
    const ProdosContents got = ProdosContentsOf(c.type_byte, c.sectors);
    EXPECT_EQ(got.file_type, c.file_type) << c.what;
    EXPECT_EQ(got.aux_type, c.aux_type) << c.what;
    EXPECT_EQ(got.data, c.data) << c.what;
    EXPECT_EQ(got.short_of_length, c.short_of_length) << c.what;
  }
}

// ProDOS type, aux and data, and the DOS file they become.
struct ToDos {
  const char* what;
  uint8_t file_type;
  uint16_t aux_type;
  std::vector<uint8_t> data;
  uint8_t type_byte;
  std::vector<uint8_t> bytes;
  bool holes;
};

const ToDos kToDos[] = {
    {"TXT", 0x04, 0, {0xC1, 0x8D}, 0x00, {0xC1, 0x8D}, true},
    {"INT", 0xFA, 0, {1, 2}, 0x01, {2, 0, 1, 2}, false},
    {"BAS", 0xFC, 0x0801, {7, 8, 9}, 0x02, {3, 0, 7, 8, 9}, false},
    {"BIN", 0x06, 0x4000, {5}, 0x04, {0x00, 0x40, 1, 0, 5}, false},
    {"$F2", 0xF2, 0, {6}, 0x08, {6}, false},
    {"REL", 0xFE, 0, {7}, 0x10, {7}, false},
    {"$F3", 0xF3, 0, {8}, 0x20, {8}, false},
    {"$F4", 0xF4, 0, {9}, 0x40, {9}, false},
    {"SYS goes as S", 0xFF, 0x2000, {0x4C, 0, 0x20}, 0x08, {0x4C, 0, 0x20}, false},
};

TEST(DosConvert, ProdosFilesAsDosFiles) {
  for (const ToDos& c : kToDos) {
    const auto form = DosFormOf(c.file_type, c.aux_type, c.data, false);
    ASSERT_TRUE(form) << c.what;
    EXPECT_EQ(form->type_byte, c.type_byte) << c.what;
    EXPECT_EQ(form->bytes, c.bytes) << c.what;
    EXPECT_EQ(form->holes, c.holes) << c.what;
    const auto locked = DosFormOf(c.file_type, c.aux_type, c.data, true);
    EXPECT_EQ(locked->type_byte, c.type_byte | 0x80) << c.what;
  }
}

// Both ways: what goes to DOS comes back as it was, for every type that
// has a DOS type of its own; DOS keeps no length for S, R and the new
// types, so those come back as whole sectors.
TEST(DosConvert, ThereAndBack) {
  std::vector<uint8_t> text(700, 0);
  std::memcpy(text.data(), "\xC1\x8D", 2);
  text[699] = 0xC2;  // random access: data after zeros
  for (const ToDos& c : kToDos) {
    if (c.file_type == 0xFF) continue;
    const std::vector<uint8_t> data = c.file_type == 0x04 ? text : c.data;
    const auto form = DosFormOf(c.file_type, c.aux_type, data, false);
    std::vector<uint8_t> sectors = form->bytes;
    sectors.resize((sectors.size() + 255) / 256 * 256, 0);
    const ProdosContents back = ProdosContentsOf(form->type_byte, sectors);
    EXPECT_EQ(back.file_type, c.file_type) << c.what;
    EXPECT_EQ(back.aux_type, c.aux_type) << c.what;
    std::vector<uint8_t> expected = data;
    if (!c.holes && c.bytes == c.data) expected.resize(sectors.size(), 0);
    EXPECT_EQ(back.data, expected) << c.what;
  }
}

TEST(DosConvert, FilesTooLargeForTheirLengthAreRefused) {
  const std::vector<uint8_t> big(65'536, 1);
  EXPECT_FALSE(DosFormOf(0x06, 0x2000, big, false));
  EXPECT_FALSE(DosFormOf(0xFC, 0x0801, big, false));
  EXPECT_FALSE(DosFormOf(0xFA, 0, big, false));
  EXPECT_TRUE(DosFormOf(0x06, 0x2000, std::vector<uint8_t>(65'535, 1), false));
  EXPECT_TRUE(DosFormOf(0x04, 0, big, false));  // text has no length to hold
}

DosName Name(const char* text) { return *DosNameFromText(text); }

struct NameCase {
  const char* dos;
  const char* prodos;
};
const NameCase kNames[] = {
    {"HELLO", "HELLO"},
    {"MASTER CREATE", "MASTER.CREATE"},
    {"case test", "case.test"},
    {"A/B", "A.B"},
    {"BRIAN'S THEME", "BRIAN.S.THEME"},
    {"SLOT#", "SLOT."},
    {"@--X--", "A.X."},
    {"THE INFINITE NO. OF MONKEYS", "THE.INFINITE.NO"},
    {"Z1 2 3", "Z1.2.3"},
};

TEST(DosConvert, DosNamesAsProdosNames) {
  for (const NameCase& c : kNames) {
    const DosName name = Name(c.dos);
    EXPECT_EQ(ProdosNameFromDos(name.data()), c.prodos) << c.dos;
    EXPECT_EQ(DosNameText(name.data()), c.dos);
  }
  // Control bytes (inverse letters) are other characters too.
  DosName odd = Name("HI");
  odd[2] = 0x01;
  odd[3] = 0xC1;
  EXPECT_EQ(ProdosNameFromDos(odd.data()), "HI.A");
  EXPECT_EQ(DosNameText(odd.data()), std::string("HI\x01"
                                                 "A"));
}

TEST(DosConvert, ProdosNamesAsDosNames) {
  const DosName name = DosNameFromProdos("Hello.World");
  EXPECT_EQ(DosNameText(name.data()), "HELLO.WORLD");
  EXPECT_EQ(name[0], 0xC8);
  EXPECT_EQ(name[29], 0xA0);
  EXPECT_TRUE(SameDosName(name, Name("HELLO.WORLD")));
  EXPECT_FALSE(SameDosName(name, Name("HELLO.WORLDS")));
  EXPECT_TRUE(SameDosNameAnyCase(Name("hello"), Name("HELLO")));
  EXPECT_FALSE(SameDosName(Name("hello"), Name("HELLO")));
}

TEST(DosConvert, TypedNames) {
  EXPECT_TRUE(DosNameFromText("MASTER CREATE"));
  EXPECT_TRUE(DosNameFromText("@FOO"));
  EXPECT_TRUE(DosNameFromText(std::string(30, 'A')));
  EXPECT_TRUE(DosNameFromText("TRAILING   "));
  EXPECT_FALSE(DosNameFromText(std::string(31, 'A')));
  EXPECT_FALSE(DosNameFromText(""));
  EXPECT_FALSE(DosNameFromText("   "));
  EXPECT_FALSE(DosNameFromText("1FILE"));
  EXPECT_FALSE(DosNameFromText("A,B"));
  EXPECT_FALSE(DosNameFromText("A\x07"));
}

TEST(DosConvert, AFileReadFromItsVolume) {
  testing::DosDiskBuilder b;
  b.AddFile("case test", 0x82, {18, 15}, {{18, 14}}, {3, 0, 1, 2, 3});
  auto volume = MountDos(std::make_shared<MemorySectorDevice>(b.bytes(), 16)).volume;
  ASSERT_TRUE(volume);
  const DosAsProdos file = ReadAsProdos(*volume, volume->files()[0], false);
  EXPECT_EQ(file.name, "case.test");
  EXPECT_TRUE(file.locked);
  EXPECT_TRUE(file.complete());
  EXPECT_EQ(file.contents.file_type, 0xFC);
  EXPECT_EQ(file.contents.data, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace prodos
