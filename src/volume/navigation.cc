#include "volume/navigation.h"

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

FindResult FindEntry(Volume& volume, const std::string& name, DirEntry& entry) {
  bool header_matches = false;
  DirEntry header;
  bool first = true;
  WalkEnd end = WalkDirectory(volume, [&](const Slot& slot) {
    bool is_header = first;
    first = false;
    if (slot.entry.storage_type() == kFreeSlot || slot.entry.name() != name) return false;
    if (is_header) {
      header_matches = true;
      header = slot.entry;
      return false;
    }
    entry = slot.entry;
    return true;
  });
  if (end == WalkEnd::kStopped) return FindResult::kFound;
  if (end == WalkEnd::kDamaged) return FindResult::kDamaged;
  if (header_matches) {
    entry = header;
    return FindResult::kFound;
  }
  return FindResult::kNotFound;
}

}  // namespace prodos
