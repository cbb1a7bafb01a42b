#include "volume/navigation.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "host/bounded.h"
#include "volume/prodos_names.h"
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

DirectoryRef DirectoryAt(const Volume& volume, uint16_t key) {
  BlockBuffer block;
  volume.ReadKept(key, block);
  return DirectoryRef{key, DirEntry::At(block, kFirstSlot)};
}

// A link that does not lead back to the directory is damage, not a guess.
std::optional<EntryRef> DirectoryEntryOf(const Volume& volume, uint16_t directory) {
  if (directory < 2 || directory >= volume.total_blocks()) return std::nullopt;
  const DirEntry header = DirectoryAt(volume, directory).header;
  if (header.storage_type() != kSubdirHeader) return std::nullopt;
  const uint16_t block = header.parent_pointer();
  const unsigned number = header.parent_entry_number();
  if (block < 2 || block >= volume.total_blocks() || number < 1) return std::nullopt;
  const std::size_t position = kFirstSlot + (number - 1) * kEntrySize;
  if (!SlotFits(position)) return std::nullopt;
  BlockBuffer buffer;
  volume.ReadKept(block, buffer);
  const DirEntry entry = DirEntry::At(buffer, position);
  if (entry.storage_type() != kSubdirEntry || entry.key_pointer() != directory)
    return std::nullopt;
  BlockBuffer key;
  auto parent_key = FindKeyBlock(volume, block, key);
  if (!parent_key) return std::nullopt;
  return EntryRef{*parent_key, block, static_cast<uint16_t>(position),
                  static_cast<uint8_t>(number), entry};
}

std::string DirectoryPath(const Volume& volume, uint16_t directory) {
  std::vector<std::string> names;
  ChainGuard levels(volume.total_blocks());
  DirectoryRef here = DirectoryAt(volume, directory);
  for (;;) {
    // The name as the entry that leads here has it, lower-case letters and
    // all; the header's own where no entry leads back.
    std::string name = here.header.name();
    if (here.header.storage_type() == kVolumeHeader) {
      name = MixedCaseName(name, CaseBits(here.header));
    } else if (auto entry = DirectoryEntryOf(volume, here.key)) {
      name = MixedCaseName(entry->entry.name(), CaseBits(entry->entry));
    }
    names.push_back(name);
    bool damaged = false;
    auto parent = levels.Enter(here.key) ? ParentOf(volume, here, damaged) : std::nullopt;
    if (!parent) break;
    here = *parent;
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + *it;
  return path;
}

std::string EntryPath(const Volume& volume, const EntryRef& ref) {
  return DirectoryPath(volume, ref.directory) + "/" +
         MixedCaseName(ref.entry.name(), CaseBits(ref.entry));
}

FindResult FindEntryIn(const Volume& volume, uint16_t directory, const std::string& name,
                       EntryRef& ref, DirEntry* header_out, HeaderMatch header_match) {
  if (const DirectoryIndex* index = volume.IndexOf(directory)) {
    // A volume found sound at open: its index sees what a walk would.
    const DirEntry header = DirectoryAt(volume, directory).header;
    if (header_out != nullptr) *header_out = header;
    if (auto at = index->Find(name)) {
      BlockBuffer block;
      volume.ReadKept(at->block, block);
      ref = EntryRef{directory, at->block, at->position, at->number,
                     DirEntry::At(block, at->position)};
      return FindResult::kFound;
    }
    if (header_match == HeaderMatch::kAllowed && header.name() == name) {
      ref = EntryRef{directory, directory, kFirstSlot, 1, header};
      return FindResult::kFound;
    }
    return FindResult::kNotFound;
  }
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

namespace {

// The names between a path's "/"s; empty ones ("A//B") left out.
std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) names.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return names;
}

// "..": false, with the result, when the path ends here.
bool StepToParent(const Volume& volume, DirectoryRef& here, PathTarget& target) {
  if (here.key == kRootBlock) {
    target.result = PathResult::kRootLevel;
    return false;
  }
  bool damaged;
  auto parent = ParentOf(volume, here, damaged);
  if (damaged) {
    target.result = PathResult::kDamaged;
    return false;
  }
  if (parent) here = *parent;
  return true;
}

// A name of the directory `here`: into it when it is a subdirectory; a file
// only as the last name. False, with the result, when the path ends here.
bool StepToEntry(const Volume& volume, DirectoryRef& here, const std::string& typed,
                 bool last, HeaderMatch header_match, PathTarget& target) {
  EntryRef ref;
  const std::string name = Bounded(typed, kProdosNameMax);
  switch (FindEntryIn(volume, here.key, name, ref, nullptr, header_match)) {
    case FindResult::kDamaged:
      target.result = PathResult::kDamaged;
      return false;
    case FindResult::kNotFound:
      target.result = PathResult::kNotFound;
      target.on_the_way = !last;
      return false;
    case FindResult::kFound:
      break;
  }
  target.named = true;
  target.entry = ref;
  if (ref.entry.storage_type() != kSubdirEntry) {
    if (!last) {
      target.result = PathResult::kNotDirectory;
      target.on_the_way = true;
      return false;
    }
    target.is_directory = false;
    return true;
  }
  const uint16_t key = ref.entry.key_pointer();
  if (key < 2 || key >= volume.total_blocks()) {
    target.result = PathResult::kDamaged;  // its key block lies outside the volume
    return false;
  }
  here = DirectoryAt(volume, key);
  return true;
}

}  // namespace

PathTarget ResolvePath(const Volume& volume, uint16_t from, const std::string& path,
                       HeaderMatch header_match) {
  PathTarget target;
  const std::vector<std::string> names = NamesOf(path);
  DirectoryRef here = DirectoryAt(volume, from);
  std::size_t first = 0;
  if (!path.empty() && path[0] == '/') {
    here = DirectoryAt(volume, kRootBlock);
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
    const bool on = names[i] == ".."
                        ? StepToParent(volume, here, target)
                        : StepToEntry(volume, here, names[i], last, header_match, target);
    if (!on) return target;
  }
  target.result = PathResult::kFound;
  if (target.is_directory) target.directory = here;
  return target;
}

bool IsWithinDirectory(const Volume& volume, uint16_t inside, uint16_t directory) {
  ChainGuard levels(volume.total_blocks());
  for (uint16_t at = inside; at != 0;) {
    if (at == directory) return true;
    if (!levels.Enter(at)) return true;  // a loop: take no chances
    BlockBuffer key;
    volume.ReadKept(at, key);
    const DirEntry header = DirEntry::At(key, kFirstSlot);
    if (header.storage_type() != kSubdirHeader) return false;
    BlockBuffer parent;
    auto parent_key = FindKeyBlock(volume, header.parent_pointer(), parent);
    if (!parent_key) return true;
    at = *parent_key;
  }
  return false;
}

}  // namespace prodos
