#include "write/allocation.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "volume/volume.h"
#include "write/file_system.h"

namespace prodos {
namespace {

using testing::FixtureVolume;

class AllocationTest : public testing::FixtureVolumeTest {
 protected:
  BlockAllocator& allocator() { return VolumeTestPeer::AllocatorOf(volume_.writer()); }
};

TEST_F(AllocationTest, SearchHintStaysOnTheBlockReturned) {
  Open(FixtureVolume(280, "V"));
  BlockAllocator& blocks = allocator();
  // Blocks 0-6 hold the boot blocks, the volume directory and the bitmap.
  for (uint16_t expected = 7; expected < 100; ++expected) {
    ASSERT_EQ(blocks.FindFree(), expected);
    blocks.Mark(expected, false);
  }
  EXPECT_EQ(blocks.FindFree(), 100);
  EXPECT_EQ(blocks.FindFree(), 100);  // found, not yet taken: the hint stays
  blocks.Mark(100, false);
  EXPECT_TRUE(volume_->bitmap().changed());
  EXPECT_EQ(blocks.FindFree(), 101);
  // A block freed below the hint is the next one handed out.
  blocks.Mark(50, true);
  EXPECT_EQ(blocks.FindFree(), 50);
}

TEST_F(AllocationTest, LastBlockIsHandedOutAndNothingBeyond) {
  FixtureVolume v(280, "V");
  for (uint16_t b = 7; b < 279; ++b) v.SetFree(b, false);
  Open(v);
  BlockAllocator& blocks = allocator();
  EXPECT_EQ(blocks.FindFree(), 279);
  blocks.Mark(279, false);
  EXPECT_EQ(testing::KindOf(testing::VolumeErrorOf([&] { blocks.FindFree(); })),
            VolumeError::Kind::kNoFreeBlock);
}

TEST_F(AllocationTest, MarkingTwiceIsABadBlockMark) {
  Open(FixtureVolume(280, "V"));
  BlockAllocator& blocks = allocator();
  EXPECT_EQ(testing::KindOf(testing::VolumeErrorOf([&] { blocks.Mark(2, false); })),
            VolumeError::Kind::kBadMark);
  EXPECT_EQ(testing::KindOf(testing::VolumeErrorOf([&] { blocks.Mark(100, true); })),
            VolumeError::Kind::kBadMark);
}

TEST_F(AllocationTest, FlushWritesEveryBitmapBlockOnlyWhenChanged) {
  Open(FixtureVolume(4097, "V"));
  allocator().Mark(4096, false);
  volume_.writer().Flush();
  EXPECT_FALSE(volume_->bitmap().changed());
  volume_.Close();
  auto image = testing::ReadFileBytes(Path("fixture.po"));
  EXPECT_EQ(image[7 * 512] & 0x80, 0);  // block 4096 used, in bitmap block 1
}

}  // namespace
}  // namespace prodos
