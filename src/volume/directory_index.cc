#include "volume/directory_index.h"

#include <utility>

#include "host/words.h"
#include "volume/walk.h"

namespace prodos {

std::string DirectoryIndex::Key(const std::string& name) { return UpperText(name); }

std::optional<DirectoryIndex> DirectoryIndex::Build(const Volume& volume,
                                                    uint16_t directory) {
  DirectoryIndex index;
  bool first = true;
  const WalkEnd end = WalkDirectoryAt(
      volume, directory,
      [&](const Slot& slot) {
        index.last_block_ = slot.block;
        if (std::exchange(first, false)) return false;  // the header
        if (slot.entry.storage_type() == kFreeSlot) {
          index.free_.push_back(
              {slot.block, slot.position, static_cast<uint8_t>(slot.index + 1)});
        } else {
          index.names_.insert(Key(slot.entry.name()));
        }
        return false;
      },
      nullptr, WalkScope::kWholeChain);
  if (end == WalkEnd::kDamaged) return std::nullopt;
  return index;
}

bool DirectoryIndex::Holds(const std::string& name) const {
  return names_.count(Key(name)) > 0;
}

void DirectoryIndex::TookFirstFree(const std::string& name) {
  if (!free_.empty()) free_.pop_front();
  names_.insert(Key(name));
}

void DirectoryIndex::Grew(uint16_t block, const std::string& name) {
  last_block_ = block;
  for (uint8_t number = 2; number <= 13; ++number) {
    free_.push_back(
        {block, static_cast<uint16_t>(kFirstSlot + (number - 1) * kEntrySize), number});
  }
  names_.insert(Key(name));
}

}  // namespace prodos
