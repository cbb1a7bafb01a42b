// Moving about the directory tree and finding entries by name.
#pragma once

#include <string>

#include "volume/structures.h"

namespace prodos {

struct Volume;

enum class NavResult { kDone, kDamaged };

// Makes the parent of the current subdirectory current; nothing happens in
// any other directory. A parent chain that loops or leaves the volume leaves
// the current directory as it was and reports kDamaged.
NavResult GoToParent(Volume& volume);

// Climbs to the root. A current header that is neither a root nor a
// subdirectory header sends us to block 2.
NavResult GoToRoot(Volume& volume);

enum class FindResult { kFound, kNotFound, kDamaged };

// An entry together with where its slot is, so that it can be updated or
// freed in place.
struct EntryRef {
  uint16_t directory = 0;  // key block of the directory that holds it
  uint16_t block = 0;      // the directory block that holds the slot
  uint16_t position = 0;   // the slot's byte offset in that block
  uint8_t number = 0;      // the slot's entry number in its block, from 1
  DirEntry entry;
};

// Looks `name` up among the active slots of the current directory (exact,
// case-sensitive). The directory's own header is compared only when no
// entry has the name, so an entry named like its directory stays reachable.
// kDamaged: the walk was cut short before any entry matched.
FindResult FindEntry(Volume& volume, const std::string& name, DirEntry& entry);
// The same, with the slot of the entry found.
FindResult FindEntryRef(Volume& volume, const std::string& name, EntryRef& ref);

}  // namespace prodos
