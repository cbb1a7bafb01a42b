#include "device/sector_device.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/disk13.h"
#include "formats/gcr_disk.h"
#include "formats/nibble_image.h"
#include "formats/sector_image.h"
#include "formats/track_bits.h"
#include "formats/woz.h"

namespace prodos {
namespace {

// A disk in DOS order whose every sector says where it is.
std::vector<uint8_t> LabelledDisk(int tracks = 35) {
  std::vector<uint8_t> disk(std::size_t(tracks) * 16 * 256);
  for (int t = 0; t < tracks; ++t) {
    for (int s = 0; s < 16; ++s) {
      uint8_t* sector = disk.data() + (std::size_t(t) * 16 + s) * 256;
      for (int i = 0; i < 256; ++i) sector[i] = static_cast<uint8_t>(i);
      sector[0] = static_cast<uint8_t>(t);
      sector[1] = static_cast<uint8_t>(s);
    }
  }
  return disk;
}

class ContainerBlocks : public BlockDevice {
 public:
  explicit ContainerBlocks(std::unique_ptr<DiskContainer> c) : c_(std::move(c)) {}
  uint32_t block_count() const override { return c_->block_count(); }
  bool read_only() const override { return false; }
  bool Read(uint32_t first, uint32_t count, uint8_t* data) override {
    for (uint32_t i = 0; i < count; ++i)
      if (!c_->ReadBlock(first + i, data + 512 * i)) return false;
    return true;
  }
  bool Write(uint32_t first, uint32_t count, const uint8_t* data) override {
    for (uint32_t i = 0; i < count; ++i)
      if (!c_->WriteBlock(first + i, data + 512 * i)) return false;
    return true;
  }
  DiskContainer& container() { return *c_; }

 private:
  std::unique_ptr<DiskContainer> c_;
};

void ExpectLabelled(SectorDevice& device, int tracks) {
  ASSERT_EQ(device.tracks(), tracks);
  ASSERT_EQ(device.sectors_per_track(), 16);
  for (int t = 0; t < tracks; ++t) {
    for (int s = 0; s < 16; ++s) {
      uint8_t out[256];
      ASSERT_TRUE(device.ReadSector(t, s, out));
      ASSERT_EQ(out[0], t);
      ASSERT_EQ(out[1], s) << "track " << t;
    }
  }
}

// The table of formats.md: ProDOS block 8t + i holds these DOS sectors.
TEST(SectorDevice, BlocksHoldTheSectorsTheTableSays) {
  const int table[8][2] = {{0, 14}, {13, 12}, {11, 10}, {9, 8},
                           {7, 6},  {5, 4},   {3, 2},   {1, 15}};
  for (int i = 0; i < 8; ++i) {
    for (int half = 0; half < 2; ++half) {
      const SectorPlace place = PlaceOfSector(16, 3, table[i][half]);
      EXPECT_EQ(place.block, 24u + i);
      EXPECT_EQ(place.half, half);
    }
  }
}

// A .do, a .po, a .nib and a WOZ of one disk reach the same sectors.
TEST(SectorDevice, EveryContainerReachesTheSameSectors) {
  const std::vector<uint8_t> dos_order = LabelledDisk();
  ImageLayout dos;
  dos.order = SectorOrder::kDos;
  BlockSectorDevice from_do(
      std::make_shared<ContainerBlocks>(std::make_unique<SectorImage>(dos_order, dos)),
      16);
  ExpectLabelled(from_do, 35);
  const std::vector<uint8_t> blocks = DosOrderToBlocks(dos_order);
  EXPECT_EQ(BlocksToDosOrder(blocks), dos_order);
  BlockSectorDevice from_po(std::make_shared<ContainerBlocks>(
                                std::make_unique<SectorImage>(blocks, ImageLayout{})),
                            16);
  ExpectLabelled(from_po, 35);
  const std::vector<uint8_t> nib = EncodeNib(blocks);
  BlockSectorDevice from_nib(std::make_shared<ContainerBlocks>(
                                 NibbleImage::Open(nib, 0, nib.size(), false, false)),
                             16);
  ExpectLabelled(from_nib, 35);
  std::string error;
  BlockSectorDevice from_woz(
      std::make_shared<ContainerBlocks>(WozImage::Open(EncodeWoz(blocks), error)), 16);
  ExpectLabelled(from_woz, 35);
}

// On the track, DOS sector s is the physical sector of DOS's interleave
// (Beneath Apple DOS): the address field of physical sector p holds the
// data of DOS sector kSkew^-1(p).
TEST(SectorDevice, NibbleTracksHoldDosSectorsWhereDosPutsThem) {
  const int kDosToPhysical[16] = {0, 13, 11, 9, 7, 5, 3, 1, 14, 12, 10, 8, 6, 4, 2, 15};
  const std::vector<uint8_t> nib = EncodeNib(DosOrderToBlocks(LabelledDisk()));
  const TrackBits track{nib.data() + 5 * kNibTrackSize, kNibTrackSize * 8};
  const TrackScan scan = ScanTrack(track, TrackFormat::k525);
  ASSERT_EQ(scan.sectors.size(), 16u);
  for (const TrackSector& physical : scan.sectors) {
    int dos = -1;
    for (int s = 0; s < 16; ++s) dos = kDosToPhysical[s] == physical.sector ? s : dos;
    EXPECT_EQ(physical.data[0], 5);
    EXPECT_EQ(physical.data[1], dos) << "physical " << int(physical.sector);
  }
}

TEST(SectorDevice, FortyTracksOfDosOrder) {
  const std::vector<uint8_t> dos_order = LabelledDisk(40);
  BlockSectorDevice device(std::make_shared<MemoryDevice>(DosOrderToBlocks(dos_order)),
                           16);
  ExpectLabelled(device, 40);
  uint8_t out[256];
  EXPECT_FALSE(device.ReadSector(40, 0, out));
  EXPECT_FALSE(device.ReadSector(0, 16, out));
}

// A write changes its sector only, the other half of its block as it was.
TEST(SectorDevice, AWriteKeepsTheOtherHalf) {
  auto memory = std::make_shared<MemoryDevice>(DosOrderToBlocks(LabelledDisk()));
  BlockSectorDevice device(memory, 16);
  uint8_t data[256];
  std::memset(data, 0xEE, sizeof data);
  ASSERT_TRUE(device.WriteSector(7, 3, data));
  EXPECT_EQ(memory->block_writes(), 1u);
  std::vector<uint8_t> expected = LabelledDisk();
  std::memset(expected.data() + (7 * 16 + 3) * 256, 0xEE, 256);
  EXPECT_EQ(BlocksToDosOrder(memory->bytes()), expected);
  BlockSectorDevice read_only(
      std::make_shared<MemoryDevice>(DosOrderToBlocks(LabelledDisk()), true), 16);
  EXPECT_FALSE(read_only.WriteSector(7, 3, data));
}

TEST(SectorDevice, ThirteenSectorDisksAsPairs) {
  std::vector<uint8_t> d13(kD13Size);
  for (std::size_t i = 0; i < d13.size(); i += 256) {
    d13[i] = static_cast<uint8_t>(i / 256 / 13);
    d13[i + 1] = static_cast<uint8_t>(i / 256 % 13);
  }
  auto container = std::make_shared<ContainerBlocks>(Disk13Image::FromD13(d13));
  BlockSectorDevice device(container, 13);
  EXPECT_EQ(device.tracks(), 35);
  uint8_t out[256];
  for (int t = 0; t < 35; ++t) {
    for (int s = 0; s < 13; ++s) {
      ASSERT_TRUE(device.ReadSector(t, s, out));
      ASSERT_EQ(out[0], t);
      ASSERT_EQ(out[1], s);
    }
  }
  uint8_t data[256] = {9, 9, 9};
  ASSERT_TRUE(device.WriteSector(34, 12, data));
  ASSERT_TRUE(device.ReadSector(34, 11, out));
  EXPECT_EQ(out[1], 11);
  EXPECT_EQ(0, memcmp(container->container().bytes().data() + kD13Size - 256, data, 256));
}

TEST(SectorDevice, MemorySectors) {
  MemorySectorDevice device(LabelledDisk(), 16);
  ExpectLabelled(device, 35);
  uint8_t data[256] = {1};
  ASSERT_TRUE(device.WriteSector(34, 15, data));
  EXPECT_EQ(device.sector_writes(), 1u);
  EXPECT_EQ(device.bytes()[(34 * 16 + 15) * 256], 1);
  EXPECT_FALSE(device.WriteSector(35, 0, data));
}

}  // namespace
}  // namespace prodos
