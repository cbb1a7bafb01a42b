// Volumes on partitioned media built by the tests: each ProDOS partition
// mounts through its range and lists as the same volume does as an image
// of its own; a write into one partition, stopped at every write, changes
// no byte outside it.
#include "volume/partition_volumes.h"

#include <gtest/gtest.h>

#include <functional>

#include "device/partition_map.h"
#include "device/range_device.h"
#include "display/catalog.h"
#include "host/test_screen.h"
#include "support/fault_device.h"
#include "support/partitioned_images.h"
#include "support/sparse_device.h"
#include "test_support.h"
#include "volume/walk.h"
#include "volume/volume_scan.h"
#include "write/file_system.h"
#include "write_checks.h"

namespace prodos {
namespace {

using testing::SparseDevice;

struct PlacedVolume {
  uint32_t first;
  std::vector<uint8_t> bytes;
};

struct Media {
  const char* what;
  PartitionLayout layout;
  std::shared_ptr<SparseDevice> image;
  std::vector<PlacedVolume> volumes;  // every ProDOS volume on it
};

Media Build(const char* what, PartitionLayout layout, uint32_t blocks,
            const std::function<void(SparseDevice&)>& map,
            std::vector<PlacedVolume> volumes) {
  Media media{what, layout, std::make_shared<SparseDevice>(blocks), std::move(volumes)};
  map(*media.image);
  for (const PlacedVolume& v : media.volumes) media.image->Put(v.first, v.bytes);
  return media;
}

std::vector<Media> AllMedia() {
  using testing::VolumeWithFiles;
  std::vector<Media> media;
  media.push_back(Build("APM: two ProDOS partitions and an HFS one",
                        PartitionLayout::kApm, 4005,
                        [](SparseDevice& d) {
                          testing::PutApm(d, {{1, 4, "Apple", "Apple_partition_map", 3},
                                              {5, 1600, "One", "Apple_PRODOS"},
                                              {1605, 800, "Two", "Apple_PRODOS"},
                                              {2405, 1600, "Mac", "Apple_HFS"}});
                          d.Put(2405, testing::HfsStandIn(1600));
                        },
                        {{5, VolumeWithFiles(1600, "APM.ONE", 1)},
                         {1605, VolumeWithFiles(800, "APM.TWO", 2)}}));
  media.push_back(Build("CFFA: four slots, the last short", PartitionLayout::kCffa,
                        3 * 65536 + 1000, [](SparseDevice&) {},
                        {{0, VolumeWithFiles(1600, "SLOT1", 3)},
                         {65536, VolumeWithFiles(800, "SLOT2", 4)},
                         {3 * 65536, VolumeWithFiles(1000, "SLOT4", 5)}}));
  media.push_back(Build("CFFA: eight slots, the last short", PartitionLayout::kCffa,
                        7 * 65536 + 2000, [](SparseDevice&) {},
                        {{0, VolumeWithFiles(1600, "C1", 6)},
                         {5 * 65536, VolumeWithFiles(1600, "C6", 7)},
                         {6 * 65536, VolumeWithFiles(280, "C7", 8)},
                         {7 * 65536, VolumeWithFiles(2000, "C8", 9)}}));
  media.push_back(
      Build("MicroDrive: three partitions", PartitionLayout::kMicroDrive,
            256 + 1600 + 800 + 400,
            [](SparseDevice& d) {
              testing::PutMicroDrive(d, {{256, 1600}, {1856, 800}, {2656, 400}});
            },
            {{256, VolumeWithFiles(1600, "A01", 10)},
             {1856, VolumeWithFiles(800, "A02", 11)},
             {2656, VolumeWithFiles(400, "A03", 12)}}));
  media.push_back(Build(
      "FocusDrive: two partitions", PartitionLayout::kFocusDrive, 3 + 1600 + 800,
      [](SparseDevice& d) {
        testing::PutFocusDrive(d, {{3, 1600, "First"}, {1603, 800, "Second"}});
      },
      {{3, VolumeWithFiles(1600, "F1", 13)}, {1603, VolumeWithFiles(800, "F2", 14)}}));
  return media;
}

std::string Listing(const Volume& volume, bool long_form) {
  TestScreen screen;
  WalkTree(volume, kRootBlock, [&](uint16_t directory, const std::string&) {
    ListDirectoryAt(screen, volume, directory, long_form);
    screen.WriteLineEnd();
    return true;
  });
  ShowBlockTotals(screen, volume);
  return screen.Transcript();
}

TEST(PartitionVolumesTest, EveryProdosPartitionListsAsItsVolumeAlone) {
  for (const Media& media : AllMedia()) {
    SCOPED_TRACE(media.what);
    const PartitionMap map = ReadPartitionMap(*media.image);
    ASSERT_EQ(map.layout, media.layout);
    EXPECT_TRUE(map.problems.empty()) << map.problems[0];
    ImageShare share(media.image);
    std::size_t opened = 0;
    for (const Partition& partition : map.partitions) {
      if (!partition.opens) continue;
      SCOPED_TRACE(partition.number);
      EXPECT_FALSE(partition.read_only);
      ASSERT_LT(opened, media.volumes.size());
      const PlacedVolume& placed = media.volumes[opened++];
      EXPECT_EQ(partition.first, placed.first);
      Mounted mounted = MountVolume(
          share.Range(partition.first, partition.blocks, false),
          ImageInfo{"media", DescribePlace(map, partition), {}, {}, false, "", {}});
      ASSERT_NE(mounted.volume, nullptr);
      testing::TestVolume alone = testing::AttachMemory(placed.bytes);
      EXPECT_TRUE(ScanVolume(*mounted.volume, true).notes.empty());
      EXPECT_NE(Listing(alone, false).find("INSIDE"), std::string::npos);
      EXPECT_EQ(Listing(*mounted.volume, false), Listing(alone, false));
      EXPECT_EQ(Listing(*mounted.volume, true), Listing(alone, true));
    }
    EXPECT_EQ(opened, media.volumes.size());
  }
}

// A file written into one partition's volume through its writer, stopped
// (or failing) at the k-th block write; 0: never.
struct WriteRun {
  bool hit = false;
  uint64_t writes = 0;
};

WriteRun WriteIntoPartition(SparseDevice& image, const Partition& partition, uint64_t at,
                            FaultDevice::Fault fault) {
  WriteRun run;
  auto faults = std::make_shared<FaultDevice>(image, at == 0 ? UINT64_MAX : at, fault);
  ImageShare share(faults);
  Mounted mounted = MountVolume(share.Range(partition.first, partition.blocks, false),
                                ImageInfo{"media", "", {}, {}, false, "", {}});
  EXPECT_NE(mounted.volume, nullptr);
  if (!mounted.volume) return run;
  std::unique_ptr<FileSystem> writer = FileSystem::For(*mounted.volume);
  EXPECT_NE(writer, nullptr);
  try {
    NewFile file;
    file.name = "WRITTEN";
    file.file_type = 6;
    const std::vector<uint8_t> data = testing::Pattern(140000, 77);
    writer->CreateFile(kRootBlock, file, data);
    NewDirectory directory;
    directory.name = "NEWDIR";
    writer->CreateDirectory(kRootBlock, directory);
    writer->EndCommand();
  } catch (const FaultDevice::DeviceStopped&) {
  } catch (const VolumeError& error) {
    EXPECT_EQ(error.kind, VolumeError::Kind::kUnwritable);
  }
  run.hit = faults->hit();
  run.writes = faults->block_writes();
  return run;
}

TEST(PartitionVolumesTest, AWriteStoppedAtEveryWriteChangesNothingOutsideItsPartition) {
  for (const Media& media : AllMedia()) {
    SCOPED_TRACE(media.what);
    const PartitionMap map = ReadPartitionMap(*media.image);
    // The second volume: a neighbour on each side where the layout has one.
    const Partition* target = nullptr;
    int seen = 0;
    for (const Partition& partition : map.partitions) {
      if (partition.opens && ++seen == 2) target = &partition;
    }
    ASSERT_NE(target, nullptr);
    const auto outside =
        testing::BlocksOutside(*media.image, target->first, target->blocks);
    uint64_t total = 0;
    {
      SparseDevice whole = *media.image;
      total = WriteIntoPartition(whole, *target, 0, FaultDevice::Fault::kStop).writes;
      EXPECT_EQ(testing::BlocksOutside(whole, target->first, target->blocks), outside);
      testing::TestVolume done =
          testing::AttachMemory(whole.Bytes(target->first, target->volume_blocks));
      testing::EntryIn(done, "WRITTEN");
      testing::EntryIn(done, "NEWDIR");
    }
    ASSERT_GT(total, 10u);
    for (auto fault : {FaultDevice::Fault::kStop, FaultDevice::Fault::kFail,
                       FaultDevice::Fault::kTear}) {
      for (uint64_t k = 1; k <= total; ++k) {
        SCOPED_TRACE(std::to_string(static_cast<int>(fault)) + ": write " +
                     std::to_string(k) + " of " + std::to_string(total));
        SparseDevice image = *media.image;
        ASSERT_TRUE(WriteIntoPartition(image, *target, k, fault).hit);
        ASSERT_EQ(testing::BlocksOutside(image, target->first, target->blocks), outside);
        const uint32_t volume_blocks = target->volume_blocks;
        testing::ExpectNoWorseThanLeaks(image.Bytes(target->first, volume_blocks),
                                        "inside the partition");
        if (HasFailure()) return;
      }
    }
  }
}

TEST(PartitionVolumesTest, AVolumeLargerThanItsPartitionOpensReadOnly) {
  auto image = std::make_shared<SparseDevice>(256 + 400 + 400);
  testing::PutMicroDrive(*image, {{256, 400}, {656, 400}});
  // The first partition's volume claims 800 blocks: half of it would be
  // the neighbour's.
  image->Put(256, testing::VolumeWithFiles(800, "WIDE", 1).data(), 400);
  image->Put(656, testing::VolumeWithFiles(400, "NEXT", 2));
  const auto before = image->stored();
  const PartitionMap map = ReadPartitionMap(*image);
  ASSERT_EQ(map.problems, std::vector<std::string>{*VolumeOverrunNote(1, 800, 400)});
  const Partition& wide = map.partitions[0];
  EXPECT_TRUE(wide.opens);
  EXPECT_TRUE(wide.read_only);
  EXPECT_FALSE(map.partitions[1].read_only);
  ImageShare share(image);
  Mounted mounted = MountVolume(share.Range(wide.first, wide.blocks, wide.read_only),
                                ImageInfo{"card", "", {}, {}, false, "", {}});
  ASSERT_NE(mounted.volume, nullptr);
  EXPECT_TRUE(mounted.volume->image_read_only());
  EXPECT_EQ(FileSystem::For(*mounted.volume), nullptr);
  EXPECT_NE(Listing(*mounted.volume, false).find("README"), std::string::npos);
  EXPECT_EQ(image->stored(), before);
}

TEST(PartitionVolumesTest, MountPartitionsOpensEachOrOneWithItsPlaceAndNotes) {
  auto image = std::make_shared<SparseDevice>(256 + 400 + 400);
  testing::PutMicroDrive(*image, {{256, 400}, {656, 400}});
  image->Put(256, testing::VolumeWithFiles(800, "WIDE", 1).data(), 400);
  image->Put(656, testing::VolumeWithFiles(400, "NEXT", 2));
  const PartitionMap map = ReadPartitionMap(*image);
  const ImageInfo info{
      "card.hdv", "ProDOS-order image", {}, {"a note of the image"}, false, "", {}};
  std::vector<PartitionVolume> all = MountPartitions(image, map, info);
  ASSERT_EQ(all.size(), 2u);
  ASSERT_NE(all[0].volume, nullptr);
  ASSERT_NE(all[1].volume, nullptr);
  EXPECT_EQ(all[0].number, 1);
  EXPECT_EQ(all[0].volume->volume_header().name(), "WIDE");
  EXPECT_EQ(all[0].volume->container(), "ProDOS-order image");
  EXPECT_EQ(all[0].volume->image().partition.place,
            "MicroDrive partition 1 of 2, blocks 256-655");
  EXPECT_EQ(all[0].volume->image().partition.number, 1);
  EXPECT_EQ(all[0].volume->image().partition.first, 256u);
  EXPECT_EQ(all[0].volume->image().partition.blocks, 400u);
  // Read-only for its volume, not for where it lies: a restore may write it.
  EXPECT_FALSE(all[0].volume->image().partition.place_read_only);
  EXPECT_EQ(all[0].volume->image().read_only_reason, kPartitionProblem);
  EXPECT_EQ(all[0].volume->image_path(), "card.hdv");
  EXPECT_TRUE(all[0].volume->image_read_only());
  EXPECT_EQ(all[0].volume->container_notes(),
            std::vector<std::string>{"a note of the image"});
  EXPECT_EQ(all[0].volume->image().partition.problems,
            std::vector<std::string>{*VolumeOverrunNote(1, 800, 400)});
  EXPECT_EQ(all[1].volume->volume_header().name(), "NEXT");
  EXPECT_FALSE(all[1].volume->image_read_only());
  EXPECT_EQ(all[1].volume->image_blocks(), 400u);
  // One alone, by its number; none for a number that does not open.
  std::vector<PartitionVolume> second = MountPartitions(image, map, info, 2);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].number, 2);
  EXPECT_TRUE(MountPartitions(image, map, info, 3).empty());
}

}  // namespace
}  // namespace prodos
