// The one way every directory is walked: slots stepped by entry_length from
// byte 4 of each block, blocks followed through next_pointer, until the
// header and file_count further active slots have been seen.
//
// Damaged directories end the walk instead of running off: a slot is taken
// only when all its 39 bytes lie in bytes 4 to 510; an entry_length of 0, or
// a next_pointer that is 0 too early, beyond the volume, or already visited,
// ends the walk as damaged.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <optional>

#include "volume/structures.h"

namespace prodos {

class Volume;
struct EntryRef;

// Guards a chain of blocks against loops and blocks outside the volume.
class ChainGuard {
 public:
  explicit ChainGuard(uint16_t total_blocks) : total_blocks_(total_blocks) {}
  // True when the chain may go on to `block`; the block is then marked seen.
  bool Enter(uint16_t block);

 private:
  // Most chains are short (the levels of a path, a directory of a few
  // blocks): their blocks are kept in place, and a mark for every block of
  // the volume is made only for a longer one.
  static constexpr std::size_t kInPlace = 16;
  uint16_t total_blocks_;
  std::array<uint16_t, kInPlace> first_{};
  std::size_t entered_ = 0;
  std::unique_ptr<std::bitset<65536>> seen_;
};

struct Slot {
  uint16_t block;     // the directory block that holds the slot
  uint16_t position;  // byte offset in that block
  int index;          // slot number in its block, from 0
  int count;          // active slots counted so far, this one included
  DirEntry entry;
};

enum class WalkEnd { kComplete, kStopped, kDamaged };

// How far a walk goes: until the header and file_count further active slots
// have been seen (listing, lookup by the typed name), or through every slot
// of every block of the chain (what a write must see, whatever file_count
// says).
enum class WalkScope { kFileCount, kWholeChain };

// Hands every slot of the directory whose key block is `key_block` (free
// ones and the header too) to `visit` in order; `visit` returns true to
// stop the walk. Its header is handed back through `header` when that is
// not null. In the whole-chain scope the walk ends where next_pointer is 0.
WalkEnd WalkDirectoryAt(const Volume& volume, uint16_t key_block,
                        const std::function<bool(const Slot&)>& visit, DirEntry* header,
                        WalkScope scope = WalkScope::kFileCount);

// Every active entry of a directory (the header left out), in the order of
// the chain, with where it stands; `visit` returns true to stop.
WalkEnd ForEachEntry(const Volume& volume, uint16_t key_block,
                     const std::function<bool(const EntryRef&)>& visit,
                     WalkScope scope = WalkScope::kFileCount, DirEntry* header = nullptr);

// The directories of the tree from `key` down, in listing order: each is
// handed to `visit` as the walk comes to it, before the directories it
// holds are looked for, each once however the volume is damaged, 64 levels
// deep at most. A directory whose blocks can't be read is handed over all
// the same (`visit` meets the error when it reads it); the walk goes on
// with the directories found before the error, and the rest of the tree.
// `visit` gets the directory's key block and the names that lead to it
// from `key` ("" for `key` itself, "GAMES/ARCADE" below), and returns false
// to end the walk.
void WalkTree(const Volume& volume, uint16_t key,
              const std::function<bool(uint16_t directory, const std::string& path)>& visit);

// The key block of the directory that holds `block`: prev_pointer followed
// back to 0, or to the volume directory's header block whatever its own
// prev_pointer says. std::nullopt when the chain loops or leaves the volume.
std::optional<uint16_t> FindKeyBlock(const Volume& volume, uint16_t block,
                                     BlockBuffer& key);

// True when a slot starting at `position` lies wholly within bytes 4 to 510.
inline bool SlotFits(std::size_t position) { return position + kEntrySize <= kSlotLimit; }

}  // namespace prodos
