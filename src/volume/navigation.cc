#include "volume/navigation.h"

#include <optional>
#include <vector>

#include "host/bounded.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {

std::optional<DirectoryRef> ParentOf(const Volume& volume, const DirectoryRef& directory,
                                     bool& damaged) {
  damaged = false;
  if (directory.header.storage_type() != kSubdirHeader) return std::nullopt;
  BlockBuffer buffer;
  auto key = FindKeyBlock(volume, directory.header.parent_pointer(), buffer);
  if (!key) {
    damaged = true;
    return std::nullopt;
  }
  return DirectoryRef{*key, DirEntry::At(buffer, kFirstSlot)};
}

std::string DirectoryPath(const Volume& volume, uint16_t directory) {
  std::vector<std::string> names;
  ChainGuard levels(volume.total_blocks());
  BlockBuffer key;
  ReadBlock(volume, directory, key);
  DirectoryRef here{directory, DirEntry::At(key, kFirstSlot)};
  for (;;) {
    names.push_back(here.header.name());
    bool damaged = false;
    auto parent = levels.Enter(here.key) ? ParentOf(volume, here, damaged) : std::nullopt;
    if (!parent) break;
    here = *parent;
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + *it;
  return path;
}

NavResult GoToParent(Volume& volume) {
  bool damaged;
  auto parent = ParentOf(volume, {volume.current_block, volume.current_header}, damaged);
  if (damaged) return NavResult::kDamaged;
  if (parent) {
    volume.current_block = parent->key;
    volume.current_header = parent->header;
  }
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

FindResult FindEntryIn(const Volume& volume, uint16_t directory, const std::string& name,
                       EntryRef& ref, DirEntry* header_out, HeaderMatch header_match) {
  bool header_matches = false;
  Slot header;
  bool first = true;
  std::optional<Slot> found;
  WalkEnd end = WalkDirectoryAt(
      volume, directory,
      [&](const Slot& slot) {
        bool is_header = first;
        first = false;
        if (slot.entry.storage_type() == kFreeSlot || slot.entry.name() != name)
          return false;
        if (is_header) {
          header_matches = true;
          header = slot;
          return false;
        }
        found = slot;
        return true;
      },
      header_out);
  if (end == WalkEnd::kDamaged && !found) return FindResult::kDamaged;
  if (!found && header_matches && header_match == HeaderMatch::kAllowed) found = header;
  if (!found) return FindResult::kNotFound;
  ref = EntryRef{directory, found->block, found->position,
                 static_cast<uint8_t>(found->index + 1), found->entry};
  return FindResult::kFound;
}

FindResult FindEntryRef(Volume& volume, const std::string& name, EntryRef& ref) {
  return FindEntryIn(volume, volume.current_block, name, ref, &volume.current_header);
}

PathTarget ResolvePath(Volume& volume, const std::string& path, HeaderMatch header_match) {
  PathTarget target;
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) names.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  DirectoryRef here{volume.current_block, volume.current_header};
  std::size_t first = 0;
  if (!path.empty() && path[0] == '/') {
    BlockBuffer key;
    ReadBlock(volume, volume.root_block, key);
    here = {volume.root_block, DirEntry::At(key, kFirstSlot)};
    if (!names.empty()) {
      if (!SameProdosName(Bounded(names[0], kProdosNameMax), here.header.name())) {
        target.result = PathResult::kVolumeNotFound;
        return target;
      }
      first = 1;
    }
  }
  target.is_directory = true;
  if (names.size() != 1 || path.find('/') != std::string::npos)
    header_match = HeaderMatch::kNever;
  for (std::size_t i = first; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    target.named = false;
    if (names[i] == "..") {
      if (here.key == volume.root_block) {
        target.result = PathResult::kRootLevel;
        return target;
      }
      bool damaged;
      auto parent = ParentOf(volume, here, damaged);
      if (damaged) {
        target.result = PathResult::kDamaged;
        return target;
      }
      if (parent) here = *parent;
      continue;
    }
    EntryRef ref;
    const std::string name = Bounded(names[i], kProdosNameMax);
    DirEntry* refresh =
        here.key == volume.current_block ? &volume.current_header : nullptr;
    switch (FindEntryIn(volume, here.key, name, ref, refresh, header_match)) {
      case FindResult::kDamaged:
        target.result = PathResult::kDamaged;
        return target;
      case FindResult::kNotFound:
        target.result = PathResult::kNotFound;
        target.on_the_way = !last;
        return target;
      case FindResult::kFound:
        break;
    }
    target.named = true;
    target.entry = ref;
    if (ref.entry.storage_type() != kSubdirEntry) {
      if (!last) {
        target.result = PathResult::kNotDirectory;
        target.on_the_way = true;
        return target;
      }
      target.is_directory = false;
      break;
    }
    const uint16_t key = ref.entry.key_pointer();
    if (key < 2 || key >= volume.total_blocks()) {
      target.result = PathResult::kDamaged;  // its key block lies outside the volume
      return target;
    }
    BlockBuffer block;
    ReadBlock(volume, key, block);
    here = {key, DirEntry::At(block, kFirstSlot)};
  }
  target.result = PathResult::kFound;
  if (target.is_directory) target.directory = here;
  return target;
}

FindResult FindEntry(Volume& volume, const std::string& name, DirEntry& entry) {
  EntryRef ref;
  FindResult result = FindEntryRef(volume, name, ref);
  if (result == FindResult::kFound) entry = ref.entry;
  return result;
}

}  // namespace prodos
