// The one layer that changes ProDOS structures: creating, updating and
// freeing entries, with their blocks, and rewriting the bitmap.
//
// Write order: at every moment the image on disk has no block claimed twice
// and no block in use that the bitmap marks free. A new file's data and
// index blocks are written while nothing points at them, then the bitmap
// marks them used on disk, then the entry points at them;
// an entry is removed before its blocks are freed. The entry's slot and the
// directory's file_count are written together when the slot lies in the
// directory's key block; otherwise they are two writes, ordered so that a
// stop between them leaves file_count one below the active entries (the
// entry's blocks are owned and marked used all the same).
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "volume/fork.h"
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
  kLocked,         // destroy (for freeing) or rename (for moving) is not enabled
  kIntoItself,     // a directory moved into itself or below it
  kChanged,        // a fork's source did not hold what it said: nothing was written
};

// What a new file's entry holds besides its blocks.
struct NewFile {
  std::string name;  // at most 15 characters
  uint8_t file_type = 0;
  uint16_t aux_type = 0;
  uint8_t access = 0xC3;
  uint32_t created = 0;  // date word low, time word high
  uint32_t modified = 0;
  uint16_t case_bits = 0;  // GS/OS lower-case letters of the name, or 0
  // With a resource fork the file is an extended file (storage type 5):
  // its bytes, or where they come from.
  std::optional<std::span<const uint8_t>> resource;
  ForkSource* resource_source = nullptr;
};

// A new seedling, sapling or tree file of `data` in the directory whose key
// block is `directory`, or an extended file with both forks. Names are compared in any
// case; the directory's own name is no clash. A full subdirectory grows by a block, and
// its entry in the parent follows. Nothing is written unless all of it fits.
WriteResult CreateFile(Volume& volume, uint16_t directory, const NewFile& file,
                       std::span<const uint8_t> data, EntryRef* made = nullptr);
// The same with the data fork's bytes (and the resource fork's, in
// `file.resource_source`) from a source: its data is written into free
// blocks first, before the bitmap marks them used, and a source that turns
// out not to hold what it said (kChanged) leaves the volume as it was.
WriteResult CreateFile(Volume& volume, uint16_t directory, const NewFile& file,
                       ForkSource& data, EntryRef* made = nullptr);

// A new, empty subdirectory `name` in `directory`: one key block with its
// header (entries_per_block 13, entry_length 39, the parent links, the
// bytes ProDOS writes at +$10), an entry of type DIR with blocks_used 1 and
// EOF 512. `stamp` is its creation and modification date.
WriteResult CreateDirectory(Volume& volume, uint16_t directory, const std::string& name,
                            uint32_t stamp, EntryRef* made = nullptr);

// Gives the entry of `ref` the name `new_name` in the directory whose key
// block is `to`: its own (a rename in place) or another one of the volume
// (a move: the entry moves, the blocks stay, both file counts follow, a
// moved subdirectory's parent links too). A subdirectory's own header name
// follows its entry's. The rename bit must be set; a name the target holds
// already (but the entry's own) is kExists.
WriteResult MoveEntry(Volume& volume, const EntryRef& ref, uint16_t to,
                      const std::string& new_name);

// The volume directory header's name.
WriteResult RenameVolume(Volume& volume, const std::string& name);

// The entry of a subdirectory in its parent, where its header's parent
// links say; std::nullopt for the root or when the links do not lead back.
std::optional<EntryRef> DirectoryEntryOf(const Volume& volume, uint16_t directory);

// Writes `entry` over the slot of `ref`, which must still hold the entry
// that `ref` names (same storage type and key block).
WriteResult UpdateEntry(Volume& volume, const EntryRef& ref, const DirEntry& entry);

// Frees the entry of `ref` (storage type and name length become 0, the
// name stays, as ProDOS leaves it) and then every block it owned: a file's
// data and index blocks, an extended file's key block and both forks, an
// empty subdirectory's blocks. The destroy bit must be set.
WriteResult FreeEntry(Volume& volume, const EntryRef& ref);

// Rewrites the bitmap from what a scan found owned: owned blocks (and 0 and
// 1) used, every other block of the volume free; bits past total_blocks
// stay. Sets each directory's file_count that the scan found wrong.
// Returns how many blocks changed from used to free and from free to used.
struct BitmapRepair {
  uint32_t freed = 0;
  uint32_t marked_used = 0;
  uint32_t counts_set = 0;
  uint32_t sizes_set = 0;
};
BitmapRepair RepairVolume(Volume& volume, const VolumeScan& scan);

}  // namespace prodos
