// What the scan of a DOS volume finds wrong with it: every problem named
// on one line. Any of them opens the volume read-only (its writer then
// only repairs); sectors marked used that nothing names are counted
// apart, as they harm nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_layout.h"

namespace prodos {

struct DosProblem {
  enum class Kind {
    kVtoc,               // a VTOC field that does not fit the disk
    kCatalogLoop,        // the catalog chain comes back to a sector of its own
    kCatalogOffDisk,     // ... or leads off the disk
    kCatalogUnreadable,  // ... or to a sector that cannot be read
    kListLoop,           // a file's T/S list chain loops
    kListOffDisk,        // ... or leads off the disk
    kListUnreadable,     // ... or to a sector that cannot be read
    kDataOffDisk,        // a T/S list names a data sector off the disk
    kClaimedTwice,       // a sector two structures claim
    kUsedButFree,        // sectors in use that the VTOC's bitmap marks free
    kCountWrong,         // an entry's sector count that its T/S lists do not give
    kHeaderPastSectors,  // an A, I or B file whose length is more than its sectors hold
  };
  Kind kind;
  std::string text;  // one line, console-safe: "HELLO: its T/S list loops at T18 S15"
};

// Who claims a sector, in DosScan::owner.
inline constexpr int kOwnerNone = -1;
inline constexpr int kOwnerVtoc = -2;
inline constexpr int kOwnerCatalog = -3;

struct DosScan {
  std::vector<DosProblem> problems;
  // Sectors the bitmap marks used that no file, the VTOC or the catalog
  // names, outside DOS's own tracks 0-2 and the catalog track.
  std::vector<DosTs> leaked;
  // For each sector (track * sectors a track + sector): the index in
  // DosVolume::files() of the file that claims it first, or one of the
  // owners above.
  std::vector<int> owner;
  bool damaged() const { return !problems.empty(); }
  bool Has(DosProblem::Kind kind) const;
};

class DosVolume;
// The file problems, the claims and the leaks, added to what loading the
// catalog found.
void ScanDosFiles(const DosVolume& volume, DosScan& scan);

}  // namespace prodos
