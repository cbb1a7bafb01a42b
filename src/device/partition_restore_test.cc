#include "device/partition_restore.h"

#include <gtest/gtest.h>

#include "device/partition_map.h"
#include "device/range_device.h"
#include "fixture.h"
#include "support/fault_device.h"
#include "support/partitioned_images.h"
#include "support/sparse_device.h"
#include "volume/volume.h"
#include "volume/volume_scan.h"

namespace prodos {
namespace {

using testing::SparseDevice;

constexpr uint32_t kPartitionBlocks = 1600;

// A MicroDrive card of three 1600-block partitions, each with a volume.
std::shared_ptr<SparseDevice> Card() {
  auto card = std::make_shared<SparseDevice>(256 + 3 * kPartitionBlocks);
  testing::PutMicroDrive(*card, {{256, kPartitionBlocks},
                                 {256 + kPartitionBlocks, kPartitionBlocks},
                                 {256 + 2 * kPartitionBlocks, kPartitionBlocks}});
  for (uint32_t i = 0; i < 3; ++i) {
    card->Put(256 + i * kPartitionBlocks,
              testing::VolumeWithFiles(kPartitionBlocks, "OLD" + std::to_string(i + 1),
                                       static_cast<uint8_t>(10 + i)));
  }
  return card;
}

constexpr uint32_t kSecond = 256 + kPartitionBlocks;

std::vector<uint8_t> Expected(const std::vector<uint8_t>& volume) {
  std::vector<uint8_t> expected = volume;
  expected.resize(std::size_t{kPartitionBlocks} * 512, 0);
  return expected;
}

TEST(PartitionRestoreTest, TheVolumeGoesOverThePartitionTheRestZeroed) {
  auto card = Card();
  const auto outside = testing::BlocksOutside(*card, kSecond, kPartitionBlocks);
  const std::vector<uint8_t> volume = testing::VolumeWithFiles(800, "NEW", 7);
  MemoryDevice source(volume, true);
  ImageShare share(card);
  auto partition = share.Range(kSecond, kPartitionBlocks, false);
  const RestorePlan planned = PlanRestore(source, *partition);
  EXPECT_EQ(planned.status, RestoreStatus::kDone);
  EXPECT_EQ(planned.volume_name, "NEW");
  EXPECT_EQ(planned.volume_blocks, 800u);
  EXPECT_EQ(planned.partition_blocks, kPartitionBlocks);
  const RestorePlan done = RestoreVolume(source, *partition);
  ASSERT_EQ(done.status, RestoreStatus::kDone);
  EXPECT_EQ(card->Bytes(kSecond, kPartitionBlocks), Expected(volume));
  EXPECT_EQ(testing::BlocksOutside(*card, kSecond, kPartitionBlocks), outside);
  // Only what differed was written: a restore of the same again writes
  // the header away and back, nothing else.
  const uint64_t writes = card->block_writes();
  EXPECT_LT(writes, kPartitionBlocks);
  EXPECT_EQ(RestoreVolume(source, *partition).written, 2u);
  // The map reads it, and it mounts as the volume it is.
  const PartitionMap map = ReadPartitionMap(*card);
  ASSERT_EQ(map.partitions.size(), 3u);
  EXPECT_EQ(map.partitions[1].volume_blocks, 800);
  EXPECT_TRUE(map.partitions[1].opens && !map.partitions[1].read_only);
  Mounted mounted = MountVolume(partition, ImageInfo{"card", "", {}, {}, false, "", {}});
  ASSERT_NE(mounted.volume, nullptr);
  EXPECT_EQ(mounted.volume->volume_header().name(), "NEW");
  EXPECT_TRUE(ScanVolume(*mounted.volume, true).notes.empty());
}

TEST(PartitionRestoreTest, APartitionsVolumeTakenOutAndPutIntoAnother) {
  auto card = Card();
  ImageShare share(card);
  auto first = share.Range(256, kPartitionBlocks, false);
  std::vector<uint8_t> taken(std::size_t{kPartitionBlocks} * 512);
  ASSERT_TRUE(first->Read(0, kPartitionBlocks, taken.data()));
  MemoryDevice source(taken, true);
  auto third = share.Range(256 + 2 * kPartitionBlocks, kPartitionBlocks, false);
  ASSERT_EQ(RestoreVolume(source, *third).status, RestoreStatus::kDone);
  EXPECT_EQ(card->Bytes(256 + 2 * kPartitionBlocks, kPartitionBlocks), taken);
}

TEST(PartitionRestoreTest, WhatCannotBeRestoredWritesNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> source;
    bool read_only;
    RestoreStatus status;
  } cases[] = {
      {"larger than the partition", testing::FixtureVolume(1601, "BIG").bytes(), false,
       RestoreStatus::kTooLarge},
      {"no volume", std::vector<uint8_t>(800 * 512, 0), false, RestoreStatus::kNoVolume},
      {"fewer blocks than its volume claims",
       [] {
         auto bytes = testing::FixtureVolume(1600, "CUT").bytes();
         bytes.resize(800 * 512);
         return bytes;
       }(),
       false, RestoreStatus::kSourceShort},
      {"a read-only partition", testing::FixtureVolume(280, "RO").bytes(), true,
       RestoreStatus::kReadOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto card = Card();
    const auto before = card->stored();
    MemoryDevice source(c.source, true);
    ImageShare share(card);
    auto partition = share.Range(kSecond, kPartitionBlocks, c.read_only);
    EXPECT_EQ(RestoreVolume(source, *partition).status, c.status);
    EXPECT_EQ(card->block_writes(), 0u);
    EXPECT_EQ(card->stored(), before);
  }
}

// The restore stopped, or failing, at every write in turn: the map and
// the other partitions byte for byte as they were; the partition either
// holds the whole new volume or no volume at all, never the old header
// over a mix (or, stopped at the first write, the old volume untouched).
// The old volume has the new one's header block (the same
// volume, changed since), where a header left in place would be taken for
// whole.
TEST(PartitionRestoreTest, StoppedAtEveryWriteNothingElseChangesAndNoHalfVolumeShows) {
  const std::vector<uint8_t> volume = testing::VolumeWithFiles(1200, "NEW", 7);
  std::vector<uint8_t> older = volume;
  for (std::size_t block = 20; block < 900; block += 40) older[block * 512 + 100] ^= 0x5A;
  auto run = [&](uint64_t at, FaultDevice::Fault fault, uint64_t* writes) {
    auto card = Card();
    card->Put(kSecond, older);
    // Something past the new volume's end, to be zeroed.
    card->Put(kSecond + 1500, testing::Pattern(3 * 512, 4));
    const auto outside = testing::BlocksOutside(*card, kSecond, kPartitionBlocks);
    MemoryDevice source(volume, true);
    {
      auto faults = std::make_shared<FaultDevice>(*card, at, fault);
      ImageShare share(faults);
      auto partition = share.Range(kSecond, kPartitionBlocks, false);
      try {
        const RestorePlan plan = RestoreVolume(source, *partition);
        EXPECT_EQ(plan.status == RestoreStatus::kDone, !faults->hit());
        if (faults->hit()) {
          EXPECT_EQ(plan.status, RestoreStatus::kUnwritable);
        }
      } catch (const FaultDevice::DeviceStopped&) {
      }
      if (writes) *writes = faults->block_writes();
    }
    EXPECT_EQ(testing::BlocksOutside(*card, kSecond, kPartitionBlocks), outside);
    const std::vector<uint8_t> now = card->Bytes(kSecond, kPartitionBlocks);
    const bool whole = now == Expected(volume);
    const bool no_volume = !ProdosVolumeAt(*card, kSecond, kPartitionBlocks);
    // (At the first write, nothing has changed yet.)
    std::vector<uint8_t> before = Expected(older);
    const std::vector<uint8_t> tail = testing::Pattern(3 * 512, 4);
    std::copy(tail.begin(), tail.end(), before.begin() + 1500 * 512);
    EXPECT_TRUE(whole || no_volume || now == before);
    return whole;
  };
  uint64_t total = 0;
  ASSERT_TRUE(run(UINT64_MAX, FaultDevice::Fault::kStop, &total));
  ASSERT_GT(total, 3u);
  for (auto fault : {FaultDevice::Fault::kStop, FaultDevice::Fault::kFail}) {
    for (uint64_t k = 1; k <= total; ++k) {
      SCOPED_TRACE(std::to_string(k) + " of " + std::to_string(total));
      EXPECT_FALSE(run(k, fault, nullptr));
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace prodos
