// Where a DOS disk's sectors live: 256 bytes each, by track and sector, as
// DOS 3.3 (16 sectors a track) and DOS 3.2 (13) number them. The DOS file
// system reads and writes through this; beneath it, every container is
// still a block device, so the images' write-back and locking serve both
// file systems alike.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/block_device.h"

namespace prodos {

inline constexpr std::size_t kSectorSize = 256;

class SectorDevice {
 public:
  virtual ~SectorDevice() = default;

  virtual int tracks() const = 0;
  virtual int sectors_per_track() const = 0;  // 13 or 16
  virtual bool read_only() const = 0;
  // One sector to or from 256 bytes; false when the device does not hold
  // it or cannot transfer it.
  virtual bool ReadSector(int track, int sector, uint8_t* out) = 0;
  virtual bool WriteSector(int track, int sector, const uint8_t* in) = 0;

  bool Holds(int track, int sector) const {
    return track >= 0 && track < tracks() && sector >= 0 && sector < sectors_per_track();
  }
};

// Which block of a block device, and which half of it, holds DOS sector
// (track, sector). 16 sectors: the ProDOS order every container of a
// 5.25" disk presents (block 8t + i holds sectors (0,14), (13,12), (11,10),
// (9,8), (7,6), (5,4), (3,2), (1,15) for i = 0..7), so a .do, a .po, a
// nibble or a WOZ image reach the same sectors. 13 sectors: the pairs in
// track order that formats/disk13.h presents.
struct SectorPlace {
  uint32_t block = 0;
  int half = 0;  // 0: bytes 0-255 of the block, 1: bytes 256-511
};
SectorPlace PlaceOfSector(int sectors_per_track, int track, int sector);

// The sectors of a block device: 35 tracks of 280 blocks, 40 of 320, ...
// (16 sectors), or a 13-sector disk's 228 blocks. A sector write reads its
// block and writes it whole, the other half as it was. `file_order`: the
// device's blocks are a file of sectors in track order (a DOS-order image
// read as plain blocks), sector (t, s) the half of block (t * 16 + s) / 2
// that (t * 16 + s) % 2 says, as a 13-sector disk's always are.
class BlockSectorDevice : public SectorDevice {
 public:
  BlockSectorDevice(std::shared_ptr<BlockDevice> device, int sectors_per_track,
                    bool file_order = false);

  int tracks() const override { return tracks_; }
  int sectors_per_track() const override { return sectors_per_track_; }
  bool read_only() const override { return device_->read_only(); }
  bool ReadSector(int track, int sector, uint8_t* out) override;
  bool WriteSector(int track, int sector, const uint8_t* in) override;

  const std::shared_ptr<BlockDevice>& device() const { return device_; }
  bool file_order() const { return file_order_; }

 private:
  SectorPlace PlaceOf(int track, int sector) const;

  std::shared_ptr<BlockDevice> device_;
  int sectors_per_track_;
  int tracks_;
  bool file_order_;
};

// Sectors in memory, track by track (DOS order: sector s of track t at
// (t * sectors_per_track + s) * 256): new disks are built here, and tests
// read and write through it.
class MemorySectorDevice : public SectorDevice {
 public:
  MemorySectorDevice(std::vector<uint8_t> bytes, int sectors_per_track,
                     bool read_only = false);

  int tracks() const override { return tracks_; }
  int sectors_per_track() const override { return sectors_per_track_; }
  bool read_only() const override { return read_only_; }
  bool ReadSector(int track, int sector, uint8_t* out) override;
  bool WriteSector(int track, int sector, const uint8_t* in) override;

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint64_t sector_writes() const { return writes_; }

 private:
  std::vector<uint8_t> bytes_;
  int sectors_per_track_;
  int tracks_;
  bool read_only_;
  uint64_t writes_ = 0;
};

// A 16-sector disk's sectors in DOS order as the blocks of its ProDOS
// order, and back (35 tracks: 143,360 bytes either way).
std::vector<uint8_t> DosOrderToBlocks(const std::vector<uint8_t>& dos_order);
std::vector<uint8_t> BlocksToDosOrder(const std::vector<uint8_t>& blocks);

}  // namespace prodos
