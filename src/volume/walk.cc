#include "volume/walk.h"

#include <utility>

#include "volume/navigation.h"
#include "volume/volume.h"

namespace prodos {

bool ChainGuard::Enter(uint16_t block) {
  if (block == 0 || block >= total_blocks_) return false;
  if (seen_ == nullptr) {
    for (std::size_t i = 0; i < entered_; ++i) {
      if (first_[i] == block) return false;
    }
    if (entered_ < kInPlace) {
      first_[entered_++] = block;
      return true;
    }
    seen_ = std::make_unique<std::bitset<65536>>();
    for (uint16_t seen : first_) seen_->set(seen);
  }
  if (seen_->test(block)) return false;
  seen_->set(block);
  return true;
}

namespace {

// Whether a directory block is its directory's first: nothing before it,
// or the volume directory's header (whatever a damaged prev link says).
bool IsKeyBlock(uint16_t block, const BlockBuffer& buffer) {
  return PrevPointer(buffer) == 0 ||
         (block == kRootBlock &&
          DirEntry::At(buffer, kFirstSlot).storage_type() == kVolumeHeader);
}

// The key block that an entry of `block` names as its directory's, where
// that directory's index holds `block`. On a volume found sound every
// entry's header_pointer is its directory's key block (the scan checks it),
// so a block late in a large directory needs no walk back over all the
// blocks before it.
std::optional<uint16_t> KeyBlockNamedIn(const Volume& volume, uint16_t block,
                                        const BlockBuffer& buffer) {
  for (std::size_t position = kFirstSlot; SlotFits(position); position += kEntrySize) {
    const DirEntry entry = DirEntry::At(buffer, position);
    if (entry.storage_type() == kFreeSlot) continue;
    const uint16_t key = entry.header_pointer();
    if (key < 2 || key >= volume.total_blocks() || key == block) return std::nullopt;
    // Only a directory's key block is asked for its index.
    BlockBuffer header;
    volume.ReadKept(key, header);
    const uint8_t kind = DirEntry::At(header, kFirstSlot).storage_type();
    if (!IsKeyBlock(key, header) || (kind != kSubdirHeader && kind != kVolumeHeader))
      return std::nullopt;
    const DirectoryIndex* index = volume.IndexOf(key);
    if (index == nullptr || !index->InChain(block)) return std::nullopt;
    return key;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint16_t> FindKeyBlock(const Volume& volume, uint16_t block,
                                     BlockBuffer& key) {
  if (block == 0 || block >= volume.total_blocks()) return std::nullopt;
  volume.ReadKept(block, key);
  if (IsKeyBlock(block, key)) return block;
  if (auto named = KeyBlockNamedIn(volume, block, key)) {
    volume.ReadKept(*named, key);
    return named;
  }
  ChainGuard chain(volume.total_blocks());
  chain.Enter(block);
  for (;;) {
    block = PrevPointer(key);
    if (!chain.Enter(block)) return std::nullopt;
    volume.ReadKept(block, key);
    if (IsKeyBlock(block, key)) return block;
  }
}

WalkEnd WalkDirectoryAt(const Volume& volume, uint16_t key_block,
                        const std::function<bool(const Slot&)>& visit,
                        DirEntry* header_out, WalkScope scope) {
  BlockBuffer buffer;
  uint16_t block = key_block;
  volume.ReadKept(block, buffer);
  const DirEntry header = DirEntry::At(buffer, kFirstSlot);
  if (header_out != nullptr) *header_out = header;
  const unsigned entry_length = header.entry_length();
  const unsigned file_count = header.file_count();
  if (entry_length == 0) return WalkEnd::kDamaged;

  ChainGuard chain(volume.total_blocks());
  chain.Enter(block);
  std::size_t position = kFirstSlot;
  int index = 0;
  int count = 0;
  for (;;) {
    if (!SlotFits(position)) {
      uint16_t next = NextPointer(buffer);
      if (next == 0 && scope == WalkScope::kWholeChain) return WalkEnd::kComplete;
      if (!chain.Enter(next)) return WalkEnd::kDamaged;
      block = next;
      volume.ReadKept(block, buffer);
      position = kFirstSlot;
      index = 0;
    }
    Slot slot{block, static_cast<uint16_t>(position), index, count,
              DirEntry::At(buffer, position)};
    if (slot.entry.storage_type() != kFreeSlot) slot.count = ++count;
    if (visit(slot)) return WalkEnd::kStopped;
    position += entry_length;
    ++index;
    if (scope == WalkScope::kFileCount && static_cast<unsigned>(count) > file_count)
      return WalkEnd::kComplete;
  }
}

WalkEnd ForEachEntry(const Volume& volume, uint16_t key_block,
                     const std::function<bool(const EntryRef&)>& visit, WalkScope scope,
                     DirEntry* header) {
  bool first = true;
  return WalkDirectoryAt(
      volume, key_block,
      [&](const Slot& slot) {
        if (std::exchange(first, false) || slot.entry.storage_type() == kFreeSlot)
          return false;
        return visit(EntryRef{key_block, slot.block, slot.position,
                              static_cast<uint8_t>(slot.index + 1), slot.entry});
      },
      header, scope);
}

void WalkTree(
    const Volume& volume, uint16_t key,
    const std::function<bool(uint16_t directory, const std::string& path)>& visit) {
  constexpr int kMaxDepth = 64;
  ChainGuard seen(volume.total_blocks());
  bool ended = false;
  auto walk = [&](auto& self, uint16_t at, const std::string& path, int depth) -> void {
    if (ended || depth > kMaxDepth || !seen.Enter(at)) return;
    if (!visit(at, path)) {
      ended = true;
      return;
    }
    std::vector<std::pair<std::string, uint16_t>> below;
    try {
      ForEachEntry(volume, at, [&](const EntryRef& ref) {
        if (IsDirectoryEntry(ref.entry))
          below.emplace_back(MixedCaseName(ref.entry.name(), CaseBits(ref.entry)),
                             ref.entry.key_pointer());
        return false;
      });
    } catch (const VolumeError&) {
      // What the visit said of it stands; the directories found go on.
    }
    for (const auto& [name, sub] : below)
      self(self, sub, path.empty() ? name : path + "/" + name, depth + 1);
  };
  walk(walk, key, "", 0);
}

}  // namespace prodos
