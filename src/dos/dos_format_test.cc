#include "dos/dos_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dos/dos_volume.h"
#include "support/dos_disk.h"

namespace prodos {
namespace {

// The blank disk against one the tests lay out byte by byte.
TEST(DosFormat, ABlankDiskIsAsInitLeavesIt) {
  const std::vector<uint8_t> disk = MakeDos33Disk(254);
  ASSERT_EQ(disk.size(), 143'360u);
  EXPECT_EQ(disk, testing::DosDiskBuilder(16, 35, 254).bytes());
  auto volume = MountDos(std::make_shared<MemorySectorDevice>(disk, 16)).volume;
  ASSERT_TRUE(volume);
  EXPECT_FALSE(volume->damaged());
  EXPECT_TRUE(volume->files().empty());
  EXPECT_EQ(volume->free_sectors(), 31u * 16);
  EXPECT_EQ(volume->catalog_sectors().size(), 15u);
  EXPECT_EQ(volume->catalog_sectors().front(), (DosTs{17, 15}));
  EXPECT_EQ(volume->catalog_sectors().back(), (DosTs{17, 1}));
  EXPECT_EQ(MakeDos33Disk(9)[17 * 16 * 256 + 6], 9);
  EXPECT_TRUE(IsDosVolumeNumber(1));
  EXPECT_TRUE(IsDosVolumeNumber(254));
  EXPECT_FALSE(IsDosVolumeNumber(0));
  EXPECT_FALSE(IsDosVolumeNumber(255));
}

TEST(DosFormat, BootTracksFromAnotherDisk) {
  std::vector<uint8_t> source = MakeDos33Disk(254);
  for (std::size_t i = 0; i < kBootTracksSize; ++i)
    source[i] = static_cast<uint8_t>(i * 5 + 1);
  source[0] = 1;  // a boot sector
  MemorySectorDevice device(source, 16);
  std::string why;
  const auto boot = BootTracksOf(device, why);
  ASSERT_TRUE(boot) << why;
  const std::vector<uint8_t> disk = MakeDos33Disk(254, &*boot);
  EXPECT_EQ(0, std::memcmp(disk.data(), source.data(), kBootTracksSize));
  const std::vector<uint8_t> blank_disk = MakeDos33Disk(254);
  EXPECT_EQ(std::vector<uint8_t>(disk.begin() + kBootTracksSize, disk.end()),
            std::vector<uint8_t>(blank_disk.begin() + kBootTracksSize, blank_disk.end()));
  // A data disk has no DOS to give; a disk of another kind is no DOS disk.
  MemorySectorDevice blank(MakeDos33Disk(254), 16);
  EXPECT_FALSE(BootTracksOf(blank, why));
  EXPECT_EQ(why, "its track 0 holds no DOS 3.3 boot sector");
  MemorySectorDevice zeros(std::vector<uint8_t>(143'360), 16);
  EXPECT_FALSE(BootTracksOf(zeros, why));
  EXPECT_EQ(why, "it is no DOS 3.3 disk");
  MemorySectorDevice dos32(testing::DosDiskBuilder(13).bytes(), 13);
  EXPECT_FALSE(BootTracksOf(dos32, why));
}

}  // namespace
}  // namespace prodos
