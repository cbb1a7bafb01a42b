#include "dos/dos_format.h"

#include <cstring>

#include "dos/dos_layout.h"
#include "formats/byte_fields.h"

namespace prodos {
namespace {

constexpr int kSectors = 16;
constexpr uint8_t kFirstCatalogSector = 15;

uint8_t* SectorAt(std::vector<uint8_t>& disk, int track, int sector) {
  return disk.data() + std::size_t{kSectorSize} * (track * kSectors + sector);
}

void LayVtoc(DosSector& vtoc, int volume) {
  vtoc[0] = 4;  // as DOS 3.3's INIT leaves it
  vtoc[kVtocCatalogTrack] = kVtocTrack;
  vtoc[kVtocCatalogTrack + 1] = kFirstCatalogSector;
  vtoc[kVtocRelease] = 3;
  vtoc[kVtocVolume] = static_cast<uint8_t>(volume);
  vtoc[kVtocPairsPerList] = kPairsPerList;
  vtoc[kVtocLastTrack] = kVtocTrack;
  vtoc[kVtocDirection] = 1;
  vtoc[kVtocTracks] = kDos33Tracks;
  vtoc[kVtocSectors] = kSectors;
  PutLe16(vtoc.data() + kVtocBytesPerSector, 256);
  for (int t = 0; t < kDos33Tracks; ++t) {
    const bool reserved = t <= 2 || t == kVtocTrack;
    for (int s = 0; s < kSectors; ++s) SetVtocSectorFree(vtoc, kSectors, t, s, !reserved);
  }
}

}  // namespace

std::vector<uint8_t> MakeDos33Disk(int volume, const std::vector<uint8_t>* boot) {
  std::vector<uint8_t> disk(std::size_t{kSectorSize} * kSectors * kDos33Tracks, 0);
  if (boot != nullptr && boot->size() == kBootTracksSize)
    std::memcpy(disk.data(), boot->data(), kBootTracksSize);
  DosSector vtoc{};
  LayVtoc(vtoc, volume);
  std::memcpy(SectorAt(disk, kVtocTrack, 0), vtoc.data(), kSectorSize);
  for (int s = kFirstCatalogSector; s >= 1; --s) {
    uint8_t* catalog = SectorAt(disk, kVtocTrack, s);
    if (s > 1) PutPair(catalog + kCatalogNext, {kVtocTrack, static_cast<uint8_t>(s - 1)});
  }
  return disk;
}

std::optional<std::vector<uint8_t>> BootTracksOf(SectorDevice& device, std::string& why) {
  DosSector vtoc;
  if (device.sectors_per_track() != kSectors || device.tracks() <= kVtocTrack ||
      !device.ReadSector(kVtocTrack, 0, vtoc.data()) ||
      !LooksLikeVtoc(vtoc, kSectors, nullptr)) {
    why = "it is no DOS 3.3 disk";
    return std::nullopt;
  }
  std::vector<uint8_t> tracks(kBootTracksSize);
  for (int t = 0; t < 3; ++t) {
    for (int s = 0; s < kSectors; ++s) {
      if (!device.ReadSector(t, s, tracks.data() + kSectorSize * (t * kSectors + s))) {
        why = "its track " + std::to_string(t) + " sector " + std::to_string(s) +
              " cannot be read";
        return std::nullopt;
      }
    }
  }
  // The boot ROM loads track 0 sector 0, whose first byte says how many
  // sectors it takes: 1 for DOS 3.3.
  if (tracks[0] != 1) {
    why = "its track 0 holds no DOS 3.3 boot sector";
    return std::nullopt;
  }
  return tracks;
}

}  // namespace prodos
