#include "volume/volume_scan_lost.h"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "volume/fork.h"
#include "volume/volume.h"

namespace prodos {
namespace {

constexpr uint32_t kIndexPointers = 256;
constexpr uint32_t kMasterPointers = 128;  // a tree's master index uses 0-127
// A lost index block that nothing but its shape says is one may hold a few
// pointers into blocks another holds (a stray write), left out: at most one
// for each this many that lead to leaked blocks. More, and it is no index
// block. One an entry names as a file's may hold any number.
constexpr std::size_t kGoodPerStray = 8;
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxChain = 65535;

bool IsEntryStorage(uint8_t storage) {
  return IsForkStorage(storage) || storage == kPascalArea || storage == kExtended ||
         storage == kSubdirEntry;
}

bool IsNameByte(uint8_t c, bool first) {
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '.'));
}

bool HasFileName(const DirEntry& entry) {
  const uint8_t length = entry.name_length();
  if (length == 0) return false;
  for (uint8_t i = 0; i < length; ++i) {
    if (!IsNameByte(entry.bytes[1 + i], i == 0)) return false;
  }
  return true;
}

bool ZeroFrom(const BlockBuffer& block, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (block[i] != 0) return false;
  }
  return true;
}

// An extended key block as ProDOS writes one: two mini-entries of a fork's
// storage type, each EOF within what its storage type holds, the Finder
// entries (18 bytes each, or none) and zeros everywhere else.
bool LooksLikeExtendedKey(const BlockBuffer& block) {
  constexpr std::size_t kFinderEnd = kFinderInfoAt + kFinderInfoSize;
  for (std::size_t at : {kDataMiniEntry, kResourceMiniEntry}) {
    const ForkEntry mini = MiniEntryAt(block, at);
    if (block[at] != mini.fork.storage) return false;  // a high nibble of 0
    if ((mini.fork.storage == kSeedling && mini.fork.eof > kBlockSize) ||
        (mini.fork.storage == kSapling && mini.fork.eof > kIndexPointers * kBlockSize))
      return false;
  }
  for (std::size_t size_at : {kFinderInfoAt, kFinderInfoAt + 18}) {
    if (block[size_at] != 0 && block[size_at] != 18) return false;
  }
  return ZeroFrom(block, kFinderEnd, kResourceMiniEntry) &&
         ZeroFrom(block, kResourceMiniEntry + 8, kBlockSize);
}

// What a structure being put together holds and leaves out, inside the
// drafts around it (a file's inside its directory's): merged into them
// once it is whole, dropped if it is not.
struct Draft {
  explicit Draft(const Draft* around = nullptr) : outer(around) {}
  const Draft* outer;
  std::set<uint16_t> seen;
  std::vector<uint16_t> owned;
  std::vector<LeftOut> left_out;
  std::vector<UsedFix> used_fixes;
  std::vector<CountFix> count_fixes;
  uint32_t files = 0;

  bool Holds(uint16_t block) const {
    return seen.count(block) > 0 || (outer != nullptr && outer->Holds(block));
  }
  void Take(uint16_t block) {
    seen.insert(block);
    owned.push_back(block);
  }
  void Merge(Draft&& inner) {
    seen.insert(inner.seen.begin(), inner.seen.end());
    owned.insert(owned.end(), inner.owned.begin(), inner.owned.end());
    left_out.insert(left_out.end(), inner.left_out.begin(), inner.left_out.end());
    used_fixes.insert(used_fixes.end(), inner.used_fixes.begin(), inner.used_fixes.end());
    count_fixes.insert(count_fixes.end(), inner.count_fixes.begin(),
                       inner.count_fixes.end());
    files += inner.files;
  }
};

// An index block read as one: its pointers (0 where there is none or one
// is left out) and the pointers left out, by number.
struct IndexRead {
  std::vector<uint16_t> pointers;
  std::vector<std::pair<uint32_t, uint16_t>> strays;
  uint32_t last = 0;  // 1 + the number of the last pointer that is not 0
};

struct ForkTaken {
  uint16_t blocks = 0;
  uint32_t eof = 0;  // to the end of its last data block
};

struct ExtendedTaken {
  uint16_t blocks = 0;
  uint16_t data_used = 0, resource_used = 0;
};

LostStructure Lost(LostStructure::Kind kind, uint16_t key, std::string name,
                   uint16_t blocks, uint32_t eof) {
  LostStructure lost;
  lost.kind = kind;
  lost.key = key;
  lost.name = std::move(name);
  lost.blocks = blocks;
  lost.eof = eof;
  return lost;
}

class LostFinder {
 public:
  explicit LostFinder(const LostSearch& search)
      : volume_(search.volume),
        total_(search.volume.total_blocks()),
        leaks_(search.leaks),
        ends_(search.ends),
        holder_(search.holder),
        leaked_(search.leaks.begin(), search.leaks.end()) {}

  std::vector<LostStructure> Find() {
    FindCutOffBlocks();
    FindDirectories();
    for (uint16_t b : leaks_) {
      Draft draft;
      if (!Available(b)) continue;
      if (auto file = TakeExtended(b, draft, true)) {
        Found(Lost(LostStructure::Kind::kExtended, b, "", file->blocks, kBlockSize),
              std::move(draft));
      }
    }
    for (uint8_t storage : {uint8_t{kTree}, uint8_t{kSapling}}) {
      for (uint16_t b : leaks_) {
        Draft draft;
        if (!Available(b)) continue;
        if (auto fork = TakeFork(storage, b, draft, true)) {
          const auto kind = storage == kTree ? LostStructure::Kind::kTree
                                             : LostStructure::Kind::kSapling;
          Found(Lost(kind, b, "", fork->blocks, fork->eof), std::move(draft));
        }
      }
    }
    return std::move(found_);
  }

 private:
  bool Read(uint16_t block, BlockBuffer& buffer) const {
    return block < total_ && volume_.TryReadKept(block, buffer);
  }
  // Leaked, and in no structure found so far.
  bool Available(uint16_t block) const {
    return leaked_.count(block) > 0 && taken_.count(block) == 0;
  }

  // Takes the structure unless a block of it is taken already.
  void Found(LostStructure lost, Draft&& draft) {
    for (uint16_t b : draft.owned) {
      if (taken_.count(b)) return;
    }
    taken_.insert(draft.owned.begin(), draft.owned.end());
    lost.owned = std::move(draft.owned);
    lost.left_out = std::move(draft.left_out);
    lost.used_fixes = std::move(draft.used_fixes);
    lost.count_fixes = std::move(draft.count_fixes);
    lost.files = draft.files;
    found_.push_back(std::move(lost));
  }

  std::optional<IndexRead> ReadIndex(uint16_t block, uint32_t count, const Draft& draft,
                                     bool shape_alone) const;
  void TakePointers(uint16_t block, const IndexRead& index, Draft& draft) const;
  std::optional<ForkTaken> TakeFork(uint8_t storage, uint16_t key, Draft& draft,
                                    bool shape_alone) const;
  std::optional<uint32_t> TakeTree(uint16_t key, Draft& fork, bool shape_alone) const;
  std::optional<ExtendedTaken> TakeExtended(uint16_t key, Draft& draft,
                                            bool shape_alone) const;
  std::optional<std::vector<uint16_t>> TakeChain(uint16_t first, BlockBuffer buffer,
                                                 Draft& draft) const;
  std::optional<uint16_t> TakeDirectory(uint16_t key, Draft& draft, int depth) const;
  void TakeEntries(uint16_t key, const std::vector<uint16_t>& blocks, Draft& draft,
                   int depth) const;
  bool TakeEntry(const DirEntry& entry, const SlotAt& at, Draft& draft, int depth) const;
  bool TakePascalArea(const DirEntry& entry, Draft& draft) const;
  void FindCutOffBlocks();
  void FindDirectories();

  const Volume& volume_;
  const uint32_t total_;
  const std::vector<uint16_t>& leaks_;
  const std::vector<DirectoryEnd>& ends_;
  const std::function<std::string(uint16_t)>& holder_;
  const std::set<uint16_t> leaked_;
  std::set<uint16_t> taken_;  // blocks of the structures found
  std::vector<LostStructure> found_;
};

// The pointers of a lost index block (256 of them, or a master index's 128,
// whose others must be 0), if it is one: no pointer past the volume, to
// itself or to a free block, at least one to a leaked block nothing holds,
// and (`shape_alone`) few into blocks another holds or this structure
// already, which are left out.
std::optional<IndexRead> LostFinder::ReadIndex(uint16_t block, uint32_t count,
                                               const Draft& draft,
                                               bool shape_alone) const {
  BlockBuffer buffer;
  if (!Read(block, buffer)) return std::nullopt;
  IndexRead index;
  std::set<uint16_t> here;
  std::size_t good = 0;
  for (uint32_t i = 0; i < kIndexPointers; ++i) {
    const uint16_t p = IndexPointer(buffer, i);
    if (i >= count) {
      if (p != 0) return std::nullopt;
      continue;
    }
    index.pointers.push_back(0);
    if (p == 0) continue;
    index.last = i + 1;
    if (p == block || p >= total_ || volume_.bitmap().IsFree(p)) return std::nullopt;
    if (Available(p) && !draft.Holds(p) && here.insert(p).second) {
      index.pointers.back() = p;
      ++good;
    } else {
      index.strays.emplace_back(i, p);
    }
  }
  if (good == 0 || (shape_alone && index.strays.size() * kGoodPerStray > good))
    return std::nullopt;
  return index;
}

void LostFinder::TakePointers(uint16_t block, const IndexRead& index,
                              Draft& draft) const {
  for (uint16_t p : index.pointers) {
    if (p != 0) draft.Take(p);
  }
  for (auto [i, p] : index.strays)
    draft.left_out.push_back({block, static_cast<uint16_t>(i), p, "", holder_(p)});
}

// A lost fork of storage type `storage` at `key`, into `draft` when it is
// one (`shape_alone`: when nothing but its blocks say so).
std::optional<ForkTaken> LostFinder::TakeFork(uint8_t storage, uint16_t key, Draft& draft,
                                              bool shape_alone) const {
  if (!IsForkStorage(storage) || !Available(key) || draft.Holds(key)) return std::nullopt;
  Draft fork{&draft};
  fork.Take(key);
  uint32_t last = 1;  // data blocks, to the last that is not 0
  if (storage == kSapling) {
    auto index = ReadIndex(key, kIndexPointers, fork, shape_alone);
    if (!index) return std::nullopt;
    TakePointers(key, *index, fork);
    last = index->last;
  } else if (storage == kTree) {
    auto tree_last = TakeTree(key, fork, shape_alone);
    if (!tree_last) return std::nullopt;
    last = *tree_last;
  }
  const ForkTaken taken{static_cast<uint16_t>(fork.owned.size()),
                        static_cast<uint32_t>(last * kBlockSize)};
  draft.Merge(std::move(fork));
  return taken;
}

// A tree's master index and the index blocks it leads to, of which at least
// half must be index blocks (`shape_alone`; else one) (a pointer to one that
// is not is left out); its data blocks to the last.
std::optional<uint32_t> LostFinder::TakeTree(uint16_t key, Draft& fork,
                                             bool shape_alone) const {
  auto master = ReadIndex(key, kMasterPointers, fork, shape_alone);
  if (!master) return std::nullopt;
  uint32_t last = 0;
  std::size_t good = 0;
  std::size_t no_index = 0;
  for (uint32_t m = 0; m < kMasterPointers; ++m) {
    const uint16_t p = master->pointers[m];
    if (p == 0) continue;
    auto index = ReadIndex(p, kIndexPointers, fork, shape_alone);
    if (!index) {
      master->strays.emplace_back(m, p);
      ++no_index;
      continue;
    }
    fork.Take(p);
    TakePointers(p, *index, fork);
    last = m * kIndexPointers + index->last;
    ++good;
  }
  if (good == 0 || (shape_alone && no_index > good)) return std::nullopt;
  for (auto [m, p] : master->strays)
    fork.left_out.push_back({key, static_cast<uint16_t>(m), p, "", holder_(p)});
  return last;
}

// A lost extended file's key block and both forks. `shape_alone`: nothing
// but the block says it is one, so it must be laid out as ProDOS lays one.
std::optional<ExtendedTaken> LostFinder::TakeExtended(uint16_t key, Draft& draft,
                                                      bool shape_alone) const {
  BlockBuffer buffer;
  if (!Available(key) || draft.Holds(key) || !Read(key, buffer)) return std::nullopt;
  if (shape_alone && !LooksLikeExtendedKey(buffer)) return std::nullopt;
  const ExtendedForks forks = ExtendedForksOf(buffer);
  Draft file{&draft};
  file.Take(key);
  const auto data =
      TakeFork(forks.data.fork.storage, forks.data.fork.key, file, shape_alone);
  if (!data) return std::nullopt;
  const auto resource =
      TakeFork(forks.resource.fork.storage, forks.resource.fork.key, file, shape_alone);
  if (!resource) return std::nullopt;
  const ExtendedTaken taken{static_cast<uint16_t>(file.owned.size()), data->blocks,
                            resource->blocks};
  draft.Merge(std::move(file));
  return taken;
}

// The chain of directory blocks from `first` (its bytes in `buffer`) on, if
// every next block is leaked and names the one before as its prev, to a
// next link of 0.
std::optional<std::vector<uint16_t>> LostFinder::TakeChain(uint16_t first,
                                                           BlockBuffer buffer,
                                                           Draft& draft) const {
  std::vector<uint16_t> blocks{first};
  draft.Take(first);
  for (;;) {
    const uint16_t next = NextPointer(buffer);
    if (next == 0) return blocks;
    if (blocks.size() >= kMaxChain || !Available(next) || draft.Holds(next) ||
        !Read(next, buffer) || PrevPointer(buffer) != blocks.back())
      return std::nullopt;
    draft.Take(next);
    blocks.push_back(next);
  }
}

// A lost subdirectory at `key`, known by its header and its chain, with
// the entries that can be told whole; its number of blocks.
std::optional<uint16_t> LostFinder::TakeDirectory(uint16_t key, Draft& draft,
                                                  int depth) const {
  BlockBuffer buffer;
  if (depth > kMaxDepth || !Available(key) || draft.Holds(key) || !Read(key, buffer) ||
      PrevPointer(buffer) != 0)
    return std::nullopt;
  const DirEntry header = DirEntry::At(buffer, kFirstSlot);
  if (header.storage_type() != kSubdirHeader || header.name_length() == 0 ||
      header.entry_length() != kEntrySize || header.entries_per_block() != kSlotsPerBlock)
    return std::nullopt;
  Draft directory{&draft};
  auto chain = TakeChain(key, buffer, directory);
  if (!chain) return std::nullopt;
  TakeEntries(key, *chain, directory, depth);
  draft.Merge(std::move(directory));
  return static_cast<uint16_t>(chain->size());
}

// Each entry of the directory blocks whose structure can be told whole
// comes back with it; each other is left out. The directory's count (when
// its header is among the blocks) follows what comes back.
void LostFinder::TakeEntries(uint16_t key, const std::vector<uint16_t>& blocks,
                             Draft& draft, int depth) const {
  uint16_t kept = 0;
  uint16_t counted = 0;
  for (uint16_t block : blocks) {
    BlockBuffer buffer;
    Read(block, buffer);
    if (block == key) counted = DirEntry::At(buffer, kFirstSlot).file_count();
    for (std::size_t slot = block == key ? 1 : 0; slot < kSlotsPerBlock; ++slot) {
      const DirEntry entry = DirEntry::At(buffer, kFirstSlot + slot * kEntrySize);
      if (entry.storage_type() == kFreeSlot) continue;
      const SlotAt at{key, block, static_cast<uint8_t>(slot + 1)};
      if (TakeEntry(entry, at, draft, depth)) {
        ++kept;
        ++draft.files;
      } else {
        draft.left_out.push_back({block, at.number, entry.key_pointer(), entry.name(),
                                  holder_(entry.key_pointer())});
      }
    }
  }
  if (blocks.front() == key && kept != counted) draft.count_fixes.push_back({key, kept});
}

bool LostFinder::TakeEntry(const DirEntry& entry, const SlotAt& at, Draft& draft,
                           int depth) const {
  const uint16_t key = entry.key_pointer();
  const uint8_t storage = entry.storage_type();
  if (storage == kSubdirEntry) return TakeDirectory(key, draft, depth + 1).has_value();
  if (storage == kPascalArea) return TakePascalArea(entry, draft);
  if (storage == kExtended) {
    const auto file = TakeExtended(key, draft, false);
    if (!file) return false;
    BlockBuffer buffer;
    Read(key, buffer);
    const ExtendedForks forks = ExtendedForksOf(buffer);
    if (file->blocks != entry.blocks_used() ||
        file->data_used != forks.data.blocks_used ||
        file->resource_used != forks.resource.blocks_used)
      draft.used_fixes.push_back(
          UsedFix{at, file->blocks, true, file->data_used, file->resource_used});
    return true;
  }
  const auto fork = TakeFork(storage, key, draft, false);
  if (!fork) return false;
  if (fork->blocks != entry.blocks_used())
    draft.used_fixes.push_back(UsedFix{at, fork->blocks});
  return true;
}

bool LostFinder::TakePascalArea(const DirEntry& entry, Draft& draft) const {
  const uint32_t first = entry.key_pointer();
  const uint32_t end = first + entry.blocks_used();
  if (first < 2 || end > total_) return false;
  for (uint32_t b = first; b < end; ++b) {
    if (!Available(static_cast<uint16_t>(b)) || draft.Holds(static_cast<uint16_t>(b)))
      return false;
  }
  for (uint32_t b = first; b < end; ++b) draft.Take(static_cast<uint16_t>(b));
  return true;
}

// Blocks of a directory read, cut off its chain: the first names the block
// the walk ended at as its prev, and no other leaked block does.
void LostFinder::FindCutOffBlocks() {
  // Leaked directory blocks by their prev link, the empty ones too: one of
  // those may be the block that follows as well.
  std::multimap<uint16_t, uint16_t> by_prev;
  for (uint16_t b : leaks_) {
    BlockBuffer buffer;
    if (Read(b, buffer) && PrevPointer(buffer) != 0 && EntriesNameDirectory(buffer))
      by_prev.emplace(PrevPointer(buffer), b);
  }
  for (const DirectoryEnd& end : ends_) {
    if (by_prev.count(end.last) != 1) continue;
    const uint16_t first = by_prev.find(end.last)->second;
    BlockBuffer buffer;
    if (!Available(first) || !Read(first, buffer) ||
        EntriesNameDirectory(buffer) != end.key)
      continue;
    Draft draft;
    auto chain = TakeChain(first, buffer, draft);
    if (!chain) continue;
    TakeEntries(end.key, *chain, draft, 0);
    LostStructure lost = Lost(LostStructure::Kind::kDirectoryBlocks, first, end.path,
                              static_cast<uint16_t>(chain->size()),
                              static_cast<uint32_t>(chain->size() * kBlockSize));
    lost.after = end.last;
    Found(std::move(lost), std::move(draft));
  }
}

// Lost directories, whole: of those inside another only the outermost.
void LostFinder::FindDirectories() {
  std::vector<std::pair<LostStructure, Draft>> candidates;
  for (uint16_t b : leaks_) {
    Draft draft;
    const auto blocks = TakeDirectory(b, draft, 0);
    if (!blocks) continue;
    BlockBuffer buffer;
    Read(b, buffer);
    LostStructure lost =
        Lost(LostStructure::Kind::kDirectory, b, DirEntry::At(buffer, kFirstSlot).name(),
             *blocks, static_cast<uint32_t>(*blocks * kBlockSize));
    candidates.emplace_back(std::move(lost), std::move(draft));
  }
  std::set<uint16_t> inside;
  for (const auto& [lost, draft] : candidates) {
    for (uint16_t b : draft.owned) {
      if (b != lost.key) inside.insert(b);
    }
  }
  for (auto& [lost, draft] : candidates) {
    if (!inside.count(lost.key)) Found(std::move(lost), std::move(draft));
  }
}

}  // namespace

std::optional<uint16_t> EntriesNameDirectory(const BlockBuffer& block) {
  std::optional<uint16_t> named;
  for (std::size_t slot = 0; slot < kSlotsPerBlock; ++slot) {
    const DirEntry entry = DirEntry::At(block, kFirstSlot + slot * kEntrySize);
    if (entry.storage_type() == kFreeSlot) continue;
    if (!IsEntryStorage(entry.storage_type()) || !HasFileName(entry)) return std::nullopt;
    if (named && entry.header_pointer() != *named) return std::nullopt;
    named = entry.header_pointer();
  }
  return named ? named : std::optional<uint16_t>(0);
}

std::vector<LostStructure> FindLostStructures(const LostSearch& search) {
  return LostFinder(search).Find();
}

}  // namespace prodos
