// What a command that adds many entries to one directory needs to know of
// it, from one walk: the names it holds and where its free slots are, kept
// up to date as entries are added, so that each new entry costs the same
// however large the directory.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>

#include "volume/navigation.h"
#include "volume/structures.h"

namespace prodos {

struct Volume;

struct FreeSlot {
  uint16_t block;
  uint16_t position;
  uint8_t number;  // the entry's number in its block, from 1
};

class DirectoryIndex {
 public:
  // One walk over every slot of the directory's chain; std::nullopt when
  // the chain is damaged.
  static std::optional<DirectoryIndex> Build(const Volume& volume, uint16_t directory);

  uint16_t last_block() const { return last_block_; }
  // Whether an active entry (not the header) has the name, in any case.
  bool Holds(const std::string& name) const;
  // The first free slot in the chain's order.
  const FreeSlot* FirstFree() const { return free_.empty() ? nullptr : &free_.front(); }

  // The first free slot now holds an entry of that name.
  void TookFirstFree(const std::string& name);
  // The directory grew by `block`, whose first slot holds an entry of that
  // name; its other slots are free.
  void Grew(uint16_t block, const std::string& name);

  // A subdirectory's entry in its parent, once found: where it is does not
  // change while the index lives.
  std::optional<EntryRef> parent_entry;

 private:
  static std::string Key(const std::string& name);
  uint16_t last_block_ = 0;
  std::unordered_set<std::string> names_;
  std::deque<FreeSlot> free_;
};

}  // namespace prodos
