#include "formats/image_encode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/gzip.h"
#include "formats/sector_layout.h"
#include "support/image_test_files.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ImageEncode, FormatForName) {
  const struct {
    const char* name;
    std::optional<ImageKind> kind;
    bool gzip;
  } kCases[] = {
      {"disk.po", ImageKind::kRaw, false},
      {"HARD.HDV", ImageKind::kRaw, false},
      {"a.2mg", ImageKind::kTwoImg, false},
      {"a.do", ImageKind::kDosOrder, false},
      {"a.dsk", ImageKind::kDosOrder, false},
      {"a.WOZ", ImageKind::kWoz, false},
      {"a.nib", ImageKind::kNib, false},
      {"a.dc", ImageKind::kDiskCopy, false},
      {"a.dc42", ImageKind::kDiskCopy, false},
      {"a.image", ImageKind::kDiskCopy, false},
      {"a.po.gz", ImageKind::kRaw, true},
      {"a.woz.GZ", ImageKind::kWoz, true},
      {"a.txt", std::nullopt, false},
      {"a.gz", std::nullopt, false},
      {"po", std::nullopt, false},
  };
  for (const auto& c : kCases) {
    const auto format = FormatForName(c.name);
    ASSERT_EQ(format.has_value(), c.kind.has_value()) << c.name;
    if (!format) continue;
    EXPECT_EQ(format->kind, *c.kind) << c.name;
    EXPECT_EQ(format->gzip, c.gzip) << c.name;
  }
}

TEST(ImageEncode, BlockCountsEachFormatRefuses) {
  const struct {
    const char* name;
    uint32_t blocks;
    const char* error;
  } kCases[] = {
      {"a.woz", 65535, "A WOZ disk holds 280, 800 or 1600 blocks; this volume has 65535"},
      {"a.woz", 281, "A WOZ disk holds 280, 800 or 1600 blocks; this volume has 281"},
      {"a.nib", 1600, "A nibble image holds 280 blocks; this volume has 1600"},
      {"a.do", 800, "A DOS-order image holds 280 blocks; this volume has 800"},
      {"a.dc42.gz", 280,
       "A DiskCopy 4.2 image holds 800 or 1600 blocks; this volume has 280"},
  };
  for (const auto& c : kCases) {
    const EncodeResult result =
        EncodeImage(*FormatForName(c.name), Bytes(c.blocks * 512u));
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.error, c.error);
    EXPECT_TRUE(result.bytes.empty());
  }
  EXPECT_TRUE(EncodeImage(*FormatForName("a.po"), Bytes(65535 * 512u)).ok);
  EXPECT_TRUE(EncodeImage(*FormatForName("a.2mg"), Bytes(65535 * 512u)).ok);
}

TEST(ImageEncode, PlainFormatsLayTheBlocksWhereReadersLookForThem) {
  const Bytes volume = testing::SampleVolume(280);
  EXPECT_EQ(EncodeImage(*FormatForName("a.po"), volume).bytes, volume);

  const Bytes two = EncodeImage(*FormatForName("a.2mg"), volume).bytes;
  ASSERT_EQ(two.size(), 64 + volume.size());
  EXPECT_EQ(std::memcmp(two.data(), "2IMG", 4), 0);
  EXPECT_TRUE(std::equal(volume.begin(), volume.end(), two.begin() + 64));

  // DOS order, by the sector table every Apple II tool lists.
  constexpr int kKnown[8][2] = {{0, 14}, {13, 12}, {11, 10}, {9, 8},
                                {7, 6},  {5, 4},   {3, 2},   {1, 15}};
  const Bytes dos = EncodeImage(*FormatForName("a.do"), volume).bytes;
  ASSERT_EQ(dos.size(), kDiskIISize);
  for (int b = 0; b < 280; ++b) {
    for (int half = 0; half < 2; ++half) {
      const int sector = (b / 8) * 16 + kKnown[b % 8][half];
      ASSERT_EQ(std::memcmp(dos.data() + sector * 256,
                            volume.data() + b * 512 + half * 256, 256),
                0);
    }
  }
  const auto layout = DetectPlainLayout(dos.data(), dos.size(), false);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->order, SectorOrder::kDos);

  Bytes inflated;
  std::string error;
  const Bytes gz = EncodeImage(*FormatForName("a.do.gz"), volume).bytes;
  ASSERT_TRUE(Gunzip(gz.data(), gz.size(), kMaxInflated, inflated, error));
  EXPECT_EQ(inflated, dos);
}

}  // namespace
}  // namespace prodos
