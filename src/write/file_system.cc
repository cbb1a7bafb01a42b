#include "write/file_system.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "volume/bitmap.h"
#include "volume/fork.h"
#include "volume/volume.h"
#include "volume/volume_scan.h"
#include "volume/walk.h"

namespace prodos {
namespace {

bool IsStandardDirectory(const DirEntry& header) {
  const uint8_t kind = header.storage_type();
  return (kind == kVolumeHeader || kind == kSubdirHeader) &&
         header.entry_length() == kEntrySize &&
         header.entries_per_block() == kSlotsPerBlock;
}

void ChangeFileCount(BlockBuffer& key, int by) {
  DirEntry header = DirEntry::At(key, kFirstSlot);
  header.set_file_count(static_cast<uint16_t>(header.file_count() + by));
  header.StoreAt(key, kFirstSlot);
}

uint16_t FileCountOf(const BlockBuffer& key) {
  return DirEntry::At(key, kFirstSlot).file_count();
}

}  // namespace

FileSystem::FileSystem(Volume& volume)
    : volume_(volume), writer_(volume), allocator_(*volume.bitmap_, writer_) {
  volume_.has_writer_ = true;
}

// The volume keeps its mark: it has had its one writer. (The writer may go
// after its volume, as the session's lists let them go.)
FileSystem::~FileSystem() = default;

std::unique_ptr<FileSystem> FileSystem::For(Volume& volume) {
  if (volume.image_read_only() || volume.has_writer()) return nullptr;
  return std::unique_ptr<FileSystem>(new FileSystem(volume));
}

// The name check and the free slot see every slot, to the end of the
// chain, whatever file_count says: from the directory's index.
WriteResult FileSystem::PlanSlot(uint16_t directory, const std::string& name,
                                 SlotPlan& plan) {
  if (directory < 2 || directory >= volume_.total_blocks()) return WriteResult::kDamaged;
  BlockBuffer key;
  volume_.ReadKept(directory, key);
  const DirEntry header = DirEntry::At(key, kFirstSlot);
  if (!IsStandardDirectory(header)) return WriteResult::kDamaged;
  const DirectoryIndex* index = writer_.IndexOf(directory);
  if (index == nullptr) return WriteResult::kDamaged;
  if (index->Holds(name)) return WriteResult::kExists;
  plan.last_block = index->last_block();
  if (auto free = index->FirstFree()) {
    plan.slot = *free;
    return WriteResult::kDone;
  }
  if (header.storage_type() == kVolumeHeader) return WriteResult::kDirectoryFull;
  plan.grow = true;
  plan.parent_entry = DirectoryEntryOf(volume_, directory);
  return plan.parent_entry ? WriteResult::kDone : WriteResult::kDamaged;
}

// Puts the entry into the planned slot (its blocks are on disk and marked
// used already). The count goes up before the entry lands, so that it is
// never below the entries a search can meet. Returns where the entry
// stands.
EntryRef FileSystem::InsertEntry(uint16_t directory, const SlotPlan& plan, DirEntry entry,
                                 uint16_t new_block) {
  entry.set_header_pointer(directory);
  const SlotPlace at = plan.grow ? SlotPlace{new_block, kFirstSlot, 1} : plan.slot;
  const EntryRef placed{directory, at.block, at.position, at.number, entry};
  DirectoryIndex* index = writer_.IndexOf(directory);
  BlockBuffer buffer;
  if (!plan.grow) {
    volume_.ReadKept(directory, buffer);
    // In the key block both go in one write, when the entry's first byte
    // lies in the block's first half with the count: a DOS-order image
    // writes a block as two sectors, the second half first, so an entry in
    // the second half could otherwise land without its count.
    if (at.block == directory && at.position < 256) {
      ChangeFileCount(buffer, +1);
      entry.StoreAt(buffer, at.position);
      writer_.Write(directory, buffer);
    } else if (at.block == directory) {
      ChangeFileCount(buffer, +1);
      writer_.Write(directory, buffer);
      entry.StoreAt(buffer, at.position);
      writer_.Write(directory, buffer);
    } else {
      ChangeFileCount(buffer, +1);
      writer_.Write(directory, buffer);
      volume_.ReadKept(at.block, buffer);
      entry.StoreAt(buffer, at.position);
      writer_.Write(at.block, buffer);
    }
    if (index != nullptr) index->Added(entry.name(), at);
    return placed;
  }
  // The new block holds the entry before anything links to it; then the
  // count, then the link (with the count when the key block is the last).
  buffer.fill(0);
  PutWord(buffer, 0, plan.last_block);
  entry.StoreAt(buffer, kFirstSlot);
  writer_.Write(new_block, buffer);
  volume_.ReadKept(directory, buffer);
  ChangeFileCount(buffer, +1);
  if (plan.last_block != directory) {
    writer_.Write(directory, buffer);
    volume_.ReadKept(plan.last_block, buffer);
  }
  PutWord(buffer, 2, new_block);
  writer_.Write(plan.last_block, buffer);
  if (index != nullptr) {
    index->Grew(new_block);
    index->Added(entry.name(), at);
  }
  const EntryRef& parent = *plan.parent_entry;
  volume_.ReadKept(parent.block, buffer);
  DirEntry grown = DirEntry::At(buffer, parent.position);
  grown.set_blocks_used(static_cast<uint16_t>(grown.blocks_used() + 1));
  grown.set_eof(grown.eof() + kBlockSize);
  grown.StoreAt(buffer, parent.position);
  writer_.Write(parent.block, buffer);
  return placed;
}

// The slot of `ref` as it is on disk now, if it still holds the entry.
std::optional<BlockBuffer> FileSystem::SlotStillHolds(const EntryRef& ref) {
  if (ref.block < 2 || ref.block >= volume_.total_blocks() || !SlotFits(ref.position))
    return std::nullopt;
  BlockBuffer buffer;
  volume_.ReadKept(ref.block, buffer);
  const DirEntry now = DirEntry::At(buffer, ref.position);
  if (now.storage_type() != ref.entry.storage_type() ||
      now.key_pointer() != ref.entry.key_pointer() || now.storage_type() == kFreeSlot)
    return std::nullopt;
  return buffer;
}

// Every block the entry owns; std::nullopt when they cannot all be told.
std::optional<std::vector<uint16_t>> FileSystem::BlocksOfEntry(const DirEntry& entry,
                                                               WriteResult& why) {
  why = WriteResult::kDamaged;
  const uint32_t total = volume_.total_blocks();
  auto read = [&](uint16_t block, BlockBuffer& buffer) {
    if (block >= volume_.image_blocks()) return false;
    volume_.ReadKept(block, buffer);
    return true;
  };
  std::vector<uint16_t> blocks;
  auto add_fork = [&](const Fork& fork) {
    if (fork.key < 2 || fork.key >= total) return false;
    OwnedBlocks owned = ForkOwnedBlocks(read, fork, total);
    if (!owned.outside.empty() || !owned.unreadable.empty() || !owned.past_master.empty())
      return false;
    blocks.insert(blocks.end(), owned.blocks.begin(), owned.blocks.end());
    return true;
  };
  const uint8_t storage = entry.storage_type();
  if (IsForkStorage(storage)) {
    if (!add_fork(ForkOf(entry))) return std::nullopt;
  } else if (storage == kExtended) {
    const uint16_t key = entry.key_pointer();
    if (key < 2 || key >= total) return std::nullopt;
    BlockBuffer extended;
    volume_.ReadKept(key, extended);
    blocks.push_back(key);
    const ExtendedForks forks = ExtendedForksOf(extended);
    for (const ForkEntry& mini : {forks.data, forks.resource}) {
      if (!IsForkStorage(mini.fork.storage) || !add_fork(mini.fork)) return std::nullopt;
    }
  } else if (storage == kSubdirEntry) {
    const uint16_t key = entry.key_pointer();
    if (key < 2 || key >= total) return std::nullopt;
    bool empty = true;
    bool first = true;
    const WalkEnd end = WalkDirectoryAt(
        volume_, key,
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
    if (b < 2 || IsBlockFree(volume_, b)) return std::nullopt;  // not ours to free
  }
  why = WriteResult::kDone;
  return blocks;
}

// Takes the entry of `ref` out of its directory: the slot first, then the
// count (one write when the slot is in the key block). `slot_block` is the
// slot's block as read.
void FileSystem::RemoveFromDirectory(const EntryRef& ref, BlockBuffer& slot_block) {
  const std::string name = DirEntry::At(slot_block, ref.position).name();
  slot_block[ref.position] = 0;
  if (ref.block == ref.directory) {
    if (FileCountOf(slot_block) > 0) ChangeFileCount(slot_block, -1);
    writer_.Write(ref.block, slot_block);
  } else {
    writer_.Write(ref.block, slot_block);
    BlockBuffer key;
    volume_.ReadKept(ref.directory, key);
    if (FileCountOf(key) > 0) {
      ChangeFileCount(key, -1);
      writer_.Write(ref.directory, key);
    }
  }
  if (DirectoryIndex* index = writer_.IndexOf(ref.directory))
    index->Removed(name, {ref.block, ref.position, ref.number});
}

// Gives a subdirectory's own header `name`, and with `parent` the place of
// its entry.
void FileSystem::RewriteHeader(uint16_t directory, const std::string& name,
                               std::optional<SlotPlace> parent) {
  BlockBuffer key;
  volume_.ReadKept(directory, key);
  DirEntry header = DirEntry::At(key, kFirstSlot);
  header.set_name(name);
  if (parent) header.set_parent(parent->block, parent->number);
  header.StoreAt(key, kFirstSlot);
  writer_.Write(directory, key);
}

WriteResult FileSystem::CreateFile(uint16_t directory, const NewFile& file,
                                   std::span<const uint8_t> data, EntryRef* made) {
  BytesSource source(data);
  return CreateFile(directory, file, source, made);
}

namespace {

// The forks of a new file, planned: their shapes, and for an extended file
// the second one.
struct FilePlan {
  ForkPlan data, resource;
  bool extended = false;
  uint32_t blocks = 0;  // every block it needs, the directory's new one left out
};

FilePlan PlanForks(const NewFile& file, const ForkSource& data) {
  FilePlan plan;
  plan.extended = file.resource != nullptr;
  plan.data.holes = data.holes();
  plan.data.shape = ShapeOf(data.size(), data.holes(), data.storage_hint());
  plan.blocks = plan.data.shape.blocks_used;
  if (plan.extended) {
    plan.resource.holes = file.resource->holes();
    plan.resource.shape = ShapeOf(file.resource->size(), file.resource->holes(),
                                  file.resource->storage_hint());
    plan.blocks += 1 + plan.resource.shape.blocks_used;
  }
  return plan;
}

// The extended key block: both forks' mini-entries and the Finder
// information.
BlockBuffer ExtendedKeyBlock(const FilePlan& plan, const NewFile& file,
                             uint64_t data_size) {
  BlockBuffer block{};
  StoreMiniEntry(block, kDataMiniEntry,
                 ForkEntry{Fork{plan.data.shape.storage, plan.data.key,
                                static_cast<uint32_t>(data_size)},
                           static_cast<uint16_t>(plan.data.shape.blocks_used)});
  StoreMiniEntry(block, kResourceMiniEntry,
                 ForkEntry{Fork{plan.resource.shape.storage, plan.resource.key,
                                static_cast<uint32_t>(file.resource->size())},
                           static_cast<uint16_t>(plan.resource.shape.blocks_used)});
  if (file.finder_info)
    std::copy(file.finder_info->begin(), file.finder_info->end(),
              block.begin() + kFinderInfoAt);
  return block;
}

// The entry of a new file whose blocks are planned.
DirEntry NewFileEntry(const NewFile& file, const FilePlan& plan, uint16_t key,
                      uint64_t data_size) {
  DirEntry entry;
  entry.set_storage_and_length(
      plan.extended ? uint8_t{kExtended} : plan.data.shape.storage, 0);
  entry.set_name(file.name);
  entry.set_file_type(file.file_type);
  entry.set_key_pointer(key);
  entry.set_blocks_used(
      static_cast<uint16_t>(plan.extended ? plan.blocks : plan.data.shape.blocks_used));
  entry.set_eof(plan.extended ? static_cast<uint32_t>(kBlockSize)
                              : static_cast<uint32_t>(data_size));
  entry.set_creation(file.created);
  SetCaseBits(entry, file.case_bits);
  entry.set_access(file.access);
  entry.set_aux_type(file.aux_type);
  entry.set_last_mod(file.modified);
  return entry;
}

// Allocates the forks' blocks after the key block, which the caller has
// taken, and writes them: data, index blocks, an extended key block; then
// the bitmap, so that every block is marked used on disk before anything
// points at it. The data goes into blocks that are free on disk and that
// nothing points at: a source that turns out shorter or longer than it
// said leaves the volume as it was (false).
bool WriteForks(BlockWriter& writer, BlockAllocator& allocator, BitmapTransaction& blocks,
                FilePlan& plan,
                uint16_t key, const NewFile& file, ForkSource& data) {
  plan.data.key = plan.extended ? blocks.Allocate() : key;
  AllocateForkBlocks(blocks, plan.data);
  if (plan.extended) {
    plan.resource.key = blocks.Allocate();
    AllocateForkBlocks(blocks, plan.resource);
  }
  if (!WriteFork(writer, plan.data, data) ||
      (plan.extended && !WriteFork(writer, plan.resource, *file.resource)))
    return false;
  if (plan.extended) writer.Write(key, ExtendedKeyBlock(plan, file, data.size()));
  allocator.Flush();
  return true;
}

bool TooBig(const NewFile& file, const ForkSource& data) {
  auto too_big = [](const ForkSource& fork) {
    return fork.size() > (fork.holes().empty() ? kMaxForkSize : kMaxSparseForkSize);
  };
  return too_big(data) || (file.resource != nullptr && too_big(*file.resource));
}

}  // namespace

uint32_t FileSystem::BlocksForFile(const NewFile& file, const ForkSource& data) {
  return PlanForks(file, data).blocks;
}

uint32_t FileSystem::BlocksForDirectory(uint32_t entries) {
  // Its header takes the first slot.
  return static_cast<uint32_t>((entries + 1 + kSlotsPerBlock - 1) / kSlotsPerBlock);
}

WriteResult FileSystem::PlanRoom(uint16_t directory, uint32_t new_entries,
                                 uint32_t blocks) const {
  uint32_t free_slots = 0;
  DirEntry header;
  bool first = true;
  const WalkEnd end = WalkDirectoryAt(
      volume_, directory,
      [&](const Slot& slot) {
        if (!first && slot.entry.storage_type() == kFreeSlot) ++free_slots;
        first = false;
        return false;
      },
      &header, WalkScope::kWholeChain);
  if (end == WalkEnd::kDamaged) return WriteResult::kDamaged;
  if (new_entries > free_slots) {
    // The volume directory keeps its size; a subdirectory grows a block at
    // a time.
    if (header.storage_type() != kSubdirHeader) return WriteResult::kDirectoryFull;
    blocks += static_cast<uint32_t>((new_entries - free_slots + kSlotsPerBlock - 1) /
                                    kSlotsPerBlock);
  }
  return blocks > volume_.bitmap().usable_free() ? WriteResult::kDiskFull
                                                 : WriteResult::kDone;
}

WriteResult FileSystem::CreateFile(uint16_t directory, const NewFile& file,
                                   ForkSource& data, EntryRef* made) {
  if (!writable()) return WriteResult::kReadOnly;
  if (TooBig(file, data)) return WriteResult::kTooBig;
  SlotPlan slot;
  if (WriteResult planned = PlanSlot(directory, file.name, slot);
      planned != WriteResult::kDone) {
    return planned;
  }
  FilePlan plan = PlanForks(file, data);
  if (plan.blocks + (slot.grow ? 1u : 0u) > volume_.bitmap().usable_free())
    return WriteResult::kDiskFull;

  // Key block, the directory's new block, then the forks' blocks.
  BitmapTransaction blocks(allocator_);
  const uint16_t key = blocks.Allocate();
  const uint16_t new_block = slot.grow ? blocks.Allocate() : 0;
  if (!WriteForks(writer_, allocator_, blocks, plan, key, file, data)) return WriteResult::kChanged;
  // From here on a write that fails may have landed in part: the blocks
  // stay marked used (a leak at worst), never free under an entry.
  blocks.Commit();
  const EntryRef placed =
      InsertEntry(directory, slot, NewFileEntry(file, plan, key, data.size()), new_block);
  if (made != nullptr) *made = placed;
  return WriteResult::kDone;
}

WriteResult FileSystem::ReplaceFile(const EntryRef& ref, const NewFile& file,
                                    ForkSource& data, EntryRef* made) {
  if (!writable()) return WriteResult::kReadOnly;
  if (TooBig(file, data)) return WriteResult::kTooBig;
  auto buffer = SlotStillHolds(ref);
  if (!buffer) return WriteResult::kDamaged;
  const DirEntry old = DirEntry::At(*buffer, ref.position);
  if (!IsFileEntry(old)) return WriteResult::kExists;
  if ((old.access() & kAccessDestroy) == 0) return WriteResult::kLocked;
  WriteResult why;
  auto old_blocks = BlocksOfEntry(old, why);
  if (!old_blocks) return why;
  FilePlan plan = PlanForks(file, data);
  // Both files at once for a moment: the old one goes only when the new
  // one is whole.
  if (plan.blocks > volume_.bitmap().usable_free()) return WriteResult::kDiskFull;
  BitmapTransaction blocks(allocator_);
  const uint16_t key = blocks.Allocate();
  if (!WriteForks(writer_, allocator_, blocks, plan, key, file, data)) return WriteResult::kChanged;
  blocks.Commit();
  // One write puts the new file in the old one's slot; a stop after it
  // leaves the old blocks marked used, a leak at worst.
  DirEntry entry = NewFileEntry(file, plan, key, data.size());
  entry.set_header_pointer(old.header_pointer());
  entry.StoreAt(*buffer, ref.position);
  writer_.Write(ref.block, *buffer);
  if (DirectoryIndex* index = writer_.IndexOf(ref.directory);
      index != nullptr && !SameProdosName(old.name(), entry.name()))
    index->Renamed(old.name(), entry.name());
  for (uint16_t b : *old_blocks) allocator_.Mark(b, true);
  allocator_.Flush();
  if (made != nullptr)
    *made = EntryRef{ref.directory, ref.block, ref.position, ref.number, entry};
  return WriteResult::kDone;
}

WriteResult FileSystem::Update(const EntryRef& ref, const EntryChange& change) {
  if (!writable()) return WriteResult::kReadOnly;
  auto buffer = SlotStillHolds(ref);
  if (!buffer) return WriteResult::kDamaged;
  DirEntry entry = DirEntry::At(*buffer, ref.position);
  if (change.access) entry.set_access(*change.access);
  if (change.file_type) entry.set_file_type(*change.file_type);
  if (change.aux_type) entry.set_aux_type(*change.aux_type);
  if (change.created) entry.set_creation(*change.created);
  if (change.modified) entry.set_last_mod(*change.modified);
  entry.StoreAt(*buffer, ref.position);
  writer_.Write(ref.block, *buffer);
  return WriteResult::kDone;
}

WriteResult FileSystem::FreeEntry(const EntryRef& ref) {
  if (!writable()) return WriteResult::kReadOnly;
  auto buffer = SlotStillHolds(ref);
  if (!buffer || ref.directory < 2 || ref.directory >= volume_.total_blocks())
    return WriteResult::kDamaged;
  if ((DirEntry::At(*buffer, ref.position).access() & kAccessDestroy) == 0)
    return WriteResult::kLocked;
  WriteResult why;
  auto blocks = BlocksOfEntry(ref.entry, why);
  if (!blocks) return why;
  RemoveFromDirectory(ref, *buffer);
  if (ref.entry.storage_type() == kSubdirEntry)
    writer_.ForgetIndex(ref.entry.key_pointer());
  LeaveAsDestroyed(ref.entry);
  for (uint16_t b : *blocks) allocator_.Mark(b, true);
  allocator_.Flush();
  return WriteResult::kDone;
}

// What ProDOS's DESTROY leaves besides the slot, so that undelete (this
// program's and the Apple II's tools) finds an entry as it would: the two
// bytes of every pointer of the file's index blocks change places, and a
// directory's header is marked free. Nothing points at these blocks any
// more; they are still marked used.
void FileSystem::LeaveAsDestroyed(const DirEntry& entry) {
  const uint32_t total = volume_.total_blocks();
  auto swap = [&](const Fork& fork) {
    if (fork.storage != kSapling && fork.storage != kTree) return;
    const IndexReader read = [&](uint16_t block, BlockBuffer& buffer) {
      volume_.ReadKept(block, buffer);
      return true;
    };
    for (uint16_t index : ForkOwnedBlocks(read, fork, total).index) {
      BlockBuffer block;
      volume_.ReadKept(index, block);
      SwapPointerHalves(block);
      writer_.Write(index, block);
    }
  };
  const uint8_t storage = entry.storage_type();
  if (IsForkStorage(storage)) {
    swap(ForkOf(entry));
  } else if (storage == kExtended) {
    BlockBuffer key;
    volume_.ReadKept(entry.key_pointer(), key);
    const ExtendedForks forks = ExtendedForksOf(key);
    swap(forks.data.fork);
    swap(forks.resource.fork);
  } else if (storage == kSubdirEntry) {
    BlockBuffer key;
    volume_.ReadKept(entry.key_pointer(), key);
    key[kFirstSlot] = 0;
    writer_.Write(entry.key_pointer(), key);
  }
}

WriteResult FileSystem::Revive(const DeletedSlot& slot, const Revival& revival,
                               EntryRef* made) {
  if (!writable()) return WriteResult::kReadOnly;
  if (!revival.why.empty()) return WriteResult::kDamaged;
  BlockBuffer buffer;
  volume_.ReadKept(slot.ref.block, buffer);
  if (!std::equal(slot.ref.entry.bytes.begin(), slot.ref.entry.bytes.end(),
                  buffer.begin() + slot.ref.position))
    return WriteResult::kDamaged;  // the slot changed since it was looked at
  const DirectoryIndex* index = writer_.IndexOf(slot.ref.directory);
  if (index == nullptr) return WriteResult::kDamaged;
  if (index->Holds(revival.entry.name())) return WriteResult::kExists;
  for (uint16_t b : revival.blocks) {
    if (!IsBlockFree(volume_, b)) return WriteResult::kDamaged;
  }
  // Marked used before anything points at them: a stop leaves a leak.
  for (uint16_t b : revival.blocks) allocator_.Mark(b, false);
  allocator_.Flush();
  for (const auto& [block, bytes] : revival.rewrites) writer_.Write(block, bytes);
  SlotPlan plan;
  plan.slot = SlotPlace{slot.ref.block, slot.ref.position, slot.ref.number};
  const EntryRef placed = InsertEntry(slot.ref.directory, plan, revival.entry, 0);
  if (made != nullptr) *made = placed;
  return WriteResult::kDone;
}

WriteResult FileSystem::CreateDirectory(uint16_t directory, const NewDirectory& wanted,
                                        EntryRef* made) {
  if (!writable()) return WriteResult::kReadOnly;
  SlotPlan plan;
  if (WriteResult planned = PlanSlot(directory, wanted.name, plan);
      planned != WriteResult::kDone) {
    return planned;
  }
  if (1u + (plan.grow ? 1u : 0u) > volume_.bitmap().usable_free())
    return WriteResult::kDiskFull;
  BitmapTransaction blocks(allocator_);
  const uint16_t key = blocks.Allocate();
  const uint16_t new_block = plan.grow ? blocks.Allocate() : 0;
  const SlotPlace at = plan.grow ? SlotPlace{new_block, kFirstSlot, 1} : plan.slot;

  // The new directory's block, whole, before its entry points at it.
  BlockBuffer block{};
  DirEntry header;
  header.set_storage_and_length(kSubdirHeader, 0);
  header.set_name(wanted.name);
  const uint8_t reserved[8] = {0x75, 0x00, 0x00, 0xC3, 0x27, 0x0D, 0x00, 0x00};
  std::copy(std::begin(reserved), std::end(reserved), header.bytes.begin() + 16);
  header.set_creation(wanted.stamp);
  header.set_access(0xC3);
  header.bytes[31] = kEntrySize;
  header.bytes[32] = 13;
  header.set_parent(at.block, at.number);
  header.StoreAt(block, kFirstSlot);
  writer_.Write(key, block);
  allocator_.Flush();

  DirEntry entry;
  entry.set_storage_and_length(kSubdirEntry, 0);
  entry.set_name(wanted.name);
  entry.set_file_type(0x0F);
  entry.set_key_pointer(key);
  entry.set_blocks_used(1);
  entry.set_eof(kBlockSize);
  entry.set_creation(wanted.stamp);
  SetCaseBits(entry, wanted.case_bits);
  entry.set_access(0xE3);
  entry.set_last_mod(wanted.stamp);
  blocks.Commit();  // as for a file: nothing is undone once an entry may point at them
  const EntryRef placed = InsertEntry(directory, plan, entry, new_block);
  if (made != nullptr) *made = placed;
  return WriteResult::kDone;
}

WriteResult FileSystem::MakeOrFindDirectory(uint16_t directory,
                                            const NewDirectory& wanted, EntryRef& ref,
                                            bool& created) {
  const WriteResult result = CreateDirectory(directory, wanted, &ref);
  created = result == WriteResult::kDone;
  if (result != WriteResult::kExists) return result;
  if (FindEntryIn(volume_, directory, wanted.name, ref, nullptr, HeaderMatch::kNever) !=
          FindResult::kFound ||
      !IsDirectoryEntry(ref.entry))
    return WriteResult::kExists;
  return WriteResult::kDone;
}

// A rename in the entry's own directory: one write, and for a directory
// its header's name after it.
WriteResult FileSystem::MoveInPlace(const EntryRef& ref, BlockBuffer& slot_block,
                                    DirEntry entry) {
  const DirectoryIndex* index = writer_.IndexOf(ref.directory);
  if (index == nullptr) return WriteResult::kDamaged;
  const std::string old_name = DirEntry::At(slot_block, ref.position).name();
  if (!SameProdosName(old_name, entry.name()) && index->Holds(entry.name()))
    return WriteResult::kExists;
  entry.StoreAt(slot_block, ref.position);
  writer_.Write(ref.block, slot_block);
  writer_.IndexOf(ref.directory)->Renamed(old_name, entry.name());
  if (entry.storage_type() == kSubdirEntry)
    RewriteHeader(entry.key_pointer(), entry.name(), std::nullopt);
  return WriteResult::kDone;
}

WriteResult FileSystem::MoveEntry(const EntryRef& ref, uint16_t to,
                                  const std::string& name,
                                  std::optional<uint16_t> case_bits) {
  if (!writable()) return WriteResult::kReadOnly;
  auto buffer = SlotStillHolds(ref);
  if (!buffer) return WriteResult::kDamaged;
  DirEntry entry = DirEntry::At(*buffer, ref.position);
  if ((entry.access() & kAccessRename) == 0) return WriteResult::kLocked;
  const uint8_t storage = entry.storage_type();
  const bool is_directory = storage == kSubdirEntry;
  if (!IsFileEntry(entry) && !is_directory) return WriteResult::kDamaged;
  if (case_bits) {
    entry.set_name(name);
    SetCaseBits(entry, *case_bits);
  } else if (name != entry.name()) {  // a move that keeps the name keeps its case
    entry.set_name(name);
    if (CaseBits(entry) != 0) SetCaseBits(entry, 0);
  }
  if (to == ref.directory) return MoveInPlace(ref, *buffer, entry);

  if (is_directory && IsWithinDirectory(volume_, to, entry.key_pointer()))
    return WriteResult::kIntoItself;
  SlotPlan plan;
  if (WriteResult planned = PlanSlot(to, name, plan); planned != WriteResult::kDone)
    return planned;
  if ((plan.grow ? 1u : 0u) > volume_.bitmap().usable_free()) return WriteResult::kDiskFull;
  BitmapTransaction blocks(allocator_);
  const uint16_t new_block = plan.grow ? blocks.Allocate() : 0;
  allocator_.Flush();
  // Into the new directory first: a stop from here on leaves the file
  // under two names, which the check tells and mends, never in none.
  blocks.Commit();
  const EntryRef placed = InsertEntry(to, plan, entry, new_block);
  if (is_directory) {
    RewriteHeader(entry.key_pointer(), name,
                  SlotPlace{placed.block, placed.position, placed.number});
  }
  auto old_slot = SlotStillHolds(ref);
  if (!old_slot) return WriteResult::kDamaged;
  RemoveFromDirectory(ref, *old_slot);
  return WriteResult::kDone;
}

WriteResult FileSystem::RenameVolume(const std::string& name, uint16_t case_bits) {
  if (!writable()) return WriteResult::kReadOnly;
  BlockBuffer key;
  volume_.ReadKept(kRootBlock, key);
  DirEntry header = DirEntry::At(key, kFirstSlot);
  if (header.storage_type() != kVolumeHeader) return WriteResult::kDamaged;
  header.set_name(name);
  SetCaseBits(header, case_bits);
  header.StoreAt(key, kFirstSlot);
  writer_.Write(kRootBlock, key);
  volume_.header_ = header;
  return WriteResult::kDone;
}

}  // namespace prodos
