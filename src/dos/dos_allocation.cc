#include "dos/dos_allocation.h"

#include "dos/dos_scan.h"

namespace prodos {

DosAllocator::DosAllocator(DosSector& vtoc, int tracks, int sectors_per_track,
                           const std::vector<int>& owner)
    : vtoc_(vtoc),
      tracks_(tracks),
      sectors_per_track_(sectors_per_track),
      owner_(owner) {}

bool DosAllocator::Allowed(int track, int sector) const {
  if (track <= 0 || track == kVtocTrack || track >= tracks_) return false;
  const std::size_t index = std::size_t(track) * sectors_per_track_ + sector;
  if (index < owner_.size() && owner_[index] != kOwnerNone) return false;
  return VtocSectorFree(vtoc_, sectors_per_track_, track, sector);
}

bool DosAllocator::TrackHasFree(int track) const {
  for (int s = 0; s < sectors_per_track_; ++s) {
    if (Allowed(track, s)) return true;
  }
  return false;
}

uint32_t DosAllocator::Available() const {
  uint32_t count = 0;
  for (int t = 0; t < tracks_; ++t) {
    for (int s = 0; s < sectors_per_track_; ++s) count += Allowed(t, s) ? 1 : 0;
  }
  return count;
}

int DosAllocator::NextTrack() {
  int track = vtoc_[kVtocLastTrack];
  int direction = vtoc_[kVtocDirection] == 0xFF ? -1 : 1;
  if (track <= 0 || track >= tracks_) track = kVtocTrack;
  // Two sweeps of the disk at most: each track is looked at in both
  // directions before the disk counts as full.
  for (int step = 0; step < 2 * tracks_ + 2; ++step) {
    track += direction;
    if (track <= 0) {
      direction = 1;
      track = kVtocTrack + 1;
    } else if (track >= tracks_) {
      direction = -1;
      track = kVtocTrack - 1;
    }
    if (track == kVtocTrack || !TrackHasFree(track)) continue;
    vtoc_[kVtocLastTrack] = static_cast<uint8_t>(track);
    vtoc_[kVtocDirection] = direction < 0 ? 0xFF : 0x01;
    return track;
  }
  return -1;
}

std::optional<std::vector<DosTs>> DosAllocator::Take(uint32_t count) {
  if (Available() < count) return std::nullopt;
  std::vector<DosTs> taken;
  int track = -1;
  while (taken.size() < count) {
    if (track < 0 || !TrackHasFree(track)) track = NextTrack();
    if (track < 0) return std::nullopt;  // not after Available(); kept safe
    for (int s = sectors_per_track_ - 1; s >= 0 && taken.size() < count; --s) {
      if (!Allowed(track, s)) continue;
      SetVtocSectorFree(vtoc_, sectors_per_track_, track, s, false);
      taken.push_back({static_cast<uint8_t>(track), static_cast<uint8_t>(s)});
    }
  }
  return taken;
}

}  // namespace prodos
