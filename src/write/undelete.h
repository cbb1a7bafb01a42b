// Deleted entries and what it takes to bring one back. ProDOS leaves a
// destroyed entry's slot with its storage and name length byte 0 and the
// rest as it was; its blocks stay as they were until they are given to
// another file (the index blocks' pointers with their bytes exchanged).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "volume/navigation.h"
#include "volume/structures.h"

namespace prodos {

class Volume;

// A slot of a directory that once held an entry.
struct DeletedSlot {
  EntryRef ref;      // where it lies; ref.entry holds its bytes as they are
  std::string name;  // the name its bytes still spell (upper case), or ""
};

// The deleted slots of a directory whose bytes still spell a name, in the
// order they stand.
std::vector<DeletedSlot> DeletedSlotsOf(const Volume& volume, uint16_t directory);

// What bringing a deleted entry back takes, or why it can't be done.
struct Revival {
  DirEntry entry;                // storage kind and name length restored
  std::vector<uint16_t> blocks;  // every block it owns
  // Blocks to write back first: index blocks with their pointers' bytes
  // put back in place, a directory's header marked again.
  std::vector<std::pair<uint16_t, BlockBuffer>> rewrites;
  std::string why;  // not empty: it can't be brought back, and why
};

// The storage kind from the key block and EOF (a directory for type DIR,
// an extended file for a key block of two mini-entries, otherwise the
// seedling, sapling or tree the EOF and block count fit), every block of
// it in the volume, free in the bitmap, claimed once, and as many as the
// entry's blocks_used.
Revival PlanRevival(const Volume& volume, const DeletedSlot& slot);

}  // namespace prodos
