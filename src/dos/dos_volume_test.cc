#include "dos/dos_volume.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/dos_disk.h"

namespace prodos {
namespace {

using testing::DosDiskBuilder;
using Pair = DosDiskBuilder::Pair;

std::vector<uint8_t> Bytes(std::size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
  return v;
}

// Three files and a deleted one, laid by hand.
DosDiskBuilder SampleDisk() {
  DosDiskBuilder b;
  std::vector<uint8_t> hello = {5, 0, 1, 2, 3, 4, 5};
  b.AddFile("HELLO", 0x02, {18, 15}, {{18, 14}}, hello);
  // A random-access text file: a hole between two sectors.
  std::vector<uint8_t> text(3 * 256, 0);
  std::memset(text.data(), 0xC1, 10);
  std::memset(text.data() + 512, 0xC2, 10);
  b.AddFile("RECORDS", 0x00, {19, 15}, {{19, 14}, {0, 0}, {19, 13}}, text);
  std::vector<uint8_t> binary = Bytes(504, 7);  // at $0800, 500 bytes
  binary[0] = 0x00;
  binary[1] = 0x08;
  binary[2] = 500 & 0xFF;
  binary[3] = 500 >> 8;
  b.AddFile("MASTER CREATE", 0x84, {20, 15}, {{20, 14}, {20, 13}}, binary);
  uint8_t gone[35];
  std::memset(gone, 0xA0, sizeof gone);
  gone[0] = 0xFF;
  gone[1] = 15;
  gone[2] = 0x04;
  std::memcpy(gone + 3, "\xC7\xCF\xCE\xC5", 4);  // GONE
  gone[32] = 21;                                 // the old track
  gone[33] = 2;
  gone[34] = 0;
  b.PutEntry(15, 3, gone);
  return b;
}

std::unique_ptr<DosVolume> Mount(const std::vector<uint8_t>& bytes, int spt = 16) {
  auto mount = MountDos(std::make_shared<MemorySectorDevice>(bytes, spt));
  EXPECT_TRUE(mount.volume) << mount.why;
  return std::move(mount.volume);
}

TEST(DosVolume, ReadsWhatTheTestsOwnReaderReads) {
  const DosDiskBuilder b = SampleDisk();
  auto volume = Mount(b.bytes());
  ASSERT_TRUE(volume);
  const auto oracle = testing::ReadOracle(b.bytes(), 16);
  ASSERT_TRUE(oracle);
  EXPECT_EQ(volume->Describe(), "DOS 3.3 disk, volume 254");
  EXPECT_EQ(volume->tracks(), 35);
  EXPECT_FALSE(volume->damaged()) << volume->scan().problems[0].text;
  EXPECT_TRUE(volume->scan().leaked.empty());
  EXPECT_EQ(volume->catalog_sectors().size(), 15u);
  ASSERT_EQ(volume->files().size(), oracle->files.size());
  for (std::size_t i = 0; i < oracle->files.size(); ++i) {
    const DosEntry& entry = volume->files()[i];
    const testing::OracleFile& expected = oracle->files[i];
    EXPECT_EQ(entry.name(), expected.name);
    EXPECT_EQ(entry.type_byte(), expected.type_byte);
    EXPECT_EQ(entry.sectors(), expected.count);
    const DosFileMap map = volume->MapOf(entry);
    ASSERT_TRUE(map.whole());
    ASSERT_EQ(map.data.size(), expected.data.size());
    const DosFileData data = volume->ReadData(map, false);
    EXPECT_TRUE(data.complete());
    EXPECT_EQ(data.bytes, expected.bytes) << expected.name;
  }
  EXPECT_TRUE(volume->files()[1].type() == kDosText);
  EXPECT_TRUE(volume->MapOf(volume->files()[1]).data[1].none());  // the hole
  EXPECT_TRUE(volume->files()[2].locked());
  EXPECT_EQ(volume->files()[2].type_letter(), 'B');
  ASSERT_EQ(volume->deleted().size(), 1u);
  EXPECT_EQ(volume->deleted()[0].name(), "GONE");
  EXPECT_EQ(volume->deleted()[0].ts_list(), (DosTs{21, 15}));
}

TEST(DosVolume, FindsNamesAsTyped) {
  auto volume = Mount(SampleDisk().bytes());
  ASSERT_TRUE(volume);
  ASSERT_NE(volume->Find("MASTER CREATE"), nullptr);
  EXPECT_EQ(volume->Find("master create"), volume->Find("MASTER CREATE"));
  EXPECT_EQ(volume->Find("MASTER"), nullptr);
  EXPECT_EQ(volume->Find("GONE"), nullptr);  // deleted
}

TEST(DosVolume, WhatIsNoDosDiskIsSaid) {
  auto zeros =
      MountDos(std::make_shared<MemorySectorDevice>(std::vector<uint8_t>(143360), 16));
  EXPECT_FALSE(zeros.volume);
  EXPECT_NE(zeros.why.find("256 bytes"), std::string::npos) << zeros.why;
  DosDiskBuilder thirteen(13);
  auto mismatch = MountDos(std::make_shared<MemorySectorDevice>(
      DosDiskBuilder(13).bytes(), 16));  // a 13-sector VTOC read as 16 sectors
  EXPECT_FALSE(mismatch.volume);
  auto dos32 = Mount(thirteen.bytes(), 13);
  ASSERT_TRUE(dos32);
  EXPECT_EQ(dos32->Describe(), "DOS 3.2 disk, volume 254");
  EXPECT_EQ(dos32->catalog_sectors().size(), 12u);
  EXPECT_EQ(dos32->free_sectors(), 31u * 13);
  auto tiny =
      MountDos(std::make_shared<MemorySectorDevice>(std::vector<uint8_t>(4096), 16));
  EXPECT_FALSE(tiny.volume);
}

// Hostile disks: each problem named on one line, the volume damaged (so
// read-only), everything still listed, no hang.
struct Hostile {
  const char* what;
  void (*damage)(DosDiskBuilder&);
  DosProblem::Kind kind;
  const char* words;
};

const Hostile kHostile[] = {
    {"a looping catalog", [](DosDiskBuilder& b) { b.Sector(17, 14)[2] = 15; },
     DosProblem::Kind::kCatalogLoop, "loops back to T17 S15"},
    {"a catalog off the disk", [](DosDiskBuilder& b) { b.Sector(17, 15)[1] = 60; },
     DosProblem::Kind::kCatalogOffDisk, "off the disk to T60 S14"},
    {"a T/S list that loops",
     [](DosDiskBuilder& b) {
       b.Sector(18, 15)[1] = 18;
       b.Sector(18, 15)[2] = 15;
     },
     DosProblem::Kind::kListLoop, "HELLO: its T/S list loops back to T18 S15"},
    {"a T/S list into the VTOC",
     [](DosDiskBuilder& b) {
       b.Sector(18, 15)[0x0C] = 17;
       b.Sector(18, 15)[0x0D] = 0;
     },
     DosProblem::Kind::kClaimedTwice, "T17 S0 is claimed by the VTOC and by HELLO"},
    {"a data sector off the disk", [](DosDiskBuilder& b) { b.Sector(20, 15)[0x0E] = 40; },
     DosProblem::Kind::kDataOffDisk,
     "MASTER CREATE: its T/S list names T40 S13, off the disk"},
    {"a header length past the sectors",
     [](DosDiskBuilder& b) { b.Sector(18, 14)[1] = 0x10; },
     DosProblem::Kind::kHeaderPastSectors,
     "HELLO: its header says 4101 bytes; its sectors hold 254"},
    {"a sector count that is wrong",
     [](DosDiskBuilder& b) { b.Sector(17, 15)[0x0B + 35 + 33] = 9; },
     DosProblem::Kind::kCountWrong,
     "RECORDS: its entry says 9 sectors; its T/S lists give 3"},
    {"a used sector marked free", [](DosDiskBuilder& b) { b.MarkUsed(20, 13, false); },
     DosProblem::Kind::kUsedButFree,
     "MASTER CREATE: 1 sector in use marked free (T20 S13)"},
    {"two files sharing a sector",
     [](DosDiskBuilder& b) { b.Sector(19, 15)[0x0C + 4] = 20; },
     DosProblem::Kind::kClaimedTwice,
     "T20 S13 is claimed by RECORDS and by MASTER CREATE"},
    {"a VTOC of more tracks than the image",
     [](DosDiskBuilder& b) { b.Sector(17, 0)[0x34] = 40; }, DosProblem::Kind::kVtoc,
     "The VTOC says 40 tracks; the image holds 35"},
};

TEST(DosVolume, HostileDisksAreNamedAndStillRead) {
  for (const Hostile& h : kHostile) {
    DosDiskBuilder b = SampleDisk();
    h.damage(b);
    auto volume = Mount(b.bytes());
    ASSERT_TRUE(volume) << h.what;
    EXPECT_TRUE(volume->damaged()) << h.what;
    bool named = false;
    for (const DosProblem& p : volume->scan().problems) {
      if (p.kind == h.kind && p.text.find(h.words) != std::string::npos) named = true;
    }
    EXPECT_TRUE(named) << h.what << ": " << volume->scan().problems[0].text;
    EXPECT_FALSE(volume->files().empty()) << h.what;
    for (const DosEntry& entry : volume->files())
      volume->ReadData(volume->MapOf(entry), true);
  }
}

TEST(DosVolume, UnreadableSectorsReadAsZerosWhenAsked) {
  DosDiskBuilder b = SampleDisk();
  // MASTER CREATE's second data sector lies past the image's end.
  std::vector<uint8_t> bytes = b.bytes();
  auto volume = Mount(bytes);
  ASSERT_TRUE(volume);
  DosFileMap map = volume->MapOf(volume->files()[2]);
  map.data[1] = {34, 15};
  auto short_device = std::make_shared<MemorySectorDevice>(
      std::vector<uint8_t>(bytes.begin(), bytes.end() - 256), 16);  // 34 whole tracks
  auto cut = MountDos(short_device);
  ASSERT_TRUE(cut.volume);
  const DosFileData stopped = cut.volume->ReadData(map, false);
  EXPECT_EQ(stopped.bytes.size(), 256u);
  ASSERT_EQ(stopped.unreadable.size(), 1u);
  const DosFileData kept = cut.volume->ReadData(map, true);
  EXPECT_EQ(kept.bytes.size(), 512u);
  EXPECT_FALSE(kept.complete());
  for (std::size_t i = 256; i < 512; ++i) ASSERT_EQ(kept.bytes[i], 0);
}

TEST(DosVolume, LeaksAreCountedNotDamage) {
  DosDiskBuilder b = SampleDisk();
  b.MarkUsed(30, 2);
  b.MarkUsed(1, 5);  // DOS's own tracks are its business
  auto volume = Mount(b.bytes());
  ASSERT_TRUE(volume);
  EXPECT_FALSE(volume->damaged());
  ASSERT_EQ(volume->scan().leaked.size(), 1u);
  EXPECT_EQ(volume->scan().leaked[0], (DosTs{30, 2}));
  EXPECT_EQ(testing::LeakedSectors(b.bytes(), 16), 1);
}

// DOS reads no entry past the first one never used.
TEST(DosVolume, TheCatalogEndsAtTheFirstEntryNeverUsed) {
  DosDiskBuilder b = SampleDisk();
  uint8_t stray[35];
  std::memset(stray, 0xC1, sizeof stray);
  b.PutEntry(14, 2, stray);
  auto volume = Mount(b.bytes());
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->files().size(), 3u);
  EXPECT_FALSE(volume->damaged());
}

}  // namespace
}  // namespace prodos
