#include "volume/bitmap.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "volume/volume.h"

namespace prodos {
namespace {

using testing::FixtureVolume;

class BitmapTest : public testing::FixtureVolumeTest {};

TEST_F(BitmapTest, BlockCountAndFreeCount) {
  // total blocks, bitmap blocks; blank volumes use 2, 3, 4, 5 and the bitmap.
  const std::pair<uint16_t, uint16_t> cases[] = {
      {280, 1}, {1600, 1}, {4096, 1}, {4097, 2}, {65535, 16}};
  for (auto [total, count] : cases) {
    Open(FixtureVolume(total, "V"));
    EXPECT_EQ(volume_->bitmap().block_count(), count) << total;
    EXPECT_EQ(volume_->bitmap().free_blocks(), total - 6 - count) << total;
    EXPECT_EQ(volume_->bitmap().usable_free(), total - 6u - count) << total;
    EXPECT_FALSE(volume_->bitmap().changed());
  }
}

TEST_F(BitmapTest, WholeBytesAreCountedStrayBitsIncluded) {
  FixtureVolume v(1601, "V");
  *v.At(6, 200) = 0xFF;  // block 1600 and seven bits that stand for no block
  Open(v);
  EXPECT_EQ(volume_->bitmap().free_blocks(), (1601 - 7) + 7);
  EXPECT_EQ(volume_->bitmap().usable_free(), 1601u - 7);
}

TEST_F(BitmapTest, BitPositions) {
  BitPosition at = BitOf(4097);
  EXPECT_EQ(at.bitmap_block, 1);
  EXPECT_EQ(at.byte_index, 0);
  EXPECT_EQ(at.mask, 0x40);
  at = BitOf(65535);
  EXPECT_EQ(at.bitmap_block, 15);
  EXPECT_EQ(at.byte_index, 511);
  EXPECT_EQ(at.mask, 0x01);
}

}  // namespace
}  // namespace prodos
