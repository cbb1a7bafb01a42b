// What the writer says of what it did: the words it shares with the
// display, which reports them.
#pragma once

#include <cstdint>

namespace prodos {

enum class WriteResult {
  kDone,
  kReadOnly,       // the image cannot be written, or the volume is damaged
  kExists,         // the directory holds the name already
  kDirectoryFull,  // the volume directory has no free slot (it never grows)
  kDiskFull,       // not enough free blocks for all of it: nothing was written
  kDamaged,        // the directory or the entry is not what it must be
  kNotEmpty,       // a subdirectory that still holds entries
  kLocked,         // destroy (for freeing) or rename (for moving) is not enabled
  kIntoItself,     // a directory moved into itself or below it
  kChanged,        // a fork's source did not hold what it said: nothing was written
  kTooBig,         // a fork larger than a ProDOS file can be
};

// What a repair changed.
struct Repair {
  uint32_t freed = 0;
  uint32_t marked_used = 0;
  uint32_t counts_set = 0;
  uint32_t sizes_set = 0;
  uint32_t links_set = 0;      // prev pointers, parent links, header names
  uint32_t names_removed = 0;  // second names left by a move cut short
  uint32_t recovered = 0;      // entries put back under LOST.FOUND
  uint32_t relinked = 0;       // runs of directory blocks linked back into their chains
  uint32_t left_out = 0;       // pointers and entries a lost structure came back without
  uint32_t lost_left = 0;      // lost structures left where they are: no LOST.FOUND
  uint32_t lost_no_room = 0;  // lost structures left where they are: LOST.FOUND took none
  // What the scan after the repair found: the volume as it is now.
  bool was_damaged = false;
  bool damaged = false;
};

}  // namespace prodos
