#include "write/partitioned_media.h"

#include <gtest/gtest.h>

#include "device/partition_map.h"
#include "device/range_device.h"
#include "fixture.h"
#include "support/sparse_device.h"
#include "volume/volume.h"
#include "volume/volume_scan.h"

namespace prodos {
namespace {

using testing::SparseDevice;

uint32_t Be32(const std::vector<uint8_t>& b, std::size_t at) {
  return (uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
std::string Text(const std::vector<uint8_t>& b, std::size_t at, std::size_t size) {
  std::string text;
  for (std::size_t i = at; i < at + size && b[i] != 0; ++i)
    text += static_cast<char>(b[i]);
  return text;
}

TEST(PartitionedMediaTest, LayoutsAreReadInAnyCase) {
  struct Case {
    const char* text;
    bool ok;
    MediaKind kind;
    int partitions;
  } cases[] = {
      {"apm:1", true, MediaKind::kApm, 1},
      {"APM:8", true, MediaKind::kApm, 8},
      {"cffa:4", true, MediaKind::kCffa, 4},
      {"Cffa:8", true, MediaKind::kCffa, 8},
      {"microdrive:3", true, MediaKind::kMicroDrive, 3},
      {"apm:0", false, {}, 0},
      {"apm:9", false, {}, 0},
      {"apm:10", false, {}, 0},
      {"cffa:6", false, {}, 0},
      {"microdrive", false, {}, 0},
      {"focusdrive:2", false, {}, 0},
      {"apm:", false, {}, 0},
      {":3", false, {}, 0},
      {"apm:3x", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto layout = ParseMediaLayout(c.text);
    ASSERT_EQ(layout.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(layout->kind, c.kind);
    EXPECT_EQ(layout->partitions, c.partitions);
  }
}

TEST(PartitionedMediaTest, BadBlocksOrNamesAreRefused) {
  std::string error;
  const MediaLayout apm{MediaKind::kApm, 2};
  EXPECT_FALSE(PlanMedia(apm, 279, "V", error));
  EXPECT_EQ(error, "BLOCKS must be 280 to 65535");
  EXPECT_FALSE(PlanMedia(apm, 65536, "V", error));
  for (const char* name : {"", "1ABC", "A B", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMN!"}) {
    error.clear();
    EXPECT_FALSE(PlanMedia(apm, 280, name, error)) << name;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_TRUE(PlanMedia(apm, 280, "ABCDEFGHIJKLMN", error));
}

struct Made {
  MediaPlan plan;
  std::shared_ptr<SparseDevice> image;
};

Made Make(const std::string& layout, uint32_t blocks) {
  std::string error;
  Made made;
  made.plan = *PlanMedia(*ParseMediaLayout(layout), blocks, "DISK", error);
  made.image =
      std::make_shared<SparseDevice>(static_cast<uint32_t>(made.plan.image_blocks));
  int64_t last = -1;
  WriteMedia(
      made.plan, testing::kFixtureDate, [&](uint32_t block, const BlockBuffer& data) {
        EXPECT_GT(int64_t{block}, last);
        last = block;
        EXPECT_TRUE(
            std::any_of(data.begin(), data.end(), [](uint8_t b) { return b != 0; }));
        made.image->Put(block, data.data(), 1);
      });
  return made;
}

// The volume in `count` blocks from `first`, copied to a device of its
// own and checked there: by its header bytes, the mount and its scan, and
// for small ones the fixture's own checker.
void ExpectBlankVolume(const SparseDevice& image, uint32_t first, uint32_t count,
                       uint16_t blocks, const std::string& name) {
  SCOPED_TRACE(name);
  const std::vector<uint8_t> header = image.Bytes(first + 2, 1);
  EXPECT_EQ(header[4], 0xF0 | name.size());
  EXPECT_EQ(Text(header, 5, name.size()), name);
  EXPECT_EQ(header[4 + 0x25] | (header[4 + 0x26] << 8), blocks);
  auto alone = std::make_shared<SparseDevice>(count);
  for (const auto& [block, data] : image.stored()) {
    if (block >= first && block - first < count) alone->Put(block - first, data);
  }
  Mounted mounted = MountVolume(alone, ImageInfo{"alone", "", {}, {}, false, "", {}});
  ASSERT_NE(mounted.volume, nullptr);
  EXPECT_EQ(mounted.volume->volume_header().name(), name);
  EXPECT_EQ(mounted.volume->total_blocks(), blocks);
  EXPECT_TRUE(ScanVolume(*mounted.volume, true).notes.empty());
  if (blocks <= 1600) {
    EXPECT_TRUE(testing::CheckVolume(alone->Bytes(0, blocks)).empty());
  }
}

// What the recogniser reads of it: the plan's partitions, each a ProDOS
// volume that opens for writing, mounted through its range.
void ExpectRecognised(const Made& made, PartitionLayout layout) {
  const PartitionMap map = ReadPartitionMap(*made.image);
  ASSERT_EQ(map.layout, layout);
  EXPECT_TRUE(map.problems.empty()) << map.problems[0];
  std::vector<const Partition*> volumes;
  for (const Partition& p : map.partitions) {
    if (p.contents == PartitionContents::kProdos) volumes.push_back(&p);
  }
  ASSERT_EQ(volumes.size(), made.plan.partitions.size());
  ImageShare share(made.image);
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const MediaPartition& planned = made.plan.partitions[i];
    EXPECT_EQ(volumes[i]->first, planned.first);
    EXPECT_EQ(volumes[i]->count, planned.count);
    EXPECT_TRUE(volumes[i]->opens);
    EXPECT_FALSE(volumes[i]->read_only);
    Mounted mounted =
        MountVolume(share.Range(volumes[i]->first, volumes[i]->blocks, false),
                    ImageInfo{"media", "", {}, {}, false, "", {}});
    ASSERT_NE(mounted.volume, nullptr);
    EXPECT_EQ(mounted.volume->volume_header().name(), planned.name);
    EXPECT_FALSE(mounted.volume->image_read_only());
  }
}

TEST(PartitionedMediaTest, AnApmDiskAsMacOsWritesItReadsBack) {
  const Made made = Make("apm:3", 300);
  ASSERT_EQ(made.plan.image_blocks, 64u + 3 * 300);
  const std::vector<uint8_t> map = made.image->Bytes(0, 64);
  // Block 0: "ER", 512-byte blocks, the disk's size, no drivers.
  EXPECT_EQ(map[0], 'E');
  EXPECT_EQ(map[1], 'R');
  EXPECT_EQ((map[2] << 8) | map[3], 512);
  EXPECT_EQ(Be32(map, 4), 964u);
  EXPECT_TRUE(
      std::all_of(map.begin() + 8, map.begin() + 512, [](uint8_t b) { return b == 0; }));
  struct Entry {
    uint32_t first, count;
    const char* name;
    const char* type;
    uint32_t status;
  } entries[] = {{1, 63, "Apple", "Apple_partition_map", 3},
                 {64, 300, "DISK1", "Apple_PRODOS", 0x40000033},
                 {364, 300, "DISK2", "Apple_PRODOS", 0x40000033},
                 {664, 300, "DISK3", "Apple_PRODOS", 0x40000033}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::size_t at = 512 * (i + 1);
    EXPECT_EQ(map[at], 'P');
    EXPECT_EQ(map[at + 1], 'M');
    EXPECT_EQ(Be32(map, at + 4), 4u);  // the map's entries
    EXPECT_EQ(Be32(map, at + 8), entries[i].first);
    EXPECT_EQ(Be32(map, at + 12), entries[i].count);
    EXPECT_EQ(Text(map, at + 16, 32), entries[i].name);
    EXPECT_EQ(Text(map, at + 48, 32), entries[i].type);
    EXPECT_EQ(Be32(map, at + 0x50), 0u);  // the data from the partition's first block
    EXPECT_EQ(Be32(map, at + 0x54), entries[i].count);
    EXPECT_EQ(Be32(map, at + 0x58), entries[i].status);
  }
  EXPECT_TRUE(
      std::all_of(map.begin() + 5 * 512, map.end(), [](uint8_t b) { return b == 0; }));
  for (int i = 0; i < 3; ++i)
    ExpectBlankVolume(*made.image, 64 + 300 * i, 300, 300,
                      "DISK" + std::to_string(i + 1));
  ExpectRecognised(made, PartitionLayout::kApm);
}

TEST(PartitionedMediaTest, AMicroDriveCardReadsBack) {
  for (auto [layout, blocks] :
       {std::pair{"microdrive:3", 400u}, {"microdrive:8", 65535u}}) {
    SCOPED_TRACE(layout);
    const Made made = Make(layout, blocks);
    const int count = static_cast<int>(made.plan.partitions.size());
    ASSERT_EQ(made.plan.image_blocks, 256u + count * blocks);
    const std::vector<uint8_t> map = made.image->Bytes(0, 256);
    EXPECT_EQ(map[0], 0xCA);
    EXPECT_EQ(map[1], 0xCC);
    EXPECT_EQ(map[0x0C], count);
    EXPECT_EQ(map[0x0D], 0);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(Le32(map, 0x20 + 4 * i), i < count ? 256 + i * blocks : 0u);
      EXPECT_EQ(Le32(map, 0x40 + 4 * i), i < count ? blocks : 0u);
      EXPECT_EQ(Le32(map, 0x80 + 4 * i), 0u);
    }
    // The geometry never claims more than the card holds.
    const uint32_t cylinders = map[2] | (map[3] << 8), heads = map[6] | (map[7] << 8),
                   sectors = map[8] | (map[9] << 8);
    EXPECT_LE(uint64_t{cylinders} * heads * sectors, made.plan.image_blocks);
    EXPECT_TRUE(
        std::all_of(map.begin() + 512, map.end(), [](uint8_t b) { return b == 0; }));
    for (int i = 0; i < count; ++i)
      ExpectBlankVolume(*made.image, 256 + i * blocks, blocks,
                        static_cast<uint16_t>(blocks), "DISK" + std::to_string(i + 1));
    ExpectRecognised(made, PartitionLayout::kMicroDrive);
  }
}

TEST(PartitionedMediaTest, CffaCardsOfFourAndEightSlotsReadBack) {
  for (auto [layout, blocks] : {std::pair{"cffa:4", 280u}, {"cffa:8", 65535u}}) {
    SCOPED_TRACE(layout);
    const Made made = Make(layout, blocks);
    const int count = static_cast<int>(made.plan.partitions.size());
    ASSERT_EQ(made.plan.image_blocks, 65536u * count);
    // No map: each slot begins with its volume's blocks.
    for (int i = 0; i < count; ++i)
      ExpectBlankVolume(*made.image, 65536 * i, 65536, static_cast<uint16_t>(blocks),
                        "DISK" + std::to_string(i + 1));
    ExpectRecognised(made, PartitionLayout::kCffa);
    // Sparse: the volumes' directories and bitmaps, nothing else.
    const uint32_t bitmap_blocks = (blocks + 4095) / 4096;
    EXPECT_EQ(made.image->stored().size(), count * (4u + bitmap_blocks));
  }
}

}  // namespace
}  // namespace prodos
