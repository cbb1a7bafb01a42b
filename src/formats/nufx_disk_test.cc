#include "formats/nufx_disk.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "formats/binary2.h"
#include "formats/nufx.h"
#include "formats/nufx_lzw.h"
#include "support/archive_test_support.h"

namespace prodos {
namespace {

using testing::ArchiveFolderTest;
using testing::HaveNulib2;
using testing::TextLike;

std::vector<uint8_t> Volume() { return testing::FilesFixture().bytes(); }

std::vector<uint8_t> BlockOf(const std::vector<uint8_t>& volume, uint32_t block) {
  return {volume.begin() + block * 512, volume.begin() + (block + 1) * 512};
}

void ExpectBlocks(NufxDisk& disk, const std::vector<uint8_t>& volume) {
  ASSERT_EQ(disk.block_count(), volume.size() / 512);
  std::vector<uint8_t> block(512);
  for (uint32_t b = 0; b < disk.block_count(); ++b) {
    ASSERT_TRUE(disk.ReadBlock(b, block.data())) << b;
    ASSERT_EQ(block, BlockOf(volume, b)) << b;
  }
}

// Blocks 2 (the volume directory), 700 and the last written with new bytes.
void ChangeBlocks(NufxDisk& disk, std::vector<uint8_t>& volume) {
  for (uint32_t b : {2u, 700u, disk.block_count() - 1}) {
    std::vector<uint8_t> block = TextLike(512, b);
    ASSERT_TRUE(disk.WriteBlock(b, block.data()));
    std::memcpy(volume.data() + b * 512, block.data(), 512);
  }
}

class NufxDiskTest : public ArchiveFolderTest {
 protected:
  void SetUp() override {
    ArchiveFolderTest::SetUp();
    volume_ = Volume();
    Write("FILES.PO", volume_);
  }
  bool Nulib2() {
    if (HaveNulib2()) return true;
    return false;
  }
  std::vector<uint8_t> volume_;
};

TEST_F(NufxDiskTest, ReadsTheBlocksOfANulib2DiskArchive) {
  if (!Nulib2()) GTEST_SKIP() << "nulib2 is not installed";
  ASSERT_EQ(Run("nulib2 -ak d.sdk FILES.PO"), 0) << Output();
  std::string error;
  auto disk = NufxDisk::Open(Read("d.sdk"), &error);
  ASSERT_NE(disk, nullptr) << error;
  ExpectBlocks(*disk, volume_);
  EXPECT_FALSE(disk->writes_in_place());
  EXPECT_EQ(disk->Describe(), "ShrinkIt disk archive, 800K");
  const auto fields = disk->Fields();
  ASSERT_GE(fields.size(), 2u);
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"Record", "FILES.PO"}));
  EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"Thread format", "LZW/2"}));
  EXPECT_TRUE(disk->UnreadableBlocks().empty());
  EXPECT_TRUE(disk->Notes().empty());
  std::vector<uint8_t> block(512);
  EXPECT_FALSE(disk->ReadBlock(1600, block.data()));
  EXPECT_FALSE(disk->WriteBlock(1600, block.data()));
}

TEST_F(NufxDiskTest, ChangedBlocksReachTheArchiveWithTheOtherRecordsKept) {
  if (!Nulib2()) GTEST_SKIP() << "nulib2 is not installed";
  Write("NOTE#040000", TextLike(3000, 1));
  ASSERT_EQ(Run("echo 'the disk' | nulib2 -akc d.sdk FILES.PO && "
                "echo 'a note' | nulib2 -aec d.sdk NOTE#040000"),
            0)
      << Output();
  const auto before = Read("d.sdk");
  const NuArchive old_archive = ReadNuFx(before);
  ASSERT_EQ(old_archive.records.size(), 2u);
  ASSERT_TRUE(old_archive.problems.empty());

  std::string error;
  auto disk = NufxDisk::Open(before, &error);
  ASSERT_NE(disk, nullptr) << error;
  ChangeBlocks(*disk, volume_);
  EXPECT_TRUE(disk->TakeChanges().empty());  // nothing reaches the file before Finish
  disk->Finish();
  const auto changes = disk->TakeChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].offset, 0u);
  EXPECT_EQ(changes[0].length, disk->bytes().size());
  EXPECT_TRUE(disk->TakeChanges().empty());

  Write("after.sdk", disk->bytes());
  EXPECT_EQ(Run("nulib2 -i after.sdk"), 0) << Output();
  ASSERT_EQ(Run("mkdir out && cd out && nulib2 -xe ../after.sdk"), 0) << Output();
  EXPECT_EQ(Read("out/FILES.PO#000640i"), volume_);  // NAPS: 1600 blocks, a disk
  EXPECT_EQ(Read("out/NOTE#040000"), TextLike(3000, 1));

  // The note's record byte for byte, the disk record's comment too.
  const NuArchive new_archive = ReadNuFx(disk->bytes());
  ASSERT_TRUE(new_archive.problems.empty());
  ASSERT_EQ(new_archive.records.size(), 2u);
  const NuRecord& old_note = old_archive.records[1];
  const NuRecord& new_note = new_archive.records[1];
  ASSERT_EQ(old_note.length, new_note.length);
  EXPECT_TRUE(std::equal(before.begin() + old_note.offset,
                         before.begin() + old_note.offset + old_note.length,
                         disk->bytes().begin() + new_note.offset));
  EXPECT_EQ(new_archive.records[0].comment, old_archive.records[0].comment);
  EXPECT_EQ(new_archive.records[0].name, "FILES.PO");
  EXPECT_EQ(new_archive.master_eof, disk->bytes().size());

  // A second round of changes works on the rebuilt archive.
  std::vector<uint8_t> block = TextLike(512, 99);
  ASSERT_TRUE(disk->WriteBlock(5, block.data()));
  std::memcpy(volume_.data() + 5 * 512, block.data(), 512);
  disk->Finish();
  auto again = NufxDisk::Open(disk->bytes(), &error);
  ASSERT_NE(again, nullptr) << error;
  ExpectBlocks(*again, volume_);
}

TEST_F(NufxDiskTest, ADiskImageInAFormatNotUnpackedHereIsSaidSo) {
  if (!Nulib2()) GTEST_SKIP() << "nulib2 is not installed";
  if (Run("nulib2 -akz z.sdk FILES.PO") != 0)
    GTEST_SKIP() << "this nulib2 has no deflate";
  std::string error;
  EXPECT_EQ(NufxDisk::Open(Read("z.sdk"), &error), nullptr);
  EXPECT_EQ(error, "ShrinkIt disk image in deflate format, not unpacked");
}

TEST_F(NufxDiskTest, MakesADiskArchiveNulib2Extracts) {
  const auto bytes = MakeDiskArchive(volume_, "FILES");
  std::string error;
  auto disk = NufxDisk::Open(bytes, &error);
  ASSERT_NE(disk, nullptr) << error;
  ExpectBlocks(*disk, volume_);
  EXPECT_LT(bytes.size(), volume_.size() / 2);
  if (!Nulib2()) GTEST_SKIP() << "nulib2 is not installed";
  Write("new.sdk", bytes);
  EXPECT_EQ(Run("nulib2 -i new.sdk"), 0) << Output();
  ASSERT_EQ(Run("nulib2 -v new.sdk"), 0);
  EXPECT_NE(Output().find("Disk 800k"), std::string::npos) << Output();
  ASSERT_EQ(Run("mkdir out && cd out && nulib2 -x ../new.sdk"), 0) << Output();
  EXPECT_EQ(Read("out/FILES"), volume_);
}

TEST_F(NufxDiskTest, AWrappedDiskArchiveStaysWrapped) {
  Binary2Entry entry;
  entry.name = "FILES.BXY";
  entry.file_type = 0xE0;
  entry.aux_type = 0x8002;
  entry.data = MakeDiskArchive(volume_, "FILES");
  std::string error;
  auto disk = NufxDisk::Open(WriteBinary2({entry}), &error);
  ASSERT_NE(disk, nullptr) << error;
  EXPECT_EQ(disk->Describe(), "ShrinkIt disk archive in Binary II, 800K");
  ChangeBlocks(*disk, volume_);
  disk->Finish();
  const Binary2Archive wrapper = ReadBinary2(disk->bytes());
  ASSERT_EQ(wrapper.entries.size(), 1u);
  EXPECT_EQ(wrapper.entries[0].name, "FILES.BXY");
  auto reread = NufxDisk::Open(wrapper.entries[0].data, &error);
  ASSERT_NE(reread, nullptr) << error;
  ExpectBlocks(*reread, volume_);
  if (!Nulib2()) GTEST_SKIP() << "nulib2 is not installed";
  Write("after.bxy", disk->bytes());
  ASSERT_EQ(Run("mkdir out && cd out && nulib2 -x ../after.bxy"), 0) << Output();
  EXPECT_EQ(Read("out/FILES"), volume_);
}

TEST_F(NufxDiskTest, AProdos8ShrinkItRecordIsRewrittenInItsOwnVersion) {
  // Version 1, the disk image LZW/1, no thread CRC: as ProDOS 8 ShrinkIt
  // made them.
  auto thread = testing::DataThread(
      kNuFormatLzw1, volume_, CompressNuLzw(NuLzwKind::kLzw1, volume_), kNuKindDiskImage);
  thread.header.crc = 0;
  const auto bytes =
      testing::Archive({testing::RawRecord(1, "FILES", {}, {thread}, 0, 1600, 512)});
  std::string error;
  auto disk = NufxDisk::Open(bytes, &error);
  ASSERT_NE(disk, nullptr) << error;
  ExpectBlocks(*disk, volume_);
  EXPECT_EQ(disk->Fields()[1].second, "LZW/1");
  ChangeBlocks(*disk, volume_);
  disk->Finish();
  const NuArchive archive = ReadNuFx(disk->bytes());
  ASSERT_EQ(archive.records.size(), 1u);
  EXPECT_TRUE(archive.problems.empty());
  EXPECT_EQ(archive.records[0].version, 1);
  EXPECT_EQ(archive.records[0].name, "FILES");
  EXPECT_EQ(archive.records[0].threads[0].format, kNuFormatLzw2);
  ASSERT_TRUE(archive.records[0].disk_image.has_value());
  EXPECT_EQ(archive.records[0].disk_image->data, volume_);
  if (!Nulib2()) GTEST_SKIP() << "nulib2 is not installed";
  Write("v1.sdk", disk->bytes());
  ASSERT_EQ(Run("mkdir out && cd out && nulib2 -x ../v1.sdk"), 0) << Output();
  EXPECT_EQ(Read("out/FILES"), volume_);
}

TEST(NufxDiskDamageTest, BlocksPastTheDamageAreUnreadable) {
  const auto volume = Volume();
  auto bytes = MakeDiskArchive(volume, "FILES");
  const NuArchive archive = ReadNuFx(bytes);
  ASSERT_EQ(archive.records.size(), 1u);
  const NuRecord& r = archive.records[0];
  const NuThread& t = r.threads[r.disk_thread];
  // Damage near the middle of the disk thread.
  for (size_t i = 0; i < 64; ++i) bytes[t.data_offset + t.comp_eof / 2 + i] ^= 0x55;
  std::string error;
  auto disk = NufxDisk::Open(bytes, &error);
  ASSERT_NE(disk, nullptr) << error;
  const auto unreadable = disk->UnreadableBlocks();
  ASSERT_FALSE(unreadable.empty());
  EXPECT_GT(unreadable.front(), 0u);
  EXPECT_EQ(unreadable.front() % 8, 0u);  // whole 4K chunks came out before it
  EXPECT_EQ(unreadable.back(), 1599u);
  ASSERT_EQ(disk->Notes().size(), 1u);
  std::vector<uint8_t> block(512);
  ASSERT_TRUE(disk->ReadBlock(unreadable.front() - 1, block.data()));
  EXPECT_EQ(block, BlockOf(volume, unreadable.front() - 1));
  EXPECT_FALSE(disk->ReadBlock(unreadable.front(), block.data()));
  // A written block is readable again.
  ASSERT_TRUE(disk->WriteBlock(unreadable.front(), block.data()));
  EXPECT_TRUE(disk->ReadBlock(unreadable.front(), block.data()));
}

TEST(NufxDiskDamageTest, WhatIsNoDiskArchiveIsSaidSo) {
  std::string error;
  EXPECT_EQ(NufxDisk::Open(std::vector<uint8_t>(1000, 0), &error), nullptr);
  EXPECT_EQ(error, "Not a ShrinkIt archive");
  NuNewRecord file;
  file.name = "FILE";
  file.data_fork = TextLike(100, 2);
  EXPECT_EQ(NufxDisk::Open(WriteNuFx({file}), &error), nullptr);
  EXPECT_EQ(error, "ShrinkIt archive holds no disk image");
  NuNewRecord odd;
  odd.name = "ODD";
  odd.extra_type = 3;
  odd.storage_type = 100;  // 300 bytes: no 512-byte blocks
  odd.disk_image = TextLike(300, 3);
  EXPECT_EQ(NufxDisk::Open(WriteNuFx({odd}), &error), nullptr);
  EXPECT_EQ(error, "ShrinkIt disk image is not made of 512-byte blocks");
}

}  // namespace
}  // namespace prodos
