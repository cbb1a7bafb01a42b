#include "device/partition_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "fixture.h"
#include "support/partitioned_images.h"
#include "support/sparse_device.h"

namespace prodos {
namespace {

using testing::ApmSpec;
using testing::Extent;
using testing::FocusSpec;
using testing::SparseDevice;

struct Expected {
  int number;
  uint32_t first;
  uint32_t count;
  PartitionContents contents;
  bool opens;
  bool read_only;
};

void ExpectPartitions(const PartitionMap& map, const std::vector<Expected>& expected) {
  ASSERT_EQ(map.partitions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("partition " + std::to_string(expected[i].number));
    const Partition& p = map.partitions[i];
    EXPECT_EQ(p.number, expected[i].number);
    EXPECT_EQ(p.first, expected[i].first);
    EXPECT_EQ(p.count, expected[i].count);
    EXPECT_EQ(p.contents, expected[i].contents);
    EXPECT_EQ(p.opens, expected[i].opens);
    EXPECT_EQ(p.read_only, expected[i].read_only);
  }
}

constexpr auto kProdos = PartitionContents::kProdos;
constexpr auto kHfs = PartitionContents::kHfs;
constexpr auto kMap = PartitionContents::kMap;
constexpr auto kUnknown = PartitionContents::kUnknown;
constexpr auto kDos33 = PartitionContents::kDos33;

TEST(PartitionMapTest, ApmWithTwoProdosPartitionsAndAnHfsOneInAnyOrderAndCase) {
  // A CD-ROM's block 0: block size 2048, no block count; the map still
  // counts 512-byte blocks. The entries are not in disk order.
  SparseDevice image(5 + 1600 + 800 + 1600);
  testing::PutApm(image,
                  {{2405, 1600, "HFS_Part", "Apple_HFS", 0x33},
                   {1, 4, "Apple", "Apple_partition_map", 3},
                   {5, 1600, "ProDOS_One", "apple_prodos", 0x40000033},
                   {1605, 800, "ProDOS_Two", "APPLE_PRODOS", 0}},
                  2048, 0);
  image.Put(5, testing::VolumeWithFiles(1600, "ONE", 1));
  image.Put(1605, testing::VolumeWithFiles(800, "TWO", 2));
  image.Put(2405, testing::HfsStandIn(1600));

  const PartitionMap map = ReadPartitionMap(image);
  EXPECT_EQ(map.layout, PartitionLayout::kApm);
  EXPECT_TRUE(map.problems.empty()) << map.problems[0];
  ExpectPartitions(map, {{1, 2405, 1600, kHfs, false, false},
                         {2, 1, 4, kMap, false, false},
                         {3, 5, 1600, kProdos, true, false},
                         {4, 1605, 800, kProdos, true, false}});
  EXPECT_EQ(map.partitions[0].name, "HFS_Part");
  EXPECT_EQ(map.partitions[0].type, "Apple_HFS");
  EXPECT_EQ(map.partitions[2].name, "ProDOS_One");
  EXPECT_EQ(map.partitions[2].status, 0x40000033u);
  EXPECT_EQ(map.partitions[3].volume_blocks, 800);
  EXPECT_EQ(DescribePlace(map, map.partitions[3]),
            "Apple Partition Map partition 4 of 4, blocks 1605-2404");
}

TEST(PartitionMapTest, CffaSlotsOfFourAndEightWithAShortLastOne) {
  struct Case {
    const char* what;
    int full_slots;
    uint32_t last;  // blocks of the short last slot
  } cases[] = {{"4 slots, the 4th short", 3, 3000}, {"8 slots, the 8th short", 7, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SparseDevice image(c.full_slots * 65536 + c.last);
    std::vector<Expected> expected;
    for (int slot = 0; slot <= c.full_slots; ++slot) {
      const bool short_slot = slot == c.full_slots;
      const uint16_t blocks = short_slot ? static_cast<uint16_t>(c.last) : 65535;
      // Slot 2 is left blank: found empty, the layout read all the same.
      if (slot != 2) {
        testing::FixtureVolume volume(short_slot ? blocks : 1600,
                                      "S" + std::to_string(slot));
        // A full slot's volume claims all 65,535 blocks (only its first
        // blocks are written: the rest is zero).
        if (!short_slot) volume.SetWord(2, 4 + 0x25, 65535);
        image.Put(slot * 65536, volume.bytes());
      }
      expected.push_back({slot + 1, slot * 65536u, short_slot ? c.last : 65536u,
                          slot == 2 ? kUnknown : kProdos, slot != 2, false});
    }
    const PartitionMap map = ReadPartitionMap(image);
    EXPECT_EQ(map.layout, PartitionLayout::kCffa);
    EXPECT_FALSE(map.cffa_large);
    EXPECT_TRUE(map.problems.empty());
    ExpectPartitions(map, expected);
    EXPECT_EQ(map.partitions[1].volume_blocks, 65535);
  }
}

TEST(PartitionMapTest, CffaPastTheFourthSlotTheReadingWithMoreVolumesWins) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, char>>
        past;  // volumes past slot 4: where, 'P' or 'H'
    bool large;
    std::size_t partitions;
  } cases[] = {
      {"ProDOS in slots 5 to 7",
       {{4 * 65536, 'P'}, {5 * 65536, 'P'}, {6 * 65536, 'P'}},
       false,
       8},
      {"HFS in both GS/OS partitions",
       {{4 * 65536, 'H'}, {4 * 65536 + 2097152, 'H'}},
       true,
       6},
      {"one HFS partition: a tie, the large reading", {{4 * 65536, 'H'}}, true, 6},
      {"one ProDOS volume: a tie, the slots", {{4 * 65536, 'P'}}, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SparseDevice image(4 * 65536 + 2 * 2097152);
    for (int slot = 0; slot < 4; ++slot)
      image.Put(slot * 65536,
                testing::FixtureVolume(280, "V" + std::to_string(slot)).bytes());
    for (auto [first, kind] : c.past) {
      image.Put(first, kind == 'P' ? testing::FixtureVolume(280, "PAST").bytes()
                                   : testing::HfsStandIn(8));
    }
    const PartitionMap map = ReadPartitionMap(image);
    ASSERT_EQ(map.layout, PartitionLayout::kCffa);
    EXPECT_EQ(map.cffa_large, c.large);
    ASSERT_EQ(map.partitions.size(), c.partitions);
    EXPECT_EQ(map.partitions[4].count, c.large ? 2097152u : 65536u);
    EXPECT_EQ(map.partitions.back().first, c.large ? 4 * 65536u + 2097152 : 7 * 65536u);
  }
}

TEST(PartitionMapTest, NotCffaWithoutAVolumeInTheFirstSlotsOrWithOneSlotOnly) {
  SparseDevice one_slot(65536);
  one_slot.Put(0, testing::FixtureVolume(280, "ONLY").bytes());
  EXPECT_EQ(ReadPartitionMap(one_slot).layout, PartitionLayout::kNone);
  SparseDevice empty(5 * 65536);
  empty.Put(4 * 65536, testing::FixtureVolume(280, "LATE").bytes());
  EXPECT_EQ(ReadPartitionMap(empty).layout, PartitionLayout::kNone);
  SparseDevice plain(1600);
  plain.Put(0, testing::FixtureVolume(1600, "PLAIN").bytes());
  EXPECT_EQ(ReadPartitionMap(plain).layout, PartitionLayout::kNone);
}

TEST(PartitionMapTest, MicroDriveWithThreePartitionsOverBothSets) {
  SparseDevice image(256 + 1600 + 800 + 280 + 100);
  // The second partition's size carries the drive byte on top.
  testing::PutMicroDrive(image, {{256, 1600}, {1856, 0x01000000 | 800}}, {{2656, 280}});
  image.Put(256, testing::VolumeWithFiles(1600, "A01", 1));
  image.Put(1856, testing::VolumeWithFiles(800, "A02", 2));
  image.Put(2656, testing::Dos33Disk());
  const PartitionMap map = ReadPartitionMap(image);
  EXPECT_EQ(map.layout, PartitionLayout::kMicroDrive);
  EXPECT_TRUE(map.problems.empty());
  ExpectPartitions(map, {{1, 256, 1600, kProdos, true, false},
                         {2, 1856, 800, kProdos, true, false},
                         {3, 2656, 280, kDos33, false, false}});
  EXPECT_EQ(DescribePlace(map, map.partitions[0]),
            "MicroDrive partition 1 of 3, blocks 256-1855");
}

TEST(PartitionMapTest, FocusDriveWithTwoNamedPartitions) {
  SparseDevice image(3 + 1600 + 800);
  testing::PutFocusDrive(image, {{3, 1600, "Games"}, {1603, 800, "Work disk"}});
  image.Put(3, testing::VolumeWithFiles(1600, "GAMES", 1));
  image.Put(1603, testing::VolumeWithFiles(800, "WORK", 2));
  const PartitionMap map = ReadPartitionMap(image);
  EXPECT_EQ(map.layout, PartitionLayout::kFocusDrive);
  EXPECT_TRUE(map.problems.empty());
  ExpectPartitions(
      map, {{1, 3, 1600, kProdos, true, false}, {2, 1603, 800, kProdos, true, false}});
  EXPECT_EQ(map.partitions[0].name, "Games");
  EXPECT_EQ(map.partitions[1].name, "Work disk");
}

// Hostile maps: each problem named on one line, what could harm another
// partition or the map read-only or not opened, every read bounded.
struct HostileCase {
  const char* what;
  std::function<void(SparseDevice&)> build;
  std::vector<std::string> problems;
  std::vector<std::pair<bool, bool>> opens_read_only;  // each partition
};

std::vector<HostileCase> HostileCases() {
  auto volume = [](SparseDevice& d, uint32_t at, uint16_t blocks) {
    d.Put(at, testing::FixtureVolume(blocks, "V" + std::to_string(at)).bytes());
  };
  auto apm = [=](std::vector<ApmSpec> entries) {
    return [=](SparseDevice& d) {
      testing::PutApm(d, entries);
      for (const ApmSpec& e : entries) {
        if (e.type == "Apple_PRODOS" && e.first < 4000 && e.first > 0)
          volume(d, e.first, 280);
      }
    };
  };
  return {
      {"an APM entry past the end",
       apm({{1, 2, "Apple", "Apple_partition_map"}, {90000, 280, "Far", "Apple_PRODOS"}}),
       {"partition 2: starts at block 90000, past the end of the image (4000 blocks): "
        "not opened"},
       {{false, false}, {false, false}}},
      {"an APM entry that runs past the end",
       apm({{1, 2, "Apple", "Apple_partition_map"}, {3700, 600, "Long", "Apple_PRODOS"}}),
       {"partition 2: blocks 3700-4299 run past the end of the image (4000 blocks): "
        "read-only"},
       {{false, false}, {true, true}}},
      {"overlapping partitions",
       apm({{1, 3, "Apple", "Apple_partition_map"},
            {4, 280, "A", "Apple_PRODOS"},
            {200, 280, "B", "Apple_PRODOS"}}),
       {"partitions 2 and 3 overlap (blocks 200-283): read-only"},
       {{false, false}, {true, true}, {true, true}}},
      {"a count of 0",
       apm({{1, 2, "Apple", "Apple_partition_map"}, {300, 0, "Empty", "Apple_PRODOS"}}),
       {"partition 2: 0 blocks: not opened"},
       {{false, false}, {false, false}}},
      {"a map that claims four billion entries",
       apm({{1, 2, "Apple", "Apple_partition_map", 0, 0xFFFFFFFF},
            {300, 280, "A", "Apple_PRODOS", 0, 0xFFFFFFFF}}),
       {"the map claims 4294967295 entries, 256 read: read-only",
        "map entry 3 (block 3) is no map entry: the map ends before it, read-only"},
       {{false, false}, {true, true}}},
      {"entries that disagree on the map's size",
       apm({{1, 3, "Apple", "Apple_partition_map", 0, 3},
            {300, 280, "A", "Apple_PRODOS", 0, 3},
            {600, 280, "B", "Apple_PRODOS", 0, 9}}),
       {"map entry 3 gives 9 entries, entry 1 3: read-only"},
       {{false, false}, {true, true}, {true, true}}},
      {"a partition that covers the map and the whole disk",
       apm({{1, 2, "Apple", "Apple_partition_map"}, {0, 4000, "All", "Apple_PRODOS"}}),
       {"partition 2: covers the partition map (blocks 0-2): read-only",
        "partitions 1 and 2 overlap (blocks 1-2): read-only",
        "partition 2: typed Apple_PRODOS, but holds no ProDOS volume: not opened"},
       {{false, true}, {false, true}}},
      {"Apple_PRODOS with no volume",
       [](SparseDevice& d) {
         testing::PutApm(d, {{1, 2, "Apple", "Apple_partition_map"},
                             {300, 280, "Blank", "Apple_PRODOS"}});
       },
       {"partition 2: typed Apple_PRODOS, but holds no ProDOS volume: not opened"},
       {{false, false}, {false, false}}},
      {"a volume larger than its partition",
       [=](SparseDevice& d) {
         testing::PutApm(d, {{1, 2, "Apple", "Apple_partition_map"},
                             {300, 280, "Small", "Apple_PRODOS"}});
         volume(d, 300, 1600);
       },
       {"partition 2: its volume claims 1600 blocks, the partition holds 280: read-only"},
       {{false, false}, {true, true}}},
      {"MicroDrive counts past the limits",
       [=](SparseDevice& d) {
         testing::PutMicroDrive(d, {{256, 280}}, {{600, 280}}, 200, 9);
         volume(d, 256, 280);
         volume(d, 600, 280);
       },
       {"the map gives 200 partitions in a set of at most 8: 8 read, read-only",
        "the map gives 9 partitions in a set of at most 8: 8 read, read-only",
        // The sets' unused slots are zero: partitions of 0 blocks at 0.
        "partition 2: 0 blocks: not opened", "partition 3: 0 blocks: not opened",
        "partition 4: 0 blocks: not opened", "partition 5: 0 blocks: not opened",
        "partition 6: 0 blocks: not opened", "partition 7: 0 blocks: not opened",
        "partition 8: 0 blocks: not opened", "partition 10: 0 blocks: not opened",
        "partition 11: 0 blocks: not opened", "partition 12: 0 blocks: not opened",
        "partition 13: 0 blocks: not opened", "partition 14: 0 blocks: not opened",
        "partition 15: 0 blocks: not opened", "partition 16: 0 blocks: not opened"},
       {{true, true},
        {false, false},
        {false, false},
        {false, false},
        {false, false},
        {false, false},
        {false, false},
        {false, false},
        {true, true},
        {false, false},
        {false, false},
        {false, false},
        {false, false},
        {false, false},
        {false, false},
        {false, false}}},
      {"a MicroDrive map with no partitions",
       [](SparseDevice& d) {
         testing::PutMicroDrive(d, {{256, 280}}, {}, 0, 0);
       },
       {"the map lists no partitions"},
       {}},
      {"a MicroDrive partition over its map",
       [=](SparseDevice& d) {
         testing::PutMicroDrive(d, {{256, 280}, {0, 200}});
         volume(d, 256, 280);
       },
       {"partition 2: covers the partition map (blocks 0-0): read-only"},
       {{true, false}, {false, true}}},
      {"FocusDrive entries that name the same blocks twice",
       [=](SparseDevice& d) {
         testing::PutFocusDrive(d, {{3, 280, "One"}, {3, 280, "Again"}});
         volume(d, 3, 280);
       },
       {"partitions 1 and 2 overlap (blocks 3-282): read-only"},
       {{true, true}, {true, true}}},
      {"a FocusDrive count past 30",
       [=](SparseDevice& d) {
         testing::PutFocusDrive(d, {{3, 280, "One"}}, 255);
       },
       {"the map gives 255 partitions, at most 30: 30 read, read-only",
        "partition 2: 0 blocks: not opened",
        "partition 3: 0 blocks: not opened",
        "partition 4: 0 blocks: not opened",
        "partition 5: 0 blocks: not opened",
        "partition 6: 0 blocks: not opened",
        "partition 7: 0 blocks: not opened",
        "partition 8: 0 blocks: not opened",
        "partition 9: 0 blocks: not opened",
        "partition 10: 0 blocks: not opened",
        "partition 11: 0 blocks: not opened",
        "partition 12: 0 blocks: not opened",
        "partition 13: 0 blocks: not opened",
        "partition 14: 0 blocks: not opened",
        "partition 15: 0 blocks: not opened",
        "partition 16: 0 blocks: not opened",
        "partition 17: 0 blocks: not opened",
        "partition 18: 0 blocks: not opened",
        "partition 19: 0 blocks: not opened",
        "partition 20: 0 blocks: not opened",
        "partition 21: 0 blocks: not opened",
        "partition 22: 0 blocks: not opened",
        "partition 23: 0 blocks: not opened",
        "partition 24: 0 blocks: not opened",
        "partition 25: 0 blocks: not opened",
        "partition 26: 0 blocks: not opened",
        "partition 27: 0 blocks: not opened",
        "partition 28: 0 blocks: not opened",
        "partition 29: 0 blocks: not opened",
        "partition 30: 0 blocks: not opened"},
       {}},
  };
}

TEST(PartitionMapTest, HostileMapsAreNamedOneLineEachAndOpenOnlyWhatIsSafe) {
  for (const HostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.what);
    SparseDevice image(4000);
    c.build(image);
    image.LimitReads(400);
    const PartitionMap map = ReadPartitionMap(image);
    EXPECT_NE(map.layout, PartitionLayout::kNone);
    EXPECT_EQ(map.problems, c.problems);
    // Each line naming a partition is among that partition's own.
    for (const std::string& line : map.problems) {
      for (const Partition& p : map.partitions) {
        const std::string one = "partition " + std::to_string(p.number) + ":";
        const std::string pair = " and " + std::to_string(p.number) + " overlap";
        const std::string first = "partitions " + std::to_string(p.number) + " and";
        if (line.starts_with(one) || line.find(pair) != std::string::npos ||
            line.starts_with(first)) {
          EXPECT_NE(std::find(p.problems.begin(), p.problems.end(), line), p.problems.end())
              << line;
        }
      }
    }
    if (c.opens_read_only.empty()) continue;
    ASSERT_EQ(map.partitions.size(), c.opens_read_only.size());
    for (std::size_t i = 0; i < map.partitions.size(); ++i) {
      EXPECT_EQ(map.partitions[i].opens, c.opens_read_only[i].first) << i;
      EXPECT_EQ(map.partitions[i].read_only, c.opens_read_only[i].second) << i;
    }
  }
}

TEST(PartitionMapTest, AMapInsideAPartitionIsNotFollowed) {
  // The partition holds another map that points back at the whole disk:
  // only the outer one is read.
  SparseDevice image(4000);
  testing::PutApm(image, {{1, 2, "Apple", "Apple_partition_map"},
                          {100, 3900, "Nested", "Apple_Unix_SVR2"}});
  SparseDevice::Block inner{};
  testing::SetBe16(inner.data(), 0x4552);
  image.Put(100, inner);
  testing::SetBe16(inner.data(), 0x504D);
  testing::SetBe32(inner.data() + 4, 1);
  testing::SetBe32(inner.data() + 12, 4000);
  image.Put(101, inner);
  image.LimitReads(50);
  const PartitionMap map = ReadPartitionMap(image);
  ASSERT_EQ(map.partitions.size(), 2u);
  EXPECT_EQ(map.partitions[1].contents, kUnknown);
  EXPECT_FALSE(map.partitions[1].opens);
}

// Random maps behind each signature: whatever they say, nothing hangs or
// reads without end, every partition that opens lies inside the image,
// and no two writable ones overlap each other or the map.
void BuildRandomMap(std::mt19937& random, SparseDevice& image, int kind) {
  const uint32_t blocks = image.block_count();
  std::vector<Extent> extents(1 + random() % 12);
  for (Extent& e : extents) {
    e.first = random() % 8 == 0 ? static_cast<uint32_t>(random()) : random() % blocks;
    e.count = random() % 8 == 0 ? static_cast<uint32_t>(random()) : 1 + random() % 3000;
  }
  if (kind == 0) {
    std::vector<ApmSpec> entries;
    for (const Extent& e : extents) {
      const uint32_t claimed = random() % 6 == 0 ? static_cast<uint32_t>(random()) : 0;
      entries.push_back({e.first, e.count, "P",
                         random() % 5 ? "Apple_PRODOS" : "Apple_Free", 0, claimed});
    }
    testing::PutApm(image, entries);
  } else if (kind == 1) {
    extents[0].first = 256;
    std::vector<Extent> second(extents.begin() + std::min<std::size_t>(extents.size(), 6),
                               extents.end());
    extents.resize(std::min<std::size_t>(extents.size(), 6));
    testing::PutMicroDrive(image, extents, second, random() % 4 ? -1 : random() % 256,
                           random() % 4 ? -1 : random() % 256);
  } else {
    std::vector<FocusSpec> entries;
    for (const Extent& e : extents) entries.push_back({e.first, e.count, "F"});
    testing::PutFocusDrive(image, entries, random() % 4 ? -1 : random() % 256);
  }
  // Volumes at most of the starts, some claiming more than they have.
  for (const Extent& e : extents) {
    // (Not over the map itself: that would be another disk.)
    if (random() % 4 == 0 || e.first < 16 || uint64_t{e.first} + 10 >= blocks) continue;
    testing::FixtureVolume volume(280, "R");
    if (random() % 3 == 0) volume.SetWord(2, 4 + 0x25, static_cast<uint16_t>(random()));
    image.Put(e.first, volume.bytes().data(), 10);
  }
}

TEST(PartitionMapTest, RandomMapsNeverOpenWhatOverlapsOrLiesOutside) {
  std::mt19937 random(33);
  int opened = 0, writable_seen = 0;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    SparseDevice image(300 + random() % 20000);
    BuildRandomMap(random, image, round % 3);
    image.LimitReads(1000);
    const PartitionMap map = ReadPartitionMap(image);
    ASSERT_NE(map.layout, PartitionLayout::kNone);
    std::vector<const Partition*> writable;
    for (const Partition& p : map.partitions) {
      if (!p.opens) continue;
      ++opened;
      ASSERT_GT(p.blocks, 0u);
      ASSERT_LE(uint64_t{p.first} + p.blocks, image.block_count());
      if (p.read_only) continue;
      ASSERT_LE(p.volume_blocks, p.blocks);
      ASSERT_GE(p.first, map.layout == PartitionLayout::kFocusDrive ? 3u : 1u);
      writable.push_back(&p);
    }
    writable_seen += static_cast<int>(writable.size());
    for (std::size_t i = 0; i < writable.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        ASSERT_TRUE(writable[i]->first >= writable[j]->first + writable[j]->blocks ||
                    writable[j]->first >= writable[i]->first + writable[i]->blocks);
      }
    }
    ASSERT_LE(map.problems.size(), 4 * map.partitions.size() + 3);
  }
  // The rounds were not all refused at the signature.
  EXPECT_GT(opened, 1000);
  EXPECT_GT(writable_seen, 300);
}

TEST(PartitionMapTest, TheVolumeOverrunNote) {
  EXPECT_FALSE(VolumeOverrunNote(1, 1600, 1600));
  EXPECT_EQ(
      VolumeOverrunNote(3, 65535, 1600),
      "partition 3: its volume claims 65535 blocks, the partition holds 1600: read-only");
}

}  // namespace
}  // namespace prodos
