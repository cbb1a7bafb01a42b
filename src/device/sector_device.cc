#include "device/sector_device.h"

#include <algorithm>
#include <cstring>

#include "formats/disk13.h"
#include "formats/sector_layout.h"

namespace prodos {
namespace {

// The half of a track's block i that holds each DOS sector, from the
// mapping the DOS-order images use.
struct HalfOfTrack {
  int block_in_track[16];
  int half[16];
};

HalfOfTrack MakeHalves() {
  HalfOfTrack h{};
  for (int i = 0; i < 8; ++i) {
    const auto sectors = DosSectorsOfBlock(i);
    for (int half = 0; half < 2; ++half) {
      h.block_in_track[sectors[half]] = i;
      h.half[sectors[half]] = half;
    }
  }
  return h;
}

constexpr int kMaxTracks = 50;  // the most a VTOC can describe

}  // namespace

SectorPlace PlaceOfSector(int sectors_per_track, int track, int sector) {
  if (sectors_per_track == kSectors13) {
    const HalfBlock place = PlaceOfSector13(track, sector);
    return {place.block, place.half};
  }
  static const HalfOfTrack halves = MakeHalves();
  return {static_cast<uint32_t>(track * 8 + halves.block_in_track[sector & 15]),
          halves.half[sector & 15]};
}

BlockSectorDevice::BlockSectorDevice(std::shared_ptr<BlockDevice> device,
                                     int sectors_per_track, bool file_order)
    : device_(std::move(device)),
      sectors_per_track_(sectors_per_track),
      file_order_(file_order) {
  const uint32_t blocks = device_->block_count();
  if (sectors_per_track_ == kSectors13) {
    tracks_ = blocks >= kBlocks13 ? kTracks13 : 0;
  } else {
    sectors_per_track_ = 16;
    tracks_ = static_cast<int>(std::min<uint32_t>(blocks / 8, kMaxTracks));
  }
}

SectorPlace BlockSectorDevice::PlaceOf(int track, int sector) const {
  if (!file_order_) return PlaceOfSector(sectors_per_track_, track, sector);
  const int index = track * sectors_per_track_ + sector;
  return {static_cast<uint32_t>(index / 2), index % 2};
}

bool BlockSectorDevice::ReadSector(int track, int sector, uint8_t* out) {
  if (!Holds(track, sector)) return false;
  const SectorPlace place = PlaceOf(track, sector);
  uint8_t block[512];
  if (!device_->Read(place.block, 1, block)) return false;
  std::memcpy(out, block + 256 * place.half, kSectorSize);
  return true;
}

bool BlockSectorDevice::WriteSector(int track, int sector, const uint8_t* in) {
  if (!Holds(track, sector) || device_->read_only()) return false;
  const SectorPlace place = PlaceOf(track, sector);
  uint8_t block[512];
  if (!device_->Read(place.block, 1, block)) return false;
  std::memcpy(block + 256 * place.half, in, kSectorSize);
  return device_->Write(place.block, 1, block);
}

MemorySectorDevice::MemorySectorDevice(std::vector<uint8_t> bytes, int sectors_per_track,
                                       bool read_only)
    : bytes_(std::move(bytes)),
      sectors_per_track_(sectors_per_track),
      tracks_(static_cast<int>(
          std::min<std::size_t>(bytes_.size() / (kSectorSize * sectors_per_track), 255))),
      read_only_(read_only) {}

bool MemorySectorDevice::ReadSector(int track, int sector, uint8_t* out) {
  if (!Holds(track, sector)) return false;
  std::memcpy(
      out,
      bytes_.data() + (std::size_t{kSectorSize} * (track * sectors_per_track_ + sector)),
      kSectorSize);
  return true;
}

bool MemorySectorDevice::WriteSector(int track, int sector, const uint8_t* in) {
  if (!Holds(track, sector) || read_only_) return false;
  std::memcpy(
      bytes_.data() + (std::size_t{kSectorSize} * (track * sectors_per_track_ + sector)),
      in, kSectorSize);
  ++writes_;
  return true;
}

std::vector<uint8_t> DosOrderToBlocks(const std::vector<uint8_t>& dos_order) {
  std::vector<uint8_t> blocks(dos_order.size() / 4096 * 4096, 0);
  const int tracks = static_cast<int>(blocks.size() / 4096);
  for (int t = 0; t < tracks; ++t) {
    for (int s = 0; s < 16; ++s) {
      const SectorPlace place = PlaceOfSector(16, t, s);
      std::memcpy(blocks.data() + std::size_t{place.block} * 512 + 256 * place.half,
                  dos_order.data() + std::size_t{kSectorSize} * (t * 16 + s),
                  kSectorSize);
    }
  }
  return blocks;
}

std::vector<uint8_t> BlocksToDosOrder(const std::vector<uint8_t>& blocks) {
  std::vector<uint8_t> dos_order(blocks.size() / 4096 * 4096, 0);
  const int tracks = static_cast<int>(dos_order.size() / 4096);
  for (int t = 0; t < tracks; ++t) {
    for (int s = 0; s < 16; ++s) {
      const SectorPlace place = PlaceOfSector(16, t, s);
      std::memcpy(dos_order.data() + std::size_t{kSectorSize} * (t * 16 + s),
                  blocks.data() + std::size_t{place.block} * 512 + 256 * place.half,
                  kSectorSize);
    }
  }
  return dos_order;
}

}  // namespace prodos
