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

void FileSystem::Recover(const LostStructure& lost, uint16_t into, uint32_t stamp,
                         Repair& repair) {
  DirectoryIndex* index = writer_.IndexOf(into);
  if (index == nullptr) return;
  SlotPlan plan;
  const bool directory = lost.kind == LostStructure::Kind::kDirectory;
  const std::string name =
      FreeNameIn(*index, directory ? lost.name : "FILE." + std::to_string(lost.key));
  if (PlanSlot(into, name, plan) != WriteResult::kDone) return;
  if (plan.grow && volume_.bitmap().usable_free() < 1) return;
  BitmapTransaction blocks(allocator_);
  const uint16_t new_block = plan.grow ? blocks.Allocate() : 0;
  allocator_.Flush();
  blocks.Commit();
  DirEntry entry;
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
  const EntryRef placed = InsertEntry(into, plan, entry, new_block);
  if (directory) {
    // The header learns where its entry is now, under the name it has.
    RewriteHeader(lost.key, DirectoryAt(volume_, lost.key).header.name(),
                  SlotPlace{placed.block, placed.position, placed.number});
  }
  ++repair.recovered;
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

void FileSystem::MendCountsAndSizes(const VolumeScan& scan, Repair& repair) {
  for (const CountFix& fix : scan.count_fixes) {
    BlockBuffer key;
    volume_.ReadKept(fix.key_block, key);
    DirEntry header = DirEntry::At(key, kFirstSlot);
    header.set_file_count(fix.active);
    header.StoreAt(key, kFirstSlot);
    writer_.Write(fix.key_block, key);
    ++repair.counts_set;
  }
  auto change_entry = [&](uint16_t block_number, uint8_t number, auto&& change) {
    BlockBuffer block;
    volume_.ReadKept(block_number, block);
    const std::size_t position = kFirstSlot + (number - 1) * kEntrySize;
    DirEntry entry = DirEntry::At(block, position);
    change(entry);
    entry.StoreAt(block, position);
    writer_.Write(block_number, block);
    ++repair.sizes_set;
    return entry;
  };
  for (const SizeFix& fix : scan.size_fixes) {
    change_entry(fix.entry_block, fix.entry_number, [&](DirEntry& entry) {
      entry.set_blocks_used(fix.blocks);
      entry.set_eof(uint32_t{fix.blocks} * kBlockSize);
    });
  }
  for (const UsedFix& fix : scan.used_fixes) {
    const DirEntry entry =
        change_entry(fix.entry.block, fix.entry.number,
                     [&](DirEntry& e) { e.set_blocks_used(fix.blocks_used); });
    if (!fix.extended) continue;
    BlockBuffer key;
    volume_.ReadKept(entry.key_pointer(), key);
    ExtendedForks forks = ExtendedForksOf(key);
    forks.data.blocks_used = fix.data_used;
    forks.resource.blocks_used = fix.resource_used;
    StoreMiniEntry(key, kDataMiniEntry, forks.data);
    StoreMiniEntry(key, kResourceMiniEntry, forks.resource);
    writer_.Write(entry.key_pointer(), key);
  }
}

void FileSystem::RecoverLost(const VolumeScan& scan, uint32_t stamp, Repair& repair) {
  if (scan.lost.empty()) return;
  EntryRef found;
  uint16_t into = 0;
  if (FindEntryIn(volume_, kRootBlock, kLostAndFound, found, nullptr,
                  HeaderMatch::kNever) == FindResult::kFound &&
      IsDirectoryEntry(found.entry)) {
    into = found.entry.key_pointer();
  } else {
    // The repair writes whatever the scan said, damaged as the volume is.
    const bool was_damaged = volume_.damaged_;
    volume_.damaged_ = false;
    EntryRef made;
    if (CreateDirectory(kRootBlock, {kLostAndFound, 0, stamp}, &made) ==
        WriteResult::kDone)
      into = made.entry.key_pointer();
    volume_.damaged_ = was_damaged;
  }
  if (into == 0) {
    // The volume directory could take no LOST.FOUND: what was found stays
    // where it is, its blocks marked used.
    repair.lost_left = static_cast<uint32_t>(scan.lost.size());
    return;
  }
  for (const LostStructure& lost : scan.lost) Recover(lost, into, stamp, repair);
}

void FileSystem::FreeLeaks(const VolumeScan& scan, Repair& repair) {
  // Only when nothing else was wrong (a block that looks unused may hold
  // what the scan could not reach), and never what was brought back.
  if (!scan.only_leaks()) return;
  std::set<uint16_t> recovered;
  for (const LostStructure& lost : scan.lost)
    recovered.insert(lost.owned.begin(), lost.owned.end());
  for (uint16_t b : scan.leaks) {
    if (recovered.count(b) || IsBlockFree(volume_, b)) continue;
    allocator_.Mark(b, true);
    ++repair.freed;
  }
}

Repair FileSystem::RepairVolume(const VolumeScan& scan, uint32_t stamp) {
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
  // What was lost comes back under LOST.FOUND before anything is freed.
  RecoverLost(scan, stamp, repair);
  FreeLeaks(scan, repair);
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
