#include "write/undelete.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "host/bounded.h"
#include "volume/bitmap.h"
#include "volume/fork.h"
#include "volume/prodos_names.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {
namespace {

// The name the slot's bytes spell: the length byte when a tool left it,
// otherwise the run of name characters from the first.
std::string NameInSlot(const DirEntry& entry) {
  const std::size_t kept = entry.name_length();
  std::string name;
  for (std::size_t i = 0; i < kProdosNameMax; ++i) {
    const uint8_t c = entry.bytes[1 + i];
    if ((kept != 0 && i == kept) || !IsStoredNameChar(c, i == 0)) break;
    name += static_cast<char>(c);
  }
  if (kept != 0 && name.size() != kept) return "";
  return name;
}

struct ForkFound {
  std::vector<uint16_t> blocks;
  std::vector<std::pair<uint16_t, BlockBuffer>> rewrites;
  uint64_t distance = 0;  // how far its blocks lie from its key block
  std::string why;
};

// The blocks of a deleted fork with its index blocks read as they were
// written, or with each pointer's bytes exchanged as ProDOS leaves a
// deleted file's: the fork code's own walk over them.
ForkFound ReadFork(const Volume& volume, uint8_t storage, uint16_t key, bool swapped) {
  ForkFound found;
  std::vector<uint16_t> in_use;
  const IndexReader read = [&](uint16_t block, BlockBuffer& buffer) {
    // Another file's now: what it holds is not ours.
    if (!IsBlockFree(volume, block)) {
      in_use.push_back(block);
      return false;
    }
    volume.Read(block, buffer);
    if (swapped) SwapPointerHalves(buffer);
    return true;
  };
  const OwnedBlocks owned =
      ForkOwnedBlocks(read, Fork{storage, key, 0}, volume.total_blocks());
  if (!in_use.empty()) {
    found.why = "block " + std::to_string(in_use.front()) + " is in use again";
    return found;
  }
  const bool low = std::any_of(owned.blocks.begin(), owned.blocks.end(),
                               [](uint16_t b) { return b < 2; });
  if (!owned.outside.empty() || !owned.unreadable.empty() || !owned.past_master.empty() ||
      low) {
    found.why = "its index blocks point outside the volume";
    return found;
  }
  found.blocks = owned.blocks;
  for (uint16_t b : owned.blocks)
    found.distance += static_cast<uint64_t>(std::abs(int{b} - int{key}));
  if (swapped) {
    for (uint16_t index : owned.index) {
      BlockBuffer block;
      read(index, block);  // now as it was written
      found.rewrites.emplace_back(index, block);
    }
  }
  return found;
}

// Why the blocks can't be the file's again, or "".
std::string CheckBlocks(const Volume& volume, std::vector<uint16_t> blocks,
                        uint32_t expected) {
  for (uint16_t b : blocks) {
    if (!IsBlockFree(volume, b)) return "block " + std::to_string(b) + " is in use again";
  }
  std::sort(blocks.begin(), blocks.end());
  if (std::adjacent_find(blocks.begin(), blocks.end()) != blocks.end())
    return "its index blocks name a block twice";
  if (blocks.size() != expected)
    return "its blocks no longer add up to the " + std::to_string(expected) + " it had";
  return "";
}

// The fork read whichever way holds: both ways, the one whose blocks are
// all free and as many as it had; when both do, the one whose blocks lie
// nearer its key block (as allocation hands them out).
ForkFound FindFork(const Volume& volume, uint8_t storage, uint16_t key,
                   uint32_t expected) {
  std::optional<ForkFound> best;
  std::string why;
  for (bool swapped : {true, false}) {
    ForkFound found = ReadFork(volume, storage, key, swapped);
    if (found.why.empty()) found.why = CheckBlocks(volume, found.blocks, expected);
    if (!found.why.empty()) {
      if (why.empty()) why = found.why;
      continue;
    }
    if (!best || found.distance < best->distance) best = std::move(found);
  }
  if (best) return *best;
  ForkFound none;
  none.why = why;
  return none;
}

Revival ReviveDirectory(const Volume& volume, const DeletedSlot& slot, Revival revival) {
  const uint32_t total = volume.total_blocks();
  const uint16_t key = slot.ref.entry.key_pointer();
  BlockBuffer block;
  volume.Read(key, block);
  DirEntry header = DirEntry::At(block, kFirstSlot);
  if (GetWord(block, 0) != 0 || header.entry_length() != kEntrySize ||
      header.entries_per_block() != 13 || header.parent_pointer() != slot.ref.block) {
    revival.why = "its key block no longer holds its header";
    return revival;
  }
  if (header.file_count() != 0) {
    revival.why = "its header counts entries still";
    return revival;
  }
  ChainGuard chain(static_cast<uint16_t>(total));
  for (uint16_t at = key, previous = 0; at != 0;) {
    if (at < 2 || at >= total || !chain.Enter(at)) {
      revival.why = "its chain of blocks leaves the volume";
      return revival;
    }
    BlockBuffer next;
    volume.Read(at, next);
    if (GetWord(next, 0) != previous) {
      revival.why = "its chain of blocks is broken";
      return revival;
    }
    revival.blocks.push_back(at);
    previous = at;
    at = GetWord(next, 2);
  }
  revival.why = CheckBlocks(volume, revival.blocks, slot.ref.entry.blocks_used());
  header.set_storage_and_length(kSubdirHeader, static_cast<uint8_t>(slot.name.size()));
  header.set_name(slot.name);
  header.StoreAt(block, kFirstSlot);
  revival.rewrites.emplace_back(key, block);
  revival.entry.set_storage_and_length(kSubdirEntry,
                                       static_cast<uint8_t>(slot.name.size()));
  return revival;
}

Revival ReviveExtended(const Volume& volume, const DeletedSlot& slot,
                       const BlockBuffer& key, Revival revival) {
  revival.blocks.push_back(slot.ref.entry.key_pointer());
  const ExtendedForks forks = ExtendedForksOf(key);
  for (const ForkEntry& mini : {forks.data, forks.resource}) {
    ForkFound found =
        FindFork(volume, mini.fork.storage, mini.fork.key, mini.blocks_used);
    if (!found.why.empty()) {
      revival.why = found.why;
      return revival;
    }
    revival.blocks.insert(revival.blocks.end(), found.blocks.begin(), found.blocks.end());
    for (auto& rewrite : found.rewrites) revival.rewrites.push_back(std::move(rewrite));
  }
  revival.why = CheckBlocks(volume, revival.blocks, slot.ref.entry.blocks_used());
  revival.entry.set_storage_and_length(kExtended, static_cast<uint8_t>(slot.name.size()));
  return revival;
}

bool LooksExtended(const DirEntry& entry, const BlockBuffer& key) {
  const ExtendedForks forks = ExtendedForksOf(key);
  return entry.eof() == kBlockSize && IsForkStorage(forks.data.fork.storage) &&
         IsForkStorage(forks.resource.fork.storage) && forks.data.fork.key >= 2 &&
         forks.resource.fork.key >= 2;
}

}  // namespace

std::vector<DeletedSlot> DeletedSlotsOf(const Volume& volume, uint16_t directory) {
  std::vector<DeletedSlot> slots;
  WalkDirectoryAt(
      volume, directory,
      [&](const Slot& slot) {
        const DirEntry& entry = slot.entry;
        if (entry.storage_type() != kFreeSlot) return false;
        std::string name = NameInSlot(entry);
        if (name.empty() || entry.key_pointer() == 0) return false;
        EntryRef ref{directory, slot.block, slot.position,
                     static_cast<uint8_t>(slot.index + 1), entry};
        slots.push_back({ref, std::move(name)});
        return false;
      },
      nullptr, WalkScope::kWholeChain);
  return slots;
}

Revival PlanRevival(const Volume& volume, const DeletedSlot& slot) {
  Revival revival;
  revival.entry = slot.ref.entry;
  revival.entry.set_name(slot.name);
  const DirEntry& entry = slot.ref.entry;
  const uint16_t key = entry.key_pointer();
  if (key < 2 || key >= volume.total_blocks()) {
    revival.why = "its key block lies outside the volume";
    return revival;
  }
  try {
    if (entry.file_type() == 0x0F)
      return ReviveDirectory(volume, slot, std::move(revival));
    BlockBuffer key_block;
    volume.Read(key, key_block);
    if (LooksExtended(entry, key_block))
      return ReviveExtended(volume, slot, key_block, std::move(revival));
    // The kinds the EOF allows, smallest first: the first whose blocks add
    // up to the entry's count.
    const uint32_t eof = entry.eof();
    std::string why;
    for (uint8_t storage : {kSeedling, kSapling, kTree}) {
      if ((storage == kSeedling && eof > kBlockSize) ||
          (storage == kSapling && eof > 131072))
        continue;
      ForkFound found = FindFork(volume, storage, key, entry.blocks_used());
      if (!found.why.empty()) {
        if (why.empty() || storage == kSeedling) why = found.why;
        continue;
      }
      revival.blocks = std::move(found.blocks);
      revival.rewrites = std::move(found.rewrites);
      revival.entry.set_storage_and_length(storage,
                                           static_cast<uint8_t>(slot.name.size()));
      return revival;
    }
    revival.why = why;
  } catch (const VolumeError& error) {
    revival.why = "block " + std::to_string(error.block) + " can't be read";
  }
  return revival;
}

}  // namespace prodos
