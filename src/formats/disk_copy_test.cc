#include "formats/disk_copy.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/byte_fields.h"
#include "support/image_test_files.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::Floptool;
using testing::HaveFloptool;
using testing::ReadFileBytes;
using testing::SampleVolume;
using testing::WriteFileBytes;

TEST(DiskCopy, ChecksumKnownValues) {
  const struct {
    Bytes data;
    uint32_t sum;
  } kCases[] = {
      {{}, 0},
      {{0x00, 0x01}, 0x80000000},              // 1, rotated right
      {{0x00, 0x01, 0x00, 0x01}, 0xC0000000},  // (0x80000000 + 1) rotated
      {{0x00, 0x02}, 0x00000001},
      {{0xFF, 0xFF, 0x00, 0x00}, 0xC0003FFF},  // 0x80007FFF, rotated again
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DiskCopyChecksum(c.data.data(), c.data.size()), c.sum);
  }
}

TEST(DiskCopy, EncodedImagesReadBackAndCarryTheirChecksum) {
  for (uint16_t blocks : {800, 1600}) {
    const Bytes volume = SampleVolume(blocks);
    const Bytes file = EncodeDiskCopy(volume, "DISK");
    ASSERT_EQ(file.size(), kDiskCopyHeaderSize + volume.size());
    EXPECT_TRUE(LooksLikeDiskCopy(file.data(), file.size(), file.size()));
    auto image = DiskCopyImage::Open(file);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->Notes().empty());
    EXPECT_EQ(image->Describe(),
              blocks == 800 ? "DiskCopy 4.2, 400K" : "DiskCopy 4.2, 800K");
    EXPECT_EQ(image->block_count(), blocks);
    uint8_t block[512];
    for (uint32_t b = 0; b < blocks; b += 97) {
      ASSERT_TRUE(image->ReadBlock(b, block));
      EXPECT_EQ(std::memcmp(block, volume.data() + b * 512, 512), 0);
    }
  }
}

TEST(DiskCopy, FloptoolAgreesBothWays) {
  if (!HaveFloptool()) GTEST_SKIP() << "floptool is not installed";
  const testing::ImageTempDir folder;
  const std::string& dir = folder.path();
  for (uint16_t blocks : {800, 1600}) {
    SCOPED_TRACE(blocks);
    const Bytes volume = SampleVolume(blocks);
    // Ours, read by floptool.
    WriteFileBytes(dir + "/ours.dc42", EncodeDiskCopy(volume, "OURS"));
    ASSERT_TRUE(Floptool("dc42", "apple_gcr", dir + "/ours.dc42", dir + "/back.img"));
    EXPECT_EQ(ReadFileBytes(dir + "/back.img"), volume);
    // Theirs (with tags), read here: its checksums are ours.
    WriteFileBytes(dir + "/in.img", volume);
    ASSERT_TRUE(Floptool("apple_gcr", "dc42", dir + "/in.img", dir + "/theirs.dc42"));
    auto image = DiskCopyImage::Open(ReadFileBytes(dir + "/theirs.dc42"));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->Notes().empty());
    uint8_t block[512];
    for (uint32_t b = 0; b < blocks; ++b) {
      ASSERT_TRUE(image->ReadBlock(b, block));
      ASSERT_EQ(std::memcmp(block, volume.data() + b * 512, 512), 0) << b;
    }
    // Changed and finished here, read by floptool again.
    Bytes changed = volume;
    std::memset(changed.data() + 5 * 512, 0xA5, 512);
    ASSERT_TRUE(image->WriteBlock(5, changed.data() + 5 * 512));
    image->Finish();
    EXPECT_TRUE(DiskCopyImage::Open(image->bytes())->Notes().empty());
    WriteFileBytes(dir + "/theirs.dc42", image->bytes());
    std::remove((dir + "/back.img").c_str());
    ASSERT_TRUE(Floptool("dc42", "apple_gcr", dir + "/theirs.dc42", dir + "/back.img"));
    EXPECT_EQ(ReadFileBytes(dir + "/back.img"), changed);
    for (const char* f : {"/back.img", "/in.img", "/theirs.dc42", "/ours.dc42"})
      std::remove((dir + f).c_str());
  }
}

TEST(DiskCopy, ChecksumMismatchesAreNotesAndFinishMendsThem) {
  const Bytes volume = SampleVolume(800);
  Bytes file = EncodeDiskCopy(volume, "X");
  file[kDiskCopyHeaderSize + 1000] ^= 0x10;
  auto image = DiskCopyImage::Open(file);
  ASSERT_EQ(image->Notes().size(), 1u);
  EXPECT_NE(image->Notes()[0].find("data checksum"), std::string::npos);
  image->Finish();
  EXPECT_TRUE(DiskCopyImage::Open(image->bytes())->Notes().empty());

  // With tags: the first block's 12 tag bytes are outside the tag sum.
  Bytes tagged = EncodeDiskCopy(volume, "T");
  Bytes tags(800 * 12, 0);
  for (std::size_t i = 0; i < tags.size(); ++i) tags[i] = static_cast<uint8_t>(i);
  tagged.insert(tagged.end(), tags.begin(), tags.end());
  PutBe32(tagged.data() + 0x44, static_cast<uint32_t>(tags.size()));
  PutBe32(tagged.data() + 0x4C, DiskCopyChecksum(tags.data() + 12, tags.size() - 12));
  EXPECT_TRUE(DiskCopyImage::Open(tagged)->Notes().empty());
  tagged[tagged.size() - tags.size() + 3] ^= 1;  // inside the first 12: still right
  EXPECT_TRUE(DiskCopyImage::Open(tagged)->Notes().empty());
  tagged[tagged.size() - 1] ^= 1;
  EXPECT_EQ(DiskCopyImage::Open(tagged)->Notes().size(), 1u);
}

TEST(DiskCopy, HeadersThatAreNotDiskCopy) {
  const Bytes good = EncodeDiskCopy(SampleVolume(800), "X");
  const struct {
    const char* what;
    std::size_t at;
    uint8_t value;
  } kCases[] = {{"name too long", 0, 64},    {"data size", 0x41, 0x07},
                {"tag size", 0x47, 12},      {"disk format", 0x50, 1},
                {"format byte", 0x51, 0x99}, {"private word", 0x52, 0x02}};
  for (const auto& c : kCases) {
    Bytes file = good;
    file[c.at] = c.value;
    EXPECT_FALSE(LooksLikeDiskCopy(file.data(), file.size(), file.size())) << c.what;
    EXPECT_EQ(DiskCopyImage::Open(file), nullptr) << c.what;
  }
  EXPECT_FALSE(LooksLikeDiskCopy(good.data(), good.size(), good.size() + 1));
  EXPECT_FALSE(LooksLikeDiskCopy(good.data(), 40, good.size()));
}

}  // namespace
}  // namespace prodos
