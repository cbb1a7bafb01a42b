#include "dos/dos_catalog.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/dos_disk.h"

namespace prodos {
namespace {

std::unique_ptr<DosVolume> Mount(const testing::DosDiskBuilder& b) {
  return MountDos(std::make_shared<MemorySectorDevice>(b.bytes(), 16)).volume;
}

TEST(DosCatalog, LinesAsCatalogPrintsThem) {
  testing::DosDiskBuilder b(16, 35, 7);
  b.AddFile("HELLO", 0x82, {18, 15}, {{18, 14}}, {1, 0, 0});
  b.AddFile("MASTER CREATE", 0x04, {19, 15}, {{19, 14}, {19, 13}}, {0, 8, 4, 0});
  b.AddFile("notes", 0x00, {20, 15}, {}, {});
  b.AddFile("NEW B", 0x40, {21, 15}, {{21, 14}}, {});
  b.AddFile("ESC\x1B", 0x10, {22, 15}, {{22, 14}}, {});
  auto volume = Mount(b);
  ASSERT_TRUE(volume);
  const std::vector<std::string> expected = {
      "DISK VOLUME 007", "",
      "*A 002 HELLO",    " B 003 MASTER CREATE",
      " T 001 notes",    " B 002 NEW B",
      " R 002 ESC^[",
  };
  EXPECT_EQ(CatalogLines(*volume), expected);
}

TEST(DosCatalog, CountsShowModulo1000) {
  testing::DosDiskBuilder b;
  b.AddFile("BIG", 0x08, {18, 15}, {}, {});
  b.Sector(17, 15)[0x0B + 33] = 0xE9;  // 1001
  b.Sector(17, 15)[0x0B + 34] = 0x03;
  auto volume = Mount(b);
  ASSERT_TRUE(volume);
  EXPECT_EQ(CatalogLine(volume->files()[0]), " S 001 BIG");
}

TEST(DosCatalog, TheLongForm) {
  testing::DosDiskBuilder b;
  b.AddFile("LOADER OBJ", 0x84, {18, 15}, {{18, 14}}, {0x00, 0x40, 3, 0, 1, 2, 3});
  auto volume = Mount(b);
  ASSERT_TRUE(volume);
  const DosLongForm form = LongFormOf(*volume, volume->files()[0]);
  EXPECT_EQ(form.name, "LOADER OBJ");
  EXPECT_EQ(form.prodos_name, "LOADER.OBJ");
  EXPECT_EQ(form.prodos_type, 0x06);
  EXPECT_EQ(form.prodos_aux, 0x4000);
  EXPECT_EQ(form.load_address, 0x4000);
  EXPECT_EQ(form.length, 3u);
  EXPECT_TRUE(form.locked);
  EXPECT_EQ(form.sectors, 2);
  const auto fields = LongFormFields(form);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Name", "LOADER OBJ"},
      {"DOS type", "B ($04)"},
      {"ProDOS type", "$06 aux $4000"},
      {"Locked", "yes"},
      {"Sectors", "2"},
      {"Length", "3"},
      {"Load address", "$4000"},
      {"T/S list", "T18 S15"},
  };
  EXPECT_EQ(fields, expected);
}

TEST(DosCatalog, DeletedFilesAndWhetherTheyCanComeBack) {
  testing::DosDiskBuilder b;
  b.AddFile("KEPT", 0x00, {18, 15}, {{18, 14}}, {0xC1});
  uint8_t gone[35];
  std::memset(gone, 0xA0, sizeof gone);
  std::memcpy(gone + 3, "\xC7\xCF\xCE\xC5", 4);
  gone[0] = 0xFF;
  gone[1] = 15;
  gone[2] = 0x00;
  gone[32] = 19;
  gone[33] = 2;
  gone[34] = 0;
  b.PutEntry(15, 1, gone);
  b.Sector(19, 15)[0x0C] = 19;  // its list, free now, names T19 S14
  b.Sector(19, 15)[0x0D] = 14;
  std::memcpy(gone + 3, "\xD4\xC1\xCB\xC5\xCE", 5);  // TAKEN: its list is KEPT's data
  gone[32] = 18;
  gone[1] = 14;
  b.PutEntry(15, 2, gone);
  auto volume = Mount(b);
  ASSERT_TRUE(volume);
  ASSERT_EQ(volume->deleted().size(), 2u);
  EXPECT_EQ(CatalogLine(volume->deleted()[0]), " T 002 GONE");
  const DosLongForm back = LongFormOf(*volume, volume->deleted()[0]);
  EXPECT_TRUE(back.deleted);
  EXPECT_TRUE(back.recoverable) << back.why_not;
  const DosLongForm taken = LongFormOf(*volume, volume->deleted()[1]);
  EXPECT_FALSE(taken.recoverable);
  EXPECT_EQ(taken.why_not, "its sectors are in use again");
  EXPECT_EQ(LongFormFields(taken).back(),
            (std::pair<std::string, std::string>{"Can come back",
                                                 "no: its sectors are in use again"}));
}

}  // namespace
}  // namespace prodos
