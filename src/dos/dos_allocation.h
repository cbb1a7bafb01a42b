// Where a new DOS file's sectors go, as DOS 3.3 and 3.2 choose them: each
// file starts on the next track, from the VTOC's last track allocated in
// its direction (from track 18 up on a new disk; past the last track the
// search turns to go down from 16, below track 1 up from 18 again), and
// takes a track's free sectors from the highest down before it moves on.
// Track 0 and the catalog track are never handed out, nor any sector the
// scan found claimed, whatever the bitmap says.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dos/dos_layout.h"

namespace prodos {

class DosAllocator {
 public:
  // Marks go into `vtoc` (in memory) with the last track and direction;
  // `owner` is the scan's (DosScan::owner).
  DosAllocator(DosSector& vtoc, int tracks, int sectors_per_track,
               const std::vector<int>& owner);

  // Sectors that may be handed out.
  uint32_t Available() const;
  // `count` sectors for one file, in the order it takes them; std::nullopt
  // (nothing marked) when the disk has fewer.
  std::optional<std::vector<DosTs>> Take(uint32_t count);

 private:
  bool Allowed(int track, int sector) const;
  bool TrackHasFree(int track) const;
  // The next track with a sector to give, from the VTOC's last one on;
  // -1 when there is none.
  int NextTrack();

  DosSector& vtoc_;
  int tracks_;
  int sectors_per_track_;
  const std::vector<int>& owner_;
};

}  // namespace prodos
