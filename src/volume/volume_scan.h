// The volume scan: one walk over every directory and every file's index
// blocks (never a data block), which finds out which blocks are owned and
// what does not add up. It runs at open (a damaged volume is then open
// read-only, and allocation steers clear of every owned block) and for the
// check command, whose repair mends what the scan says how to mend.
//
// Not damage, because real disks commonly hold it: bitmap bits set past
// total_blocks, blocks marked used that nothing owns (an embedded DOS area
// on hybrid disks, data another program keeps there: counted as leaks, and
// what no lost structure holds is a notice), a subdirectory header without
// $75 at +$10, a volume directory shorter than four blocks.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace prodos {

class Volume;

struct BlockRun {
  uint32_t first = 0;
  uint32_t last = 0;  // inclusive
  bool operator==(const BlockRun&) const = default;
};

enum class NoteKind {
  kUsedButFree,        // blocks in use that the bitmap marks free
  kClaimedTwice,       // blocks two structures claim (`other` is the first owner)
  kFileCount,          // file_count `found`, active entries `expected`
  kEntryLength,        // entry_length `found` (expected 39)
  kEntriesPerBlock,    // entries_per_block `found` (expected 13)
  kHeaderPointer,      // an entry's header_pointer `found`, its directory `expected`
  kParentPointer,      // a subdirectory header's parent_pointer `found`, `expected`
  kParentEntryNumber,  // parent_entry_number `found`, `expected`
  kBadKeyBlock,        // a key block `found` at 0, 1 or past the volume
  kBadPointer,         // index pointers past the volume (`blocks`)
  kBitmapPlacement,  // the bitmap (`blocks`) overlaps blocks 0-5 or runs past the volume
  kImageShort,       // the image holds `found` blocks, total_blocks is `expected`
  kUnreadable,       // directory or index blocks (`blocks`) the image does not hold
  kChain,            // a directory chain that loops or leaves the volume at `found`
  kNotDirectory,     // a directory whose key block holds no header of its kind (`found`)
  kUnknownStorage,   // an entry (or an extended file's fork) of storage type `found`
  // A subdirectory whose entry gives blocks_used `found` (and EOF `eof`)
  // where its chain has `expected` blocks.
  kDirectorySize,
  kTwoNames,           // one file under two names (`other` the first): a move cut short
  kHeaderName,         // a subdirectory header named `other`, unlike its entry
  kParentEntryLength,  // parent_entry_length `found` (expected 39)
  kPrevPointer,        // a directory block (`blocks`) whose prev_pointer is `found`
  kBlocksUsed,         // a file's blocks_used `found`, the blocks it holds `expected`
  kEofTooLarge,        // a seedling or sapling whose EOF `found` passes `expected`
  kPastMaster,         // a tree's master index pointers 128-255 (`blocks`) not 0
  kFileOfTypeDir,      // an entry of file type $0F that is no directory
  kUnnamedBlocks,      // blocks (`blocks`) marked used that nothing names (a notice)
};

// Notes that tell of something odd that harms nothing this program does and
// that ProDOS itself may leave (a seedling whose EOF passes its block is a
// file extended by SET_EOF without data): shown by the check, but they do
// not make a volume damaged, nor keep its leaks.
bool IsNotice(NoteKind kind);

struct ScanNote {
  NoteKind kind;
  std::string path;   // the file or directory concerned, as a full pathname
  std::string other;  // kClaimedTwice, kTwoNames: the other one; kHeaderName: the header's
  std::vector<BlockRun> blocks;
  uint32_t found = 0;
  uint32_t expected = 0;
  uint32_t eof = 0;  // kDirectorySize
};

// Where an entry stands: its directory's key block, the block of its slot,
// and its number there (from 1).
struct SlotAt {
  uint16_t directory = 0;
  uint16_t block = 0;
  uint8_t number = 0;
};

// A directory whose file_count does not match its active entries.
struct CountFix {
  uint16_t key_block;
  uint16_t active;
};

// A subdirectory entry (in `entry_block`, slot `entry_number` from 1)
// whose blocks_used and EOF do not match the `blocks` of its chain.
struct SizeFix {
  uint16_t entry_block;
  uint8_t entry_number;
  uint16_t blocks;
};

// One file under two names. The repair removes one entry, never a block:
// for a directory the one its header's parent link does not name, for a
// file the second met.
struct TwoNamesFix {
  SlotAt first, second;
  bool directory = false;
  uint16_t key = 0;
};

// A subdirectory header whose name or parent_entry_length is not its
// entry's.
struct HeaderFix {
  uint16_t key;
  std::string name;
};

// A directory block whose prev_pointer should be `prev`.
struct PrevFix {
  uint16_t block;
  uint16_t prev;
};

// A file whose blocks_used (and an extended file's forks' counts) should be
// what its blocks say.
struct UsedFix {
  SlotAt entry;
  uint16_t blocks_used;
  bool extended = false;
  uint16_t data_used = 0, resource_used = 0;
};

// A pointer or an entry that a lost structure comes back without, for
// what it names is another's (or not what it says): the pointer is set to
// 0, the entry's slot cleared as a delete leaves it (its name stays), both
// before anything links the structure. What it named stays as it is.
struct LeftOut {
  uint16_t block = 0;   // the index block, or the directory block of the entry
  uint16_t slot = 0;    // the pointer's number (0-255), or the entry's (from 1)
  uint16_t target = 0;  // the block it names
  std::string entry;    // the entry's name; empty for a pointer
  std::string holder;   // the full path of what holds `target`, when the scan read it
};

// A structure found among the leaked blocks, recognised by its own shape
// wherever what pointed at it went:
// - kDirectoryBlocks: blocks of a directory read, cut off its chain, whose
//   prev link names the block the chain ended at and whose entries name
//   that directory: linked back after `after`.
// - kDirectory: a subdirectory (a header of its kind, entry length 39, 13
//   entries a block, a chain whose prev and next links agree), with every
//   entry that can be told whole under its name, type and length.
// - kExtended, kTree, kSapling: a file's key block (an extended key block,
//   a tree's master index, a sapling's index) whose pointers lead to leaked
//   blocks, but for a few into blocks another holds, which are left out.
// The repair puts all but the first back under LOST.FOUND.
struct LostStructure {
  enum class Kind { kDirectory, kSapling, kTree, kExtended, kDirectoryBlocks };
  Kind kind;
  uint16_t key = 0;             // kDirectoryBlocks: the first block cut off
  std::string name;             // a directory's header name; kDirectoryBlocks: the
                                // directory's full path; empty for a file
  uint16_t blocks = 0;          // blocks_used of its entry
  uint32_t eof = 0;             // its entry's EOF
  uint32_t files = 0;           // the active entries it brings back, all the way down
  std::vector<uint16_t> owned;  // every block it holds
  uint16_t after = 0;           // kDirectoryBlocks: the block they follow
  std::vector<LeftOut> left_out;
  // What its entries and headers must say once it has left those out:
  // written inside it before it is linked.
  std::vector<UsedFix> used_fixes;
  std::vector<CountFix> count_fixes;
};

struct VolumeScan {
  std::vector<ScanNote> notes;  // every problem; leaks are counted apart
  uint32_t leaked_blocks = 0;   // marked used, owned by nothing
  std::vector<uint16_t> leaks;  // those blocks
  std::unique_ptr<std::bitset<65536>> owned = std::make_unique<std::bitset<65536>>();
  std::vector<CountFix> count_fixes;
  std::vector<SizeFix> size_fixes;
  std::vector<TwoNamesFix> two_names;
  std::vector<HeaderFix> header_fixes;
  std::vector<PrevFix> prev_fixes;
  std::vector<UsedFix> used_fixes;
  std::vector<LostStructure> lost;
  // The check's scan: the leaks no lost structure holds, in order, and
  // those of them that hold anything but zeros (or can't be read).
  std::vector<uint16_t> unnamed;
  std::vector<uint16_t> unnamed_data;
  bool claimed_twice = false;  // by two structures that are not one file
  bool bitmap_misplaced = false;

  // Notes other than notices.
  std::size_t problems() const;
  bool damaged() const { return problems() > 0; }
  // Whether the leaks are all there is to mend: only then may the blocks
  // nothing names be freed, and then only when asked, for anything else
  // may mean that they hold what the scan could not reach.
  bool only_leaks() const { return problems() == 0; }
  // Whether the repair has anything to write; `free_unnamed`: whether it
  // is to free blocks that nothing names.
  bool Mendable(bool free_unnamed = false) const;
};

// `look_for_lost` also reads the leaked blocks for lost structures and
// tells which of the others hold data (the check does; the scan at open
// reads no data block).
VolumeScan ScanVolume(const Volume& volume, bool look_for_lost = false);

// Consecutive blocks of a sorted list as runs.
std::vector<BlockRun> RunsOf(const std::vector<uint32_t>& blocks);

}  // namespace prodos
