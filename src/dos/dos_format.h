// New DOS 3.3 disks: a blank data disk as DOS's INIT lays it out, its
// tracks 0-2 reserved for DOS (marked used, so DOS can be put there later)
// or holding the DOS of another disk, which makes it boot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/sector_device.h"

namespace prodos {

inline constexpr int kDos33Tracks = 35;
inline constexpr std::size_t kBootTracksSize = 3 * 16 * 256;  // tracks 0-2
inline constexpr int kDefaultDosVolume = 254;

// DOS takes volume numbers 1 to 254.
inline bool IsDosVolumeNumber(int volume) { return volume >= 1 && volume <= 254; }

// A blank DOS 3.3 disk of 35 tracks in DOS order (143,360 bytes): the VTOC
// (volume `volume`, the last track allocated 17 going up, so the first
// file goes to track 18), the catalog on track 17 from sector 15 down to
// 1, tracks 0-2 and 17 marked used. `boot` (may be null): tracks 0-2 in
// DOS order, as BootTracksOf gives them. DosOrderToBlocks gives the same
// disk as 280 ProDOS-order blocks for the other formats.
std::vector<uint8_t> MakeDos33Disk(int volume,
                                   const std::vector<uint8_t>* boot = nullptr);

// Tracks 0-2 of a DOS 3.3 disk (16 sectors a track, a VTOC at track 17
// sector 0) whose track 0 sector 0 is a boot sector; std::nullopt, with
// `why`, for any other disk or one whose tracks cannot all be read.
std::optional<std::vector<uint8_t>> BootTracksOf(SectorDevice& device, std::string& why);

}  // namespace prodos
