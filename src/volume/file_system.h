// The one layer that changes ProDOS structures: creating, updating and
// freeing entries, with their blocks, and rewriting the bitmap.
//
// Write order: at every moment the image on disk has no block claimed twice
// and no block in use that the bitmap marks free. Every block a new file
// gets is marked used in the bitmap on disk before anything points at it;
// an entry is removed before its blocks are freed. The entry's slot and the
// directory's file_count are written together when the slot lies in the
// directory's key block; otherwise they are two writes, ordered so that a
// stop between them leaves file_count one below the active entries (the
// entry's blocks are owned and marked used all the same).
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>

#include "volume/navigation.h"
#include "volume/structures.h"

namespace prodos {

struct Volume;
struct VolumeScan;

enum class WriteResult {
  kDone,
  kReadOnly,       // the image cannot be written, or the volume is damaged
  kExists,         // the directory holds the name already
  kDirectoryFull,  // the volume directory has no free slot (it never grows)
  kDiskFull,       // not enough free blocks for all of it: nothing was written
  kDamaged,        // the directory or the entry is not what it must be
  kNotEmpty,       // a subdirectory that still holds entries
};

// What a new file's entry holds besides its blocks.
struct NewFile {
  std::string name;  // at most 15 characters
  uint8_t file_type = 0;
  uint16_t aux_type = 0;
  uint8_t access = 0xC3;
  uint32_t created = 0;  // date word low, time word high
  uint32_t modified = 0;
};

// A new seedling, sapling or tree file of `data` in the directory whose key
// block is `directory`. Names are compared in any case; the directory's own
// name is no clash. A full subdirectory grows by a block, and its entry in
// the parent follows. Nothing is written unless all of it fits.
WriteResult CreateFile(Volume& volume, uint16_t directory, const NewFile& file,
                       std::span<const uint8_t> data, EntryRef* made = nullptr);

// Writes `entry` over the slot of `ref`, which must still hold the entry
// that `ref` names (same storage type and key block).
WriteResult UpdateEntry(Volume& volume, const EntryRef& ref, const DirEntry& entry);

// Frees the entry of `ref` (storage type and name length become 0, the
// name stays, as ProDOS leaves it) and then every block it owned: a file's
// data and index blocks, an extended file's key block and both forks, an
// empty subdirectory's blocks.
WriteResult FreeEntry(Volume& volume, const EntryRef& ref);

// Rewrites the bitmap from what a scan found owned: owned blocks (and 0 and
// 1) used, every other block of the volume free; bits past total_blocks
// stay. Sets each directory's file_count that the scan found wrong.
// Returns how many blocks changed from used to free and from free to used.
struct BitmapRepair {
  uint32_t freed = 0;
  uint32_t marked_used = 0;
  uint32_t counts_set = 0;
};
BitmapRepair RepairVolume(Volume& volume, const VolumeScan& scan);

}  // namespace prodos
