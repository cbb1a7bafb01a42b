// The repair of what a scan found: every step that writes, in the order
// they are taken.
#include <algorithm>
#include <set>
#include <string>

#include "volume/navigation.h"
#include "volume/volume.h"
#include "volume/volume_scan.h"
#include "volume/walk.h"
#include "write/file_system.h"

namespace prodos {

namespace {

constexpr const char* kLostAndFound = "LOST.FOUND";

// A name `base` (cut to fit) with ".N" where the directory holds it.
std::string FreeNameIn(const DirectoryIndex& index, const std::string& base) {
  if (!index.Holds(base)) return base;
  for (int n = 2; n < 10000; ++n) {
    const std::string suffix = "." + std::to_string(n);
    const std::string name =
        base.substr(0, std::min(base.size(), 15 - suffix.size())) + suffix;
    if (!index.Holds(name)) return name;
  }
  return base;
}

}  // namespace

void FileSystem::RemoveSecondName(const TwoNamesFix& fix) {
  // For a directory, the entry its header's parent link names is the one
  // it has; the other is where the move came from, or was going.
  SlotAt remove = fix.second;
  if (fix.directory && fix.key >= 2 && fix.key < volume_.total_blocks()) {
    const DirEntry header = DirectoryAt(volume_, fix.key).header;
    if (header.parent_pointer() == fix.second.block &&
        header.parent_entry_number() == fix.second.number)
      remove = fix.first;
  }
  const uint16_t position =
      static_cast<uint16_t>(kFirstSlot + (remove.number - 1) * kEntrySize);
  BlockBuffer block;
  volume_.ReadKept(remove.block, block);
  const DirEntry entry = DirEntry::At(block, position);
  if (entry.key_pointer() != fix.key || entry.storage_type() == kFreeSlot) return;
  RemoveFromDirectory(
      EntryRef{remove.directory, remove.block, position, remove.number, entry}, block);
}

// The entry a lost structure comes back under.
DirEntry FileSystem::EntryFor(const LostStructure& lost, const std::string& name,
                              uint32_t stamp) const {
  DirEntry entry;
  const bool directory = lost.kind == LostStructure::Kind::kDirectory;
  const uint8_t storage = directory                                     ? kSubdirEntry
                          : lost.kind == LostStructure::Kind::kExtended ? kExtended
                          : lost.kind == LostStructure::Kind::kTree     ? kTree
                                                                        : kSapling;
  entry.set_storage_and_length(storage, 0);
  entry.set_name(name);
  entry.set_file_type(directory ? 0x0F : 0x00);
  entry.set_key_pointer(lost.key);
  entry.set_blocks_used(directory ? static_cast<uint16_t>(lost.blocks)
                                  : static_cast<uint16_t>(lost.owned.size()));
  entry.set_eof(lost.eof);
  entry.set_creation(directory ? DirectoryAt(volume_, lost.key).header.creation()
                               : stamp);
  entry.set_access(0xE3);
  entry.set_last_mod(stamp);
  return entry;
}

// What a lost structure comes back without, and what its entries and
// headers say then: written while nothing links it yet, so that a stop
// leaves it lost as before, never a link into what is not there.
void FileSystem::WriteInside(const LostStructure& lost, Repair& repair) {
  for (const LeftOut& left : lost.left_out) {
    BlockBuffer block;
    volume_.ReadKept(left.block, block);
    if (left.entry.empty()) {
      SetIndexPointer(block, left.slot, 0);
    } else {
      // Storage type and name length 0, as a delete leaves an entry.
      block[kFirstSlot + (left.slot - 1u) * kEntrySize] = 0;
    }
    writer_.Write(left.block, block);
    ++repair.left_out;
  }
  for (const UsedFix& fix : lost.used_fixes) SetBlocksUsed(fix);
  for (const CountFix& fix : lost.count_fixes) SetFileCount(fix);
}

bool FileSystem::Recover(const LostStructure& lost, uint16_t into, uint32_t stamp,
                         Repair& repair) {
  DirectoryIndex* index = writer_.IndexOf(into);
  if (index == nullptr) return false;
  SlotPlan plan;
  const bool directory = lost.kind == LostStructure::Kind::kDirectory;
  const std::string name =
      FreeNameIn(*index, directory ? lost.name : "FILE." + std::to_string(lost.key));
  if (PlanSlot(into, name, plan) != WriteResult::kDone) return false;
  if (plan.grow && volume_.bitmap().usable_free() < 1) return false;
  BitmapTransaction blocks(allocator_);
  const uint16_t new_block = plan.grow ? blocks.Allocate() : 0;
  allocator_.Flush();
  blocks.Commit();
  WriteInside(lost, repair);
  const DirEntry entry = EntryFor(lost, name, stamp);
  if (directory) {
    // The header learns where its entry goes, under the entry's name,
    // before the entry links it.
    RewriteHeader(lost.key, name,
                  plan.grow ? SlotPlace{new_block, kFirstSlot, 1} : plan.slot);
  }
  InsertEntry(into, plan, entry, new_block);
  ++repair.recovered;
  return true;
}

// Blocks cut off a directory's chain go back after the block it ended at;
// its count and size in its parent follow in the repair's second round.
void FileSystem::Relink(const LostStructure& lost, Repair& repair) {
  WriteInside(lost, repair);
  BlockBuffer block;
  volume_.ReadKept(lost.after, block);
  PutWord(block, 2, lost.key);
  writer_.Write(lost.after, block);
  ++repair.relinked;
}

void FileSystem::MarkInUse(const VolumeScan& scan, Repair& repair) {
  const VolumeBitmap& bitmap = volume_.bitmap();
  for (uint32_t b = 0; b < bitmap.total_blocks(); ++b) {
    const uint16_t block = static_cast<uint16_t>(b);
    if ((b < 2 || scan.owned->test(b)) && IsBlockFree(volume_, block)) {
      allocator_.Mark(block, false);
      ++repair.marked_used;
    }
  }
  allocator_.Flush();
}

void FileSystem::MendLinks(const VolumeScan& scan, Repair& repair) {
  for (const HeaderFix& fix : scan.header_fixes) {
    BlockBuffer key;
    volume_.ReadKept(fix.key, key);
    DirEntry header = DirEntry::At(key, kFirstSlot);
    header.set_name(fix.name);
    header.bytes[38] = kEntrySize;
    header.StoreAt(key, kFirstSlot);
    writer_.Write(fix.key, key);
    ++repair.links_set;
  }
  for (const PrevFix& fix : scan.prev_fixes) {
    BlockBuffer block;
    volume_.ReadKept(fix.block, block);
    PutWord(block, 0, fix.prev);
    writer_.Write(fix.block, block);
    ++repair.links_set;
  }
}

void FileSystem::SetFileCount(const CountFix& fix) {
  BlockBuffer key;
  volume_.ReadKept(fix.key_block, key);
  DirEntry header = DirEntry::At(key, kFirstSlot);
  header.set_file_count(fix.active);
  header.StoreAt(key, kFirstSlot);
  writer_.Write(fix.key_block, key);
}

void FileSystem::SetBlocksUsed(const UsedFix& fix) {
  BlockBuffer block;
  volume_.ReadKept(fix.entry.block, block);
  const std::size_t position = kFirstSlot + (fix.entry.number - 1u) * kEntrySize;
  DirEntry entry = DirEntry::At(block, position);
  entry.set_blocks_used(fix.blocks_used);
  entry.StoreAt(block, position);
  writer_.Write(fix.entry.block, block);
  if (!fix.extended) return;
  BlockBuffer key;
  volume_.ReadKept(entry.key_pointer(), key);
  ExtendedForks forks = ExtendedForksOf(key);
  forks.data.blocks_used = fix.data_used;
  forks.resource.blocks_used = fix.resource_used;
  StoreMiniEntry(key, kDataMiniEntry, forks.data);
  StoreMiniEntry(key, kResourceMiniEntry, forks.resource);
  writer_.Write(entry.key_pointer(), key);
}

void FileSystem::MendCountsAndSizes(const VolumeScan& scan, Repair& repair) {
  for (const CountFix& fix : scan.count_fixes) {
    SetFileCount(fix);
    ++repair.counts_set;
  }
  for (const SizeFix& fix : scan.size_fixes) {
    BlockBuffer block;
    volume_.ReadKept(fix.entry_block, block);
    const std::size_t position = kFirstSlot + (fix.entry_number - 1u) * kEntrySize;
    DirEntry entry = DirEntry::At(block, position);
    entry.set_blocks_used(fix.blocks);
    entry.set_eof(uint32_t{fix.blocks} * kBlockSize);
    entry.StoreAt(block, position);
    writer_.Write(fix.entry_block, block);
    ++repair.sizes_set;
  }
  for (const UsedFix& fix : scan.used_fixes) {
    SetBlocksUsed(fix);
    ++repair.sizes_set;
  }
}

// LOST.FOUND in the volume directory: the one there, or a new one; 0 when
// the volume directory takes none.
uint16_t FileSystem::LostAndFound(uint32_t stamp) {
  EntryRef found;
  if (FindEntryIn(volume_, kRootBlock, kLostAndFound, found, nullptr,
                  HeaderMatch::kNever) == FindResult::kFound &&
      IsDirectoryEntry(found.entry))
    return found.entry.key_pointer();
  // The repair writes whatever the scan said, damaged as the volume is.
  const bool was_damaged = volume_.damaged_;
  volume_.damaged_ = false;
  EntryRef made;
  const WriteResult result =
      CreateDirectory(kRootBlock, {kLostAndFound, 0, stamp}, &made);
  volume_.damaged_ = was_damaged;
  return result == WriteResult::kDone ? made.entry.key_pointer() : 0;
}

void FileSystem::RecoverLost(const VolumeScan& scan, uint32_t stamp, Repair& repair) {
  // Cut-off blocks go back into their own directories first, so that the
  // volume directory is whole again before LOST.FOUND goes into it.
  uint32_t others = 0;
  for (const LostStructure& lost : scan.lost) {
    if (lost.kind == LostStructure::Kind::kDirectoryBlocks) {
      Relink(lost, repair);
    } else {
      ++others;
    }
  }
  if (others == 0) return;
  writer_.ForgetIndexes();
  const uint16_t into = LostAndFound(stamp);
  if (into == 0) {
    // What was found stays where it is, its blocks marked used.
    repair.lost_left = others;
    return;
  }
  for (const LostStructure& lost : scan.lost) {
    if (lost.kind != LostStructure::Kind::kDirectoryBlocks &&
        !Recover(lost, into, stamp, repair))
      ++repair.lost_no_room;
  }
}

// What bringing structures back leaves to follow (the count and size of a
// directory whose blocks were linked back, a fork's count in an extended
// key block), mended as a second check fix would. None of it frees a block.
void FileSystem::MendWhatRecoveryLeft(Repair& repair) {
  writer_.ForgetIndexes();
  const VolumeScan again = ScanVolume(volume_);
  MarkInUse(again, repair);
  MendLinks(again, repair);
  MendCountsAndSizes(again, repair);
}

void FileSystem::FreeUnnamed(const VolumeScan& scan, const std::vector<uint16_t>& chosen,
                             Repair& repair) {
  // Only when nothing else was wrong (a block that looks unused may hold
  // what the scan could not reach), only the blocks asked for, and only
  // those that nothing names, what was brought back least of all.
  if (!scan.only_leaks()) return;
  const std::set<uint16_t> unnamed(scan.unnamed.begin(), scan.unnamed.end());
  for (uint16_t b : chosen) {
    if (!unnamed.count(b) || IsBlockFree(volume_, b)) continue;
    allocator_.Mark(b, true);
    ++repair.freed;
  }
}

Repair FileSystem::RepairVolume(const VolumeScan& scan, uint32_t stamp,
                                const std::vector<uint16_t>& free_unnamed) {
  Repair repair;
  writer_.ForgetIndexes();
  // Blocks in use are marked used before anything else changes.
  MarkInUse(scan, repair);
  MendLinks(scan, repair);
  MendCountsAndSizes(scan, repair);
  // The name a move was leaving goes; the blocks stay with the other.
  for (const TwoNamesFix& fix : scan.two_names) {
    RemoveSecondName(fix);
    ++repair.names_removed;
  }
  // What was lost comes back before anything is freed.
  RecoverLost(scan, stamp, repair);
  MendWhatRecoveryLeft(repair);
  FreeUnnamed(scan, free_unnamed, repair);
  allocator_.Flush();
  writer_.ForgetIndexes();
  // The volume is what a new scan finds: writable again once it finds no
  // damage.
  const VolumeScan after = ScanVolume(volume_);
  repair.was_damaged = volume_.damaged_;
  volume_.damaged_ = after.damaged() || volume_.info_.container_damaged;
  volume_.first_problem_.reset();
  for (const ScanNote& note : after.notes) {
    if (IsNotice(note.kind)) continue;
    volume_.first_problem_ = note;
    break;
  }
  repair.damaged = volume_.damaged_;
  allocator_.ReserveOwned(*scan.owned);
  allocator_.ReserveOwned(*after.owned);
  return repair;
}

}  // namespace prodos
