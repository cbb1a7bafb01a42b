#include "volume/navigation.h"

#include <optional>

#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {

NavResult GoToParent(Volume& volume) {
  if (volume.current_header.storage_type() != kSubdirHeader) return NavResult::kDone;
  BlockBuffer buffer;
  auto key = FindKeyBlock(volume, volume.current_header.parent_pointer(), buffer);
  if (!key) return NavResult::kDamaged;
  volume.current_block = *key;
  volume.current_header = DirEntry::At(buffer, kFirstSlot);
  return NavResult::kDone;
}

NavResult GoToRoot(Volume& volume) {
  ChainGuard levels(volume.total_blocks());
  while (volume.current_header.storage_type() != kVolumeHeader) {
    if (volume.current_header.storage_type() != kSubdirHeader) {
      EnterDirectory(volume, volume.root_block);
      return NavResult::kDone;
    }
    if (!levels.Enter(volume.current_block)) return NavResult::kDamaged;
    if (GoToParent(volume) == NavResult::kDamaged) return NavResult::kDamaged;
  }
  return NavResult::kDone;
}

FindResult FindEntryRef(Volume& volume, const std::string& name, EntryRef& ref) {
  bool header_matches = false;
  Slot header;
  bool first = true;
  std::optional<Slot> found;
  WalkEnd end = WalkDirectory(volume, [&](const Slot& slot) {
    bool is_header = first;
    first = false;
    if (slot.entry.storage_type() == kFreeSlot || slot.entry.name() != name) return false;
    if (is_header) {
      header_matches = true;
      header = slot;
      return false;
    }
    found = slot;
    return true;
  });
  if (end == WalkEnd::kDamaged && !found) return FindResult::kDamaged;
  if (!found && header_matches) found = header;
  if (!found) return FindResult::kNotFound;
  ref = EntryRef{volume.current_block, found->block, found->position,
                 static_cast<uint8_t>(found->index + 1), found->entry};
  return FindResult::kFound;
}

FindResult FindEntry(Volume& volume, const std::string& name, DirEntry& entry) {
  EntryRef ref;
  FindResult result = FindEntryRef(volume, name, ref);
  if (result == FindResult::kFound) entry = ref.entry;
  return result;
}

}  // namespace prodos
