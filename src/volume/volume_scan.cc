#include "volume/volume_scan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "volume/fork.h"
#include "volume/volume.h"
#include "volume/volume_scan_lost.h"
#include "volume/walk.h"

namespace prodos {
namespace {

constexpr uint32_t kNoOwner = UINT32_MAX;
constexpr uint32_t kBootNode = 0;
constexpr uint32_t kBitmapNode = 1;
constexpr uint32_t kVolumeNode = 2;
constexpr uint32_t kSeedlingLimit = 512;
constexpr uint32_t kSaplingLimit = 131072;

std::vector<BlockRun> SortedRuns(const std::vector<uint16_t>& blocks) {
  std::vector<uint32_t> sorted(blocks.begin(), blocks.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return RunsOf(sorted);
}

struct Node {
  uint32_t parent;
  std::string name;
  SlotAt at{};          // where its entry stands
  uint8_t storage = 0;  // its entry's storage type
};

struct DirJob {
  uint16_t key;
  uint32_t node;
  uint16_t entry_block;  // the parent's block that holds the entry
  uint8_t entry_number;  // its number in that block, from 1
  bool root;
  uint16_t blocks_used = 0;  // what the entry says of the directory's size
  uint32_t eof = 0;
};

class Scanner {
 public:
  Scanner(const Volume& volume, bool look_for_lost)
      : volume_(volume),
        total_(volume.total_blocks()),
        owner_(65536, kNoOwner),
        look_for_lost_(look_for_lost) {}

  VolumeScan Run() {
    nodes_ = {{kNoOwner, "boot blocks"},
              {kNoOwner, "volume bitmap"},
              {kNoOwner, volume_.volume_header().name()}};
    const uint32_t image_blocks = volume_.image_blocks();
    if (image_blocks < total_)
      Note(NoteKind::kImageShort, kVolumeNode, image_blocks, total_);
    Claim(0, kBootNode);
    Claim(1, kBootNode);
    ScanBitmapPlacement();
    ScanDirectories();
    ForgiveTheMovedDirectory();
    CompareWithBitmap();
    ReportClaimedTwice();
    if (look_for_lost_) LookForLost();
    return std::move(scan_);
  }

 private:
  bool Read(uint16_t block, BlockBuffer& buffer) const {
    return block < total_ && volume_.TryReadKept(block, buffer);
  }

  std::string PathOf(uint32_t node) const {
    if (node == kBootNode || node == kBitmapNode) return nodes_[node].name;
    std::vector<uint32_t> chain;
    for (uint32_t n = node; n != kNoOwner; n = nodes_[n].parent) chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      path += "/" + nodes_[*it].name;
    return path;
  }

  ScanNote& Note(NoteKind kind, uint32_t node, uint32_t found = 0,
                 uint32_t expected = 0) {
    scan_.notes.push_back(ScanNote{kind, PathOf(node), "", {}, found, expected});
    return scan_.notes.back();
  }

  // False when another structure had the block already.
  bool Claim(uint32_t block, uint32_t node) {
    if (owner_[block] == kNoOwner) {
      owner_[block] = node;
      scan_.owned->set(block);
      return true;
    }
    twice_.emplace_back(owner_[block], node, block);
    return false;
  }

  bool ValidKey(uint32_t key) const { return key >= 2 && key < total_; }

  void ScanBitmapPlacement() {
    const uint32_t start = volume_.volume_header().bit_map_pointer();
    const uint32_t count = (total_ + 4095) / 4096;
    if (count == 0) return;
    if (start < 6 || start + count > total_) {
      scan_.bitmap_misplaced = true;
      Note(NoteKind::kBitmapPlacement, kBitmapNode, start, total_).blocks = {
          {start, start + count - 1}};
    }
    std::vector<uint16_t> unreadable;
    for (uint32_t b = start; b < start + count && b < total_; ++b) {
      Claim(b, kBitmapNode);
      BlockBuffer block;
      if (!Read(static_cast<uint16_t>(b), block))
        unreadable.push_back(static_cast<uint16_t>(b));
    }
    if (!unreadable.empty())
      Note(NoteKind::kUnreadable, kBitmapNode).blocks = SortedRuns(unreadable);
  }

  // Claims the fork's blocks; returns how many it holds (or nothing when
  // its key block is out of place).
  std::optional<uint32_t> ClaimFork(const Fork& fork, uint32_t node) {
    if (!ValidKey(fork.key)) {
      Note(NoteKind::kBadKeyBlock, node, fork.key);
      return std::nullopt;
    }
    OwnedBlocks owned = ForkOwnedBlocks(
        [&](uint16_t block, BlockBuffer& buffer) { return Read(block, buffer); }, fork,
        total_);
    for (uint16_t b : owned.blocks) Claim(b, node);
    if (!owned.outside.empty())
      Note(NoteKind::kBadPointer, node).blocks = SortedRuns(owned.outside);
    if (!owned.unreadable.empty())
      Note(NoteKind::kUnreadable, node).blocks = SortedRuns(owned.unreadable);
    if (!owned.past_master.empty()) {
      // Never followed, but never handed out either: they may be data.
      Note(NoteKind::kPastMaster, node).blocks = SortedRuns(owned.past_master);
      for (uint16_t b : owned.past_master) {
        if (b < total_) scan_.owned->set(b);
      }
    }
    const uint32_t limit = fork.storage == kSeedling  ? kSeedlingLimit
                           : fork.storage == kSapling ? kSaplingLimit
                                                      : UINT32_MAX;
    if (fork.eof > limit) Note(NoteKind::kEofTooLarge, node, fork.eof, limit);
    return static_cast<uint32_t>(owned.blocks.size());
  }

  void ScanExtended(const DirEntry& entry, uint32_t node) {
    const uint16_t key = entry.key_pointer();
    if (!ValidKey(key)) {
      Note(NoteKind::kBadKeyBlock, node, key);
      return;
    }
    if (!Claim(key, node)) return;
    BlockBuffer block;
    if (!Read(key, block)) {
      Note(NoteKind::kUnreadable, node).blocks = {{key, key}};
      return;
    }
    const ExtendedForks forks = ExtendedForksOf(block);
    uint32_t used = 1;
    bool counted = true;
    uint16_t fork_used[2] = {0, 0};
    const ForkEntry* minis[2] = {&forks.data, &forks.resource};
    for (int i = 0; i < 2; ++i) {
      const ForkEntry& mini = *minis[i];
      if (!IsForkStorage(mini.fork.storage)) {
        // Both forks are always there, if only empty: a fork of any other
        // storage type is damage, and its blocks are not to be freed.
        Note(NoteKind::kUnknownStorage, node, mini.fork.storage);
        counted = false;
        continue;
      }
      auto held = ClaimFork(mini.fork, node);
      if (!held) {
        counted = false;
        continue;
      }
      fork_used[i] = static_cast<uint16_t>(*held);
      used += *held;
    }
    if (!counted) return;
    if (used != entry.blocks_used() || fork_used[0] != forks.data.blocks_used ||
        fork_used[1] != forks.resource.blocks_used) {
      Note(NoteKind::kBlocksUsed, node, entry.blocks_used(), used);
      scan_.used_fixes.push_back(UsedFix{nodes_[node].at, static_cast<uint16_t>(used),
                                         true, fork_used[0], fork_used[1]});
    }
  }

  // One file under two names: the second entry with the key block and the
  // storage type of an entry met before.
  bool SecondName(const DirEntry& entry, uint32_t node) {
    const uint8_t storage = entry.storage_type();
    if (!IsFileEntry(entry) && storage != kSubdirEntry) return false;
    auto [at, fresh] = by_key_.emplace(entry.key_pointer(), node);
    if (fresh) return false;
    const uint32_t first = at->second;
    if (nodes_[first].storage != storage) return false;  // claimed twice, then
    ScanNote& note = Note(NoteKind::kTwoNames, node);
    note.other = PathOf(first);
    scan_.two_names.push_back(TwoNamesFix{nodes_[first].at, nodes_[node].at,
                                          storage == kSubdirEntry, entry.key_pointer()});
    first_paths_.push_back(PathOf(first));
    return true;
  }

  // A directory under two names was read through the first, but its
  // header may already name the second as its entry (the move wrote it):
  // that is the two names, not a wrong link or name.
  void ForgiveTheMovedDirectory() {
    for (std::size_t i = 0; i < scan_.two_names.size(); ++i) {
      const TwoNamesFix& fix = scan_.two_names[i];
      BlockBuffer block;
      if (!fix.directory || !Read(fix.key, block)) continue;
      const DirEntry header = DirEntry::At(block, kFirstSlot);
      if (header.parent_pointer() != fix.second.block ||
          header.parent_entry_number() != fix.second.number)
        continue;
      const std::string& first = first_paths_[i];
      std::erase_if(scan_.notes, [&](const ScanNote& note) {
        return note.path == first && (note.kind == NoteKind::kParentPointer ||
                                      note.kind == NoteKind::kParentEntryNumber ||
                                      note.kind == NoteKind::kHeaderName);
      });
      std::erase_if(scan_.header_fixes, [&](const HeaderFix& header_fix) {
        return header_fix.key == fix.key;
      });
    }
  }

  void ScanEntry(const DirEntry& entry, uint32_t node, uint16_t block, std::size_t slot,
                 std::vector<DirJob>& subdirs) {
    if (SecondName(entry, node)) return;
    const uint8_t storage = entry.storage_type();
    // A directory's type on anything but a directory: most likely a
    // subdirectory entry whose storage nibble was damaged.
    if (storage != kSubdirEntry && entry.file_type() == 0x0F)
      Note(NoteKind::kFileOfTypeDir, node);
    switch (storage) {
      case kSeedling:
      case kSapling:
      case kTree: {
        auto held = ClaimFork(ForkOf(entry), node);
        if (held && *held != entry.blocks_used()) {
          Note(NoteKind::kBlocksUsed, node, entry.blocks_used(), *held);
          scan_.used_fixes.push_back(
              UsedFix{nodes_[node].at, static_cast<uint16_t>(*held)});
        }
        break;
      }
      case kPascalArea: {  // a Pascal area: key_pointer and blocks_used blocks after it
        const uint32_t first = entry.key_pointer();
        const uint32_t count = entry.blocks_used();
        if (!ValidKey(first) || first + count > total_) {
          Note(NoteKind::kBadKeyBlock, node, first);
          break;
        }
        for (uint32_t b = first; b < first + count; ++b) Claim(b, node);
        break;
      }
      case kExtended:
        ScanExtended(entry, node);
        break;
      case kSubdirEntry:
        if (!ValidKey(entry.key_pointer())) {
          Note(NoteKind::kBadKeyBlock, node, entry.key_pointer());
          break;
        }
        subdirs.push_back(DirJob{entry.key_pointer(), node, block,
                                 static_cast<uint8_t>(slot + 1), false,
                                 entry.blocks_used(), entry.eof()});
        break;
      default:
        Note(NoteKind::kUnknownStorage, node, storage);
        break;
    }
  }

  // A directory: its header checked, then its chain walked block by block,
  // then its size and count held against what the walk found.
  void ScanDirectory(const DirJob& job, std::vector<DirJob>& subdirs) {
    if (!Claim(job.key, job.node) && !job.root) return;  // reached twice: once is enough
    BlockBuffer buffer;
    if (!Read(job.key, buffer)) {
      Note(NoteKind::kUnreadable, job.node).blocks = {{job.key, job.key}};
      return;
    }
    const DirEntry header = DirEntry::At(buffer, kFirstSlot);
    const uint8_t kind = job.root ? kVolumeHeader : kSubdirHeader;
    if (header.storage_type() != kind) {
      Note(NoteKind::kNotDirectory, job.node, header.storage_type(), kind);
      return;  // whatever it holds, it is not a directory to read entries from
    }
    const bool standard = CheckHeader(job, buffer, header);
    std::vector<DirJob> found;
    const ChainWalk walk = WalkChain(job, buffer, found);
    ends_.push_back(DirectoryEnd{job.key, walk.last, PathOf(job.node), job.entry_block,
                                 job.entry_number});
    CheckSizeAndCount(job, header, walk, standard);
    // Depth first, in the order the entries stand.
    subdirs.insert(subdirs.end(), found.rbegin(), found.rend());
  }

  // The header's fields and links; whether it lays out its entries as
  // ProDOS does (only then may its count or name be written).
  bool CheckHeader(const DirJob& job, const BlockBuffer& key, const DirEntry& header) {
    const bool standard = header.entry_length() == kEntrySize &&
                          header.entries_per_block() == kSlotsPerBlock;
    if (header.entry_length() != kEntrySize)
      Note(NoteKind::kEntryLength, job.node, header.entry_length(), kEntrySize);
    if (header.entries_per_block() != kSlotsPerBlock)
      Note(NoteKind::kEntriesPerBlock, job.node, header.entries_per_block(),
           kSlotsPerBlock);
    if (job.root) {
      // The volume directory's first block has no block before it.
      if (PrevPointer(key) != 0) {
        Note(NoteKind::kPrevPointer, job.node, PrevPointer(key), 0).blocks = {
            {job.key, job.key}};
        scan_.prev_fixes.push_back({job.key, 0});
      }
    } else {
      CheckParentLinks(job, header, standard);
    }
    return standard;
  }

  void CheckParentLinks(const DirJob& job, const DirEntry& header, bool standard) {
    if (header.parent_pointer() != job.entry_block)
      Note(NoteKind::kParentPointer, job.node, header.parent_pointer(), job.entry_block);
    if (header.parent_entry_number() != job.entry_number)
      Note(NoteKind::kParentEntryNumber, job.node, header.parent_entry_number(),
           job.entry_number);
    // ProDOS finds the entry it updates by the parent link's length.
    const bool length_wrong = header.parent_entry_length() != kEntrySize;
    if (length_wrong)
      Note(NoteKind::kParentEntryLength, job.node, header.parent_entry_length(),
           kEntrySize);
    // A rename in place writes the entry, then the header: a stop between
    // them leaves the header's old name.
    const bool name_wrong = header.name() != nodes_[job.node].name;
    if (name_wrong) Note(NoteKind::kHeaderName, job.node).other = header.name();
    if ((length_wrong || name_wrong) && standard)
      scan_.header_fixes.push_back({job.key, nodes_[job.node].name});
  }

  struct ChainWalk {
    uint32_t active = 0;  // entries in use
    uint32_t blocks = 1;
    bool whole = true;  // the chain read to its end
    uint16_t last = 0;  // the last block read
  };

  // Every block of the chain from the key block (in `buffer`) on, and the
  // entries of each.
  ChainWalk WalkChain(const DirJob& job, BlockBuffer& buffer,
                      std::vector<DirJob>& found) {
    ChainWalk walk;
    ChainGuard chain(total_);
    chain.Enter(job.key);
    uint16_t block = job.key;
    for (;;) {
      walk.last = block;
      ScanBlockEntries(job, block, buffer, walk, found);
      const uint16_t next = NextPointer(buffer);
      if (next == 0) break;
      walk.whole = false;
      if (!chain.Enter(next)) {
        Note(NoteKind::kChain, job.node, next);
        break;
      }
      if (!Claim(next, job.node)) break;
      if (!Read(next, buffer)) {
        Note(NoteKind::kUnreadable, job.node).blocks = {{next, next}};
        break;
      }
      if (PrevPointer(buffer) != block) {
        Note(NoteKind::kPrevPointer, job.node, PrevPointer(buffer), block).blocks = {
            {next, next}};
        scan_.prev_fixes.push_back({next, block});
      }
      walk.whole = true;
      block = next;
      ++walk.blocks;
    }
    return walk;
  }

  void ScanBlockEntries(const DirJob& job, uint16_t block, const BlockBuffer& buffer,
                        ChainWalk& walk, std::vector<DirJob>& found) {
    for (std::size_t slot = 0; slot < kSlotsPerBlock; ++slot) {
      if (block == job.key && slot == 0) continue;  // the header
      const std::size_t position = kFirstSlot + slot * kEntrySize;
      const DirEntry entry = DirEntry::At(buffer, position);
      if (entry.storage_type() == kFreeSlot) continue;
      ++walk.active;
      const uint32_t node = static_cast<uint32_t>(nodes_.size());
      nodes_.push_back({job.node, entry.name(),
                        SlotAt{job.key, block, static_cast<uint8_t>(slot + 1)},
                        entry.storage_type()});
      if (entry.header_pointer() != job.key)
        Note(NoteKind::kHeaderPointer, node, entry.header_pointer(), job.key);
      ScanEntry(entry, node, block, slot, found);
    }
  }

  void CheckSizeAndCount(const DirJob& job, const DirEntry& header, const ChainWalk& walk,
                         bool standard) {
    // A stop while a subdirectory grew can leave its entry a block behind
    // the chain, the one moment between the two writes.
    if (!job.root && walk.whole &&
        (job.blocks_used != walk.blocks || job.eof != walk.blocks * kBlockSize)) {
      Note(NoteKind::kDirectorySize, job.node, job.blocks_used, walk.blocks).eof =
          job.eof;
      scan_.size_fixes.push_back(
          {job.entry_block, job.entry_number, static_cast<uint16_t>(walk.blocks)});
    }
    if (walk.active != header.file_count()) {
      Note(NoteKind::kFileCount, job.node, header.file_count(), walk.active);
      // Only a count taken over the whole chain, read as ProDOS lays it
      // out, may be written: one cut short would lose the entries past it.
      if (walk.whole && standard)
        scan_.count_fixes.push_back({job.key, static_cast<uint16_t>(walk.active)});
    }
  }

  void ScanDirectories() {
    if (!ValidKey(kRootBlock)) {
      Note(NoteKind::kBadKeyBlock, kVolumeNode, kRootBlock);
      return;
    }
    std::vector<DirJob> stack{{kRootBlock, kVolumeNode, 0, 0, true}};
    while (!stack.empty()) {
      DirJob job = stack.back();
      stack.pop_back();
      ScanDirectory(job, stack);
    }
  }

  void CompareWithBitmap() {
    std::vector<uint32_t> order;  // owners in the order their first block comes
    std::map<uint32_t, std::vector<uint32_t>> used_but_free;
    const VolumeBitmap& bitmap = volume_.bitmap();
    for (uint32_t b = 0; b < total_; ++b) {
      const bool free = bitmap.IsFree(b);
      if (owner_[b] != kNoOwner && free) {
        auto& blocks = used_but_free[owner_[b]];
        if (blocks.empty()) order.push_back(owner_[b]);
        blocks.push_back(b);
      } else if (owner_[b] == kNoOwner && !free && !scan_.owned->test(b)) {
        scan_.leaks.push_back(static_cast<uint16_t>(b));
      }
    }
    for (uint32_t owner : order)
      Note(NoteKind::kUsedButFree, owner).blocks = RunsOf(used_but_free[owner]);
    scan_.leaked_blocks = static_cast<uint32_t>(scan_.leaks.size());
  }

  void ReportClaimedTwice() {
    if (twice_.empty()) return;
    scan_.claimed_twice = true;
    std::vector<std::pair<uint32_t, uint32_t>> order;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> blocks;
    for (auto [first, second, block] : twice_) {
      auto& list = blocks[{first, second}];
      if (list.empty()) order.emplace_back(first, second);
      list.push_back(block);
    }
    for (const auto& pair : order) {
      auto list = blocks[pair];
      std::sort(list.begin(), list.end());
      ScanNote& note = Note(NoteKind::kClaimedTwice, pair.second);
      note.other = PathOf(pair.first);
      note.blocks = RunsOf(list);
    }
  }

  // --- What the check looks for among the leaked blocks ----------------

  void LookForLost() {
    const LostSearch search{volume_, scan_.leaks, ends_, [this](uint16_t block) {
                              return owner_[block] == kNoOwner ? std::string()
                                                               : PathOf(owner_[block]);
                            }};
    scan_.lost = FindLostStructures(search);
    for (const LostStructure& lost : scan_.lost) {
      if (lost.kind == LostStructure::Kind::kDirectoryBlocks)
        KeepSizeAndCount(lost.after);
    }
    std::set<uint16_t> named;
    for (const LostStructure& lost : scan_.lost)
      named.insert(lost.owned.begin(), lost.owned.end());
    for (uint16_t b : scan_.leaks) {
      if (named.count(b)) continue;
      scan_.unnamed.push_back(b);
      BlockBuffer block;
      if (!Read(b, block) ||
          std::any_of(block.begin(), block.end(), [](uint8_t c) { return c != 0; }))
        scan_.unnamed_data.push_back(b);
    }
    if (scan_.unnamed.empty()) return;
    std::vector<uint32_t> runs(scan_.unnamed.begin(), scan_.unnamed.end());
    Note(NoteKind::kUnnamedBlocks, kVolumeNode).blocks = RunsOf(runs);
  }

  // The directory whose chain ended at `last` gets its cut-off blocks
  // back: its count and size are what they will be then, not what the
  // walk found.
  void KeepSizeAndCount(uint16_t last) {
    for (const DirectoryEnd& end : ends_) {
      if (end.last != last) continue;
      std::erase_if(scan_.count_fixes,
                    [&](const CountFix& fix) { return fix.key_block == end.key; });
      std::erase_if(scan_.size_fixes, [&](const SizeFix& fix) {
        return fix.entry_block == end.entry_block && fix.entry_number == end.entry_number;
      });
    }
  }

  const Volume& volume_;
  const uint32_t total_;
  std::vector<uint32_t> owner_;
  std::vector<Node> nodes_;
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> twice_;
  std::unordered_map<uint16_t, uint32_t> by_key_;  // an entry's key block -> its node
  std::vector<std::string> first_paths_;           // of each of scan_.two_names
  std::vector<DirectoryEnd> ends_;  // where the walk of each directory ended
  const bool look_for_lost_;
  VolumeScan scan_;
};

}  // namespace

bool IsNotice(NoteKind kind) {
  return kind == NoteKind::kEofTooLarge || kind == NoteKind::kUnnamedBlocks;
}

std::size_t VolumeScan::problems() const {
  return static_cast<std::size_t>(
      std::count_if(notes.begin(), notes.end(),
                    [](const ScanNote& note) { return !IsNotice(note.kind); }));
}

bool VolumeScan::Mendable(bool free_unnamed) const {
  const bool used_but_free = std::any_of(
      notes.begin(), notes.end(),
      [](const ScanNote& note) { return note.kind == NoteKind::kUsedButFree; });
  return used_but_free || !count_fixes.empty() || !size_fixes.empty() ||
         !two_names.empty() || !header_fixes.empty() || !prev_fixes.empty() ||
         !used_fixes.empty() || !lost.empty() ||
         (free_unnamed && only_leaks() && !unnamed.empty());
}

std::vector<BlockRun> RunsOf(const std::vector<uint32_t>& blocks) {
  std::vector<BlockRun> runs;
  for (uint32_t b : blocks) {
    if (!runs.empty() && runs.back().last + 1 == b) {
      runs.back().last = b;
    } else {
      runs.push_back({b, b});
    }
  }
  return runs;
}

VolumeScan ScanVolume(const Volume& volume, bool look_for_lost) {
  return Scanner(volume, look_for_lost).Run();
}

}  // namespace prodos
