#include "volume/file_system.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "volume/bitmap.h"
#include "volume/fork.h"
#include "volume/volume.h"
#include "volume/volume_scan.h"
#include "volume/walk.h"

namespace prodos {
namespace {

// Where a new entry goes in a directory.
struct SlotPlan {
  DirEntry header;
  bool grow = false;   // no free slot: a block is added after `last_block`
  uint16_t block = 0;  // the block with the free slot
  uint16_t position = 0;
  uint8_t number = 0;
  uint16_t last_block = 0;
  std::optional<EntryRef> parent_entry;  // a growing subdirectory's entry
  DirectoryIndex* index = nullptr;       // kept up to date as the entry goes in
};

// The command's index of the directory, built on first use; none outside a
// command that keeps one, or for a damaged chain.
DirectoryIndex* IndexOf(const Volume& volume, uint16_t directory) {
  if (!volume.cache) return nullptr;
  auto& indexes = volume.cache->directories;
  auto found = indexes.find(directory);
  if (found == indexes.end()) {
    auto built = DirectoryIndex::Build(volume, directory);
    if (!built) return nullptr;
    found = indexes.emplace(directory, std::move(*built)).first;
  }
  return &found->second;
}

// A change other than adding an entry: the directory's index is built
// again when next needed.
void ForgetIndex(const Volume& volume, uint16_t directory) {
  if (volume.cache) volume.cache->directories.erase(directory);
}

bool IsStandardDirectory(const DirEntry& header) {
  const uint8_t kind = header.storage_type();
  return (kind == kVolumeHeader || kind == kSubdirHeader) &&
         header.entry_length() == kEntrySize && header.entries_per_block() == 13;
}

}  // namespace

// A link that does not lead back to the directory is damage, not a guess.
std::optional<EntryRef> DirectoryEntryOf(const Volume& volume, uint16_t directory) {
  if (directory < 2 || directory >= volume.total_blocks()) return std::nullopt;
  BlockBuffer own;
  ReadBlock(volume, directory, own);
  const DirEntry header = DirEntry::At(own, kFirstSlot);
  if (header.storage_type() != kSubdirHeader) return std::nullopt;
  const uint16_t block = header.parent_pointer();
  const unsigned number = header.parent_entry_number();
  if (block < 2 || block >= volume.total_blocks() || number < 1) return std::nullopt;
  const std::size_t position = kFirstSlot + (number - 1) * kEntrySize;
  if (!SlotFits(position)) return std::nullopt;
  BlockBuffer buffer;
  ReadBlock(volume, block, buffer);
  const DirEntry entry = DirEntry::At(buffer, position);
  if (entry.storage_type() != kSubdirEntry || entry.key_pointer() != directory)
    return std::nullopt;
  BlockBuffer key;
  auto parent_key = FindKeyBlock(volume, block, key);
  if (!parent_key) return std::nullopt;
  return EntryRef{*parent_key, block, static_cast<uint16_t>(position),
                  static_cast<uint8_t>(number), entry};
}

namespace {

// One walk over every slot of the directory: the name check and the free
// slot see the same slots, to the end of the chain.
WriteResult PlanSlot(const Volume& volume, uint16_t directory, const std::string& name,
                     SlotPlan& plan) {
  if (directory < 2 || directory >= volume.total_blocks()) return WriteResult::kDamaged;
  BlockBuffer key;
  ReadBlock(volume, directory, key);
  plan.header = DirEntry::At(key, kFirstSlot);
  if (!IsStandardDirectory(plan.header)) return WriteResult::kDamaged;
  if (DirectoryIndex* index = IndexOf(volume, directory)) {
    plan.index = index;
    if (index->Holds(name)) return WriteResult::kExists;
    plan.last_block = index->last_block();
    if (const FreeSlot* slot = index->FirstFree()) {
      plan.block = slot->block;
      plan.position = slot->position;
      plan.number = slot->number;
      return WriteResult::kDone;
    }
    if (plan.header.storage_type() == kVolumeHeader) return WriteResult::kDirectoryFull;
    plan.grow = true;
    if (!index->parent_entry) index->parent_entry = DirectoryEntryOf(volume, directory);
    plan.parent_entry = index->parent_entry;
    return plan.parent_entry ? WriteResult::kDone : WriteResult::kDamaged;
  }
  bool found_free = false;
  bool exists = false;
  bool first = true;
  const WalkEnd end = WalkDirectoryAt(
      volume, directory,
      [&](const Slot& slot) {
        plan.last_block = slot.block;
        const bool is_header = first;
        first = false;
        if (is_header) return false;
        if (slot.entry.storage_type() == kFreeSlot) {
          if (!found_free) {
            found_free = true;
            plan.block = slot.block;
            plan.position = slot.position;
            plan.number = static_cast<uint8_t>(slot.index + 1);
          }
          return false;
        }
        exists = SameProdosName(slot.entry.name(), name);
        return exists;
      },
      nullptr, WalkScope::kWholeChain);
  if (exists) return WriteResult::kExists;
  if (end == WalkEnd::kDamaged) return WriteResult::kDamaged;
  if (found_free) return WriteResult::kDone;
  if (plan.header.storage_type() == kVolumeHeader) return WriteResult::kDirectoryFull;
  plan.grow = true;
  plan.parent_entry = DirectoryEntryOf(volume, directory);
  if (!plan.parent_entry) return WriteResult::kDamaged;
  return WriteResult::kDone;
}

void ChangeFileCount(BlockBuffer& key, int by) {
  DirEntry header = DirEntry::At(key, kFirstSlot);
  header.set_file_count(static_cast<uint16_t>(header.file_count() + by));
  header.StoreAt(key, kFirstSlot);
}

// Puts the entry into the planned slot (its blocks are on disk and marked
// used already): the entry first, then the file_count. A growing
// subdirectory's new block holds the entry before the file_count counts it
// and the chain links it, and its size in the parent follows last: a stop
// at any moment leaves one count or size a step behind or ahead at most.
// Returns where the entry now stands.
EntryRef InsertEntry(Volume& volume, uint16_t directory, const SlotPlan& plan,
                     DirEntry entry, uint16_t new_block) {
  PutWord(entry.bytes, 37, directory);
  const EntryRef placed =
      plan.grow ? EntryRef{directory, new_block, kFirstSlot, 1, entry}
                : EntryRef{directory, plan.block, plan.position, plan.number, entry};
  if (plan.index != nullptr) {
    if (plan.grow) {
      plan.index->Grew(new_block, entry.name());
    } else {
      plan.index->TookFirstFree(entry.name());
    }
  }
  BlockBuffer buffer;
  if (!plan.grow) {
    ReadBlock(volume, plan.block, buffer);
    entry.StoreAt(buffer, plan.position);
    if (plan.block != directory) {
      WriteBlock(volume, plan.block, buffer);
      ReadBlock(volume, directory, buffer);
    }
    ChangeFileCount(buffer, +1);  // in the same write when the entry is in the key block
    WriteBlock(volume, directory, buffer);
    return placed;
  }
  // The new block holds the entry before anything links to it.
  buffer.fill(0);
  PutWord(buffer, 0, plan.last_block);
  entry.StoreAt(buffer, kFirstSlot);
  WriteBlock(volume, new_block, buffer);
  KeepBlock(volume, new_block, buffer);  // the next entries go into it
  ReadBlock(volume, directory, buffer);
  ChangeFileCount(buffer, +1);
  if (plan.last_block != directory) {
    WriteBlock(volume, directory, buffer);
    ReadBlock(volume, plan.last_block, buffer);
  }
  PutWord(buffer, 2, new_block);  // with the count when the key block is the last
  WriteBlock(volume, plan.last_block, buffer);
  const EntryRef& parent = *plan.parent_entry;
  ReadBlock(volume, parent.block, buffer);
  DirEntry grown = DirEntry::At(buffer, parent.position);
  grown.set_blocks_used(static_cast<uint16_t>(grown.blocks_used() + 1));
  grown.set_eof(grown.eof() + kBlockSize);
  grown.StoreAt(buffer, parent.position);
  WriteBlock(volume, parent.block, buffer);
  return placed;
}

void RefreshCurrentHeader(Volume& volume, uint16_t directory) {
  if (volume.current_block != directory) return;
  BlockBuffer key;
  ReadBlock(volume, directory, key);
  volume.current_header = DirEntry::At(key, kFirstSlot);
}

// The slot of `ref` as it is on disk now, if it still holds the entry.
std::optional<BlockBuffer> SlotStillHolds(const Volume& volume, const EntryRef& ref) {
  if (ref.block >= volume.total_blocks() || !SlotFits(ref.position)) return std::nullopt;
  BlockBuffer buffer;
  ReadBlock(volume, ref.block, buffer);
  const DirEntry now = DirEntry::At(buffer, ref.position);
  if (now.storage_type() != ref.entry.storage_type() ||
      now.key_pointer() != ref.entry.key_pointer() || now.storage_type() == kFreeSlot)
    return std::nullopt;
  return buffer;
}

// Every block the entry owns; std::nullopt when they cannot all be told.
std::optional<std::vector<uint16_t>> BlocksOfEntry(const Volume& volume,
                                                   const DirEntry& entry,
                                                   WriteResult& why) {
  why = WriteResult::kDamaged;
  const uint32_t total = volume.total_blocks();
  auto read = [&](uint16_t block, BlockBuffer& buffer) {
    if (block >= volume.device->block_count()) return false;
    ReadBlock(volume, block, buffer);
    return true;
  };
  std::vector<uint16_t> blocks;
  auto add_fork = [&](const Fork& fork) {
    if (fork.key < 2 || fork.key >= total) return false;
    OwnedBlocks owned = ForkOwnedBlocks(read, fork, total);
    if (!owned.outside.empty() || !owned.unreadable.empty()) return false;
    blocks.insert(blocks.end(), owned.blocks.begin(), owned.blocks.end());
    return true;
  };
  const uint8_t storage = entry.storage_type();
  if (IsForkStorage(storage)) {
    if (!add_fork(ForkOf(entry))) return std::nullopt;
  } else if (storage == 0x5) {
    const uint16_t key = entry.key_pointer();
    if (key < 2 || key >= total) return std::nullopt;
    BlockBuffer extended;
    ReadBlock(volume, key, extended);
    blocks.push_back(key);
    for (std::size_t at : {std::size_t{0}, std::size_t{0x100}}) {
      const Fork fork = MiniEntryAt(extended, at).fork;
      if (fork.storage == 0) continue;
      if (!IsForkStorage(fork.storage) || !add_fork(fork)) return std::nullopt;
    }
  } else if (storage == kSubdirEntry) {
    const uint16_t key = entry.key_pointer();
    if (key < 2 || key >= total) return std::nullopt;
    bool empty = true;
    bool first = true;
    const WalkEnd end = WalkDirectoryAt(
        volume, key,
        [&](const Slot& slot) {
          if (blocks.empty() || blocks.back() != slot.block) blocks.push_back(slot.block);
          if (!first && slot.entry.storage_type() != kFreeSlot) empty = false;
          first = false;
          return !empty;
        },
        nullptr, WalkScope::kWholeChain);
    if (!empty) {
      why = WriteResult::kNotEmpty;
      return std::nullopt;
    }
    if (end == WalkEnd::kDamaged) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::sort(blocks.begin(), blocks.end());
  if (std::adjacent_find(blocks.begin(), blocks.end()) != blocks.end())
    return std::nullopt;
  for (uint16_t b : blocks) {
    if (b < 2 || IsBlockFree(volume, b)) return std::nullopt;  // not ours to free
  }
  why = WriteResult::kDone;
  return blocks;
}

// Takes the entry of `ref` out of its directory: the count first, then the
// slot (one write when the slot is in the key block). `slot_block` is the
// slot's block as read. False when the count is 0 already.
bool RemoveFromDirectory(const Volume& volume, const EntryRef& ref,
                         BlockBuffer& slot_block) {
  BlockBuffer key;
  ReadBlock(volume, ref.directory, key);
  if (DirEntry::At(key, kFirstSlot).file_count() == 0) return false;
  if (ref.block == ref.directory) {
    ChangeFileCount(slot_block, -1);
  } else {
    ChangeFileCount(key, -1);
    WriteBlock(volume, ref.directory, key);
  }
  slot_block[ref.position] = 0;
  WriteBlock(volume, ref.block, slot_block);
  return true;
}

// GS/OS keeps a name's lower-case letters in a word of the entry (bit 15
// set); a new name written in capitals has none. Bytes there that are no
// case bits stay.
void ClearCaseBits(DirEntry& entry) {
  if (CaseBits(entry) != 0) SetCaseBits(entry, 0);
}

// Gives a subdirectory's own header `name`, and with `parent` the place of
// its entry.
void RewriteHeader(const Volume& volume, uint16_t directory, const std::string& name,
                   const std::optional<std::pair<uint16_t, uint8_t>>& parent) {
  BlockBuffer key;
  ReadBlock(volume, directory, key);
  DirEntry header = DirEntry::At(key, kFirstSlot);
  header.set_name(name);
  if (parent) {
    PutWord(header.bytes, 35, parent->first);
    header.bytes[37] = parent->second;
    header.bytes[38] = kEntrySize;
  }
  header.StoreAt(key, kFirstSlot);
  WriteBlock(volume, directory, key);
}

// Whether directory `inside` is `directory` or lies below it.
bool IsWithin(const Volume& volume, uint16_t inside, uint16_t directory) {
  ChainGuard levels(volume.total_blocks());
  for (uint16_t at = inside; at != 0;) {
    if (at == directory) return true;
    if (!levels.Enter(at)) return true;  // a loop: take no chances
    BlockBuffer key;
    ReadBlock(volume, at, key);
    const DirEntry header = DirEntry::At(key, kFirstSlot);
    if (header.storage_type() != kSubdirHeader) return false;
    BlockBuffer parent;
    auto parent_key = FindKeyBlock(volume, header.parent_pointer(), parent);
    if (!parent_key) return true;
    at = *parent_key;
  }
  return false;
}

}  // namespace

WriteResult CreateFile(Volume& volume, uint16_t directory, const NewFile& file,
                       std::span<const uint8_t> data, EntryRef* made) {
  BytesSource source(data);
  std::optional<BytesSource> resource;
  NewFile with_sources = file;
  if (file.resource) {
    resource.emplace(*file.resource);
    with_sources.resource_source = &*resource;
  }
  return CreateFile(volume, directory, with_sources, source, made);
}

WriteResult CreateFile(Volume& volume, uint16_t directory, const NewFile& file,
                       ForkSource& data, EntryRef* made) {
  if (!volume.writable()) return WriteResult::kReadOnly;
  SlotPlan plan;
  if (WriteResult planned = PlanSlot(volume, directory, file.name, plan);
      planned != WriteResult::kDone) {
    return planned;
  }
  ForkSource* const resource_data = file.resource_source;
  const bool extended = resource_data != nullptr;
  ForkPlan fork, resource;
  fork.shape = ShapeOf(data.size());
  if (extended) resource.shape = ShapeOf(resource_data->size());
  const uint32_t needed = fork.shape.blocks_used + (plan.grow ? 1u : 0u) +
                          (extended ? 1u + resource.shape.blocks_used : 0u);
  if (needed > volume.bitmap->usable_free) return WriteResult::kDiskFull;

  // Key block, the directory's new block, then the forks' blocks.
  VolumeBitmap& bitmap = *volume.bitmap;
  const auto dirty = bitmap.dirty;
  const bool changed = bitmap.changed;
  const uint16_t key = AllocateBlock(volume);
  const uint16_t new_block = plan.grow ? AllocateBlock(volume) : 0;
  fork.key = extended ? AllocateBlock(volume) : key;
  AllocateForkBlocks(volume, fork);
  if (extended) {
    resource.key = AllocateBlock(volume);
    AllocateForkBlocks(volume, resource);
  }
  // The data goes into blocks that are free on disk and that nothing points
  // at: a source that turns out shorter or longer than it said leaves the
  // volume as it was.
  const bool together = !extended && data.WriteWithIndex(volume, fork);
  if ((!together && !data.WriteData(volume, fork)) ||
      (extended && !resource_data->WriteData(volume, resource))) {
    std::vector<uint16_t> taken = PlanBlocks(fork);
    if (extended) {
      const auto more = PlanBlocks(resource);
      taken.insert(taken.end(), more.begin(), more.end());
      taken.push_back(key);
    }
    if (plan.grow) taken.push_back(new_block);
    for (uint16_t b : taken) MarkBlock(volume, b, true);
    bitmap.dirty = dirty;
    bitmap.changed = changed;
    return WriteResult::kChanged;
  }
  if (!together) WriteForkIndex(volume, fork);
  if (extended) {
    WriteForkIndex(volume, resource);
    BlockBuffer block{};
    StoreMiniEntry(
        block, 0,
        ForkEntry{Fork{fork.shape.storage, fork.key, static_cast<uint32_t>(data.size())},
                  static_cast<uint16_t>(fork.shape.blocks_used)});
    StoreMiniEntry(block, 0x100,
                   ForkEntry{Fork{resource.shape.storage, resource.key,
                                  static_cast<uint32_t>(resource_data->size())},
                             static_cast<uint16_t>(resource.shape.blocks_used)});
    WriteBlock(volume, key, block);
  }
  // Every block of the file marked used on disk before anything points at it.
  FlushBitmap(volume);

  DirEntry entry;
  entry.set_storage_and_length(extended ? 0x5 : fork.shape.storage, 0);
  entry.set_name(file.name);
  entry.bytes[16] = file.file_type;
  PutWord(entry.bytes, 17, key);
  entry.set_blocks_used(static_cast<uint16_t>(extended ? 1 + fork.shape.blocks_used +
                                                             resource.shape.blocks_used
                                                       : fork.shape.blocks_used));
  entry.set_eof(extended ? static_cast<uint32_t>(kBlockSize)
                         : static_cast<uint32_t>(data.size()));
  PutLong(entry.bytes, 24, file.created);
  SetCaseBits(entry, file.case_bits);
  entry.bytes[30] = file.access;
  PutWord(entry.bytes, 31, file.aux_type);
  PutLong(entry.bytes, 33, file.modified);
  const EntryRef placed = InsertEntry(volume, directory, plan, entry, new_block);
  RefreshCurrentHeader(volume, directory);
  if (made != nullptr) *made = placed;
  return WriteResult::kDone;
}

WriteResult UpdateEntry(Volume& volume, const EntryRef& ref, const DirEntry& entry) {
  if (!volume.writable()) return WriteResult::kReadOnly;
  ForgetIndex(volume, ref.directory);
  auto buffer = SlotStillHolds(volume, ref);
  if (!buffer) return WriteResult::kDamaged;
  entry.StoreAt(*buffer, ref.position);
  WriteBlock(volume, ref.block, *buffer);
  RefreshCurrentHeader(volume, ref.directory);
  return WriteResult::kDone;
}

WriteResult FreeEntry(Volume& volume, const EntryRef& ref) {
  if (!volume.writable()) return WriteResult::kReadOnly;
  auto buffer = SlotStillHolds(volume, ref);
  if (!buffer || ref.directory < 2 || ref.directory >= volume.total_blocks())
    return WriteResult::kDamaged;
  if ((DirEntry::At(*buffer, ref.position).access() & kAccessDestroy) == 0)
    return WriteResult::kLocked;
  WriteResult why;
  auto blocks = BlocksOfEntry(volume, ref.entry, why);
  if (!blocks) return why;
  if (!RemoveFromDirectory(volume, ref, *buffer)) return WriteResult::kDamaged;
  for (uint16_t b : *blocks) MarkBlock(volume, b, true);
  FlushBitmap(volume);
  RefreshCurrentHeader(volume, ref.directory);
  return WriteResult::kDone;
}

WriteResult CreateDirectory(Volume& volume, uint16_t directory, const std::string& name,
                            uint32_t stamp, EntryRef* made) {
  if (!volume.writable()) return WriteResult::kReadOnly;
  SlotPlan plan;
  if (WriteResult planned = PlanSlot(volume, directory, name, plan);
      planned != WriteResult::kDone) {
    return planned;
  }
  if (1u + (plan.grow ? 1u : 0u) > volume.bitmap->usable_free)
    return WriteResult::kDiskFull;
  const uint16_t key = AllocateBlock(volume);
  const uint16_t new_block = plan.grow ? AllocateBlock(volume) : 0;
  FlushBitmap(volume);
  const uint16_t entry_block = plan.grow ? new_block : plan.block;
  const uint8_t entry_number = plan.grow ? 1 : plan.number;

  // The new directory's block, whole, before its entry points at it.
  BlockBuffer block{};
  DirEntry header;
  header.set_storage_and_length(kSubdirHeader, 0);
  header.set_name(name);
  const uint8_t reserved[8] = {0x75, 0x00, 0x00, 0xC3, 0x27, 0x0D, 0x00, 0x00};
  std::copy(std::begin(reserved), std::end(reserved), header.bytes.begin() + 16);
  PutLong(header.bytes, 24, stamp);
  header.bytes[30] = 0xC3;
  header.bytes[31] = kEntrySize;
  header.bytes[32] = 13;
  PutWord(header.bytes, 35, entry_block);
  header.bytes[37] = entry_number;
  header.bytes[38] = kEntrySize;
  header.StoreAt(block, kFirstSlot);
  WriteBlock(volume, key, block);

  DirEntry entry;
  entry.set_storage_and_length(kSubdirEntry, 0);
  entry.set_name(name);
  entry.bytes[16] = 0x0F;
  PutWord(entry.bytes, 17, key);
  entry.set_blocks_used(1);
  entry.set_eof(kBlockSize);
  PutLong(entry.bytes, 24, stamp);
  entry.bytes[30] = 0xE3;
  PutLong(entry.bytes, 33, stamp);
  const EntryRef placed = InsertEntry(volume, directory, plan, entry, new_block);
  RefreshCurrentHeader(volume, directory);
  if (made != nullptr) *made = placed;
  return WriteResult::kDone;
}

WriteResult MoveEntry(Volume& volume, const EntryRef& ref, uint16_t to,
                      const std::string& new_name) {
  if (!volume.writable()) return WriteResult::kReadOnly;
  auto buffer = SlotStillHolds(volume, ref);
  if (!buffer) return WriteResult::kDamaged;
  DirEntry entry = DirEntry::At(*buffer, ref.position);
  if ((entry.access() & kAccessRename) == 0) return WriteResult::kLocked;
  const uint8_t storage = entry.storage_type();
  const bool is_directory = storage == kSubdirEntry;
  if (!IsForkStorage(storage) && storage != 0x5 && !is_directory)
    return WriteResult::kDamaged;
  if (new_name != entry.name()) {  // a move that keeps the name keeps its case
    entry.set_name(new_name);
    ClearCaseBits(entry);
  }

  if (to == ref.directory) {
    ForgetIndex(volume, to);
    // In place: one write, and the header's name when it is a directory.
    bool taken = false;
    WalkDirectoryAt(
        volume, to,
        [&](const Slot& slot) {
          const bool self = slot.block == ref.block && slot.position == ref.position;
          if (slot.index == 0 && slot.block == to) return false;  // the header
          taken = !self && slot.entry.storage_type() != kFreeSlot &&
                  SameProdosName(slot.entry.name(), new_name);
          return taken;
        },
        nullptr, WalkScope::kWholeChain);
    if (taken) return WriteResult::kExists;
    entry.StoreAt(*buffer, ref.position);
    WriteBlock(volume, ref.block, *buffer);
    if (is_directory) RewriteHeader(volume, entry.key_pointer(), new_name, std::nullopt);
    RefreshCurrentHeader(volume, to);
    RefreshCurrentHeader(volume, entry.key_pointer());
    return WriteResult::kDone;
  }

  if (is_directory && IsWithin(volume, to, entry.key_pointer()))
    return WriteResult::kIntoItself;
  SlotPlan plan;
  if (WriteResult planned = PlanSlot(volume, to, new_name, plan);
      planned != WriteResult::kDone)
    return planned;
  if ((plan.grow ? 1u : 0u) > volume.bitmap->usable_free) return WriteResult::kDiskFull;
  const uint16_t new_block = plan.grow ? AllocateBlock(volume) : 0;
  FlushBitmap(volume);
  // Out of the old directory first, so that no moment has two entries
  // claiming the same blocks; a moved directory's header names its new
  // place while no entry leads to it; then the entry goes into the new one.
  if (!RemoveFromDirectory(volume, ref, *buffer)) return WriteResult::kDamaged;
  if (is_directory) {
    RewriteHeader(volume, entry.key_pointer(), new_name,
                  std::make_pair(plan.grow ? new_block : plan.block,
                                 static_cast<uint8_t>(plan.grow ? 1 : plan.number)));
  }
  InsertEntry(volume, to, plan, entry, new_block);
  RefreshCurrentHeader(volume, ref.directory);
  RefreshCurrentHeader(volume, to);
  RefreshCurrentHeader(volume, entry.key_pointer());
  return WriteResult::kDone;
}

WriteResult RenameVolume(Volume& volume, const std::string& name) {
  if (!volume.writable()) return WriteResult::kReadOnly;
  BlockBuffer key;
  ReadBlock(volume, volume.root_block, key);
  DirEntry header = DirEntry::At(key, kFirstSlot);
  if (header.storage_type() != kVolumeHeader) return WriteResult::kDamaged;
  header.set_name(name);
  ClearCaseBits(header);
  header.StoreAt(key, kFirstSlot);
  WriteBlock(volume, volume.root_block, key);
  volume.volume_header = header;
  RefreshCurrentHeader(volume, volume.root_block);
  return WriteResult::kDone;
}

BitmapRepair RepairVolume(Volume& volume, const VolumeScan& scan) {
  BitmapRepair repair;
  if (volume.cache) volume.cache->directories.clear();
  VolumeBitmap& bitmap = *volume.bitmap;
  for (uint32_t b = 0; b < bitmap.total_blocks; ++b) {
    const uint16_t block = static_cast<uint16_t>(b);
    const bool owned = b < 2 || scan.owned->test(b);
    const bool free = IsBlockFree(volume, block);
    if (owned && free) {
      MarkBlock(volume, block, false);
      ++repair.marked_used;
    } else if (!owned && !free) {
      if (scan.incomplete) continue;  // it may hold what the scan could not follow
      MarkBlock(volume, block, true);
      ++repair.freed;
    }
  }
  FlushBitmap(volume);
  for (const CountFix& fix : scan.count_fixes) {
    BlockBuffer key;
    ReadBlock(volume, fix.key_block, key);
    DirEntry header = DirEntry::At(key, kFirstSlot);
    header.set_file_count(fix.active);
    header.StoreAt(key, kFirstSlot);
    WriteBlock(volume, fix.key_block, key);
    ++repair.counts_set;
  }
  for (const SizeFix& fix : scan.size_fixes) {
    BlockBuffer block;
    ReadBlock(volume, fix.entry_block, block);
    const std::size_t position = kFirstSlot + (fix.entry_number - 1) * kEntrySize;
    DirEntry entry = DirEntry::At(block, position);
    entry.set_blocks_used(fix.blocks);
    entry.set_eof(uint32_t{fix.blocks} * kBlockSize);
    entry.StoreAt(block, position);
    WriteBlock(volume, fix.entry_block, block);
    ++repair.sizes_set;
  }
  ReserveOwnedBlocks(volume, *scan.owned);
  RefreshCurrentHeader(volume, volume.current_block);
  return repair;
}

}  // namespace prodos
