// The one layer that changes ProDOS structures: creating, updating, moving
// and freeing entries with their blocks, rewriting the bitmap, mending what
// the check found. It alone holds a BlockWriter.
//
// Write order: at every moment the image on disk has no block claimed twice
// and no block in use that the bitmap marks free, and no directory's
// file_count is below its active entries (ProDOS 8 stops its search once it
// has seen file_count entries: an entry past the count is lost to it, and
// its CREATE may then take an active slot for a free one).
// - A new file's data and index blocks are written while nothing points at
//   them, then the bitmap marks them used on disk, then the directory's
//   file_count is raised, then the entry is written (one write when the
//   entry's slot lies in the directory's key block).
// - A subdirectory that must grow gets its new block written whole (the
//   entry in it) before the count is raised and the chain links it; its
//   size in the parent entry follows last.
// - An entry is removed before its blocks are freed: its slot cleared,
//   then the count lowered.
// - A move writes the entry into its new directory, then (a directory) the
//   header's parent link, then removes the old entry: a stop leaves one
//   file under two names, never a file in no directory.
// A kill at any moment leaves at worst leaked blocks, a count or a
// directory size one step ahead, or one file under two names: the check
// names each, and its repair mends each without freeing anything that may
// be data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "volume/fork.h"
#include "write/allocation.h"
#include "write/block_writer.h"
#include "write/fork_writer.h"
#include "write/write_result.h"
#include "volume/navigation.h"
#include "volume/structures.h"
#include "write/undelete.h"
#include "volume/volume.h"

namespace prodos {

struct VolumeScan;
struct TwoNamesFix;
struct LostStructure;
struct CountFix;
struct UsedFix;
struct Repair;

// The largest fork a file can hold without holes: 32,767 data blocks
// (with its index blocks and master index block, 32,896 blocks in all).
inline constexpr uint64_t kMaxForkSize = 16'776'704;
// The largest a fork's EOF can be (three bytes), reached with holes only.
inline constexpr uint64_t kMaxSparseForkSize = 0xFF'FFFF;

// What a new file's entry holds besides its blocks.
struct NewFile {
  std::string name;  // at most 15 characters, upper case
  uint8_t file_type = 0;
  uint16_t aux_type = 0;
  uint8_t access = 0xC3;
  uint32_t created = 0;  // date word low, time word high
  uint32_t modified = 0;
  uint16_t case_bits = 0;  // GS/OS lower-case letters of the name, or 0
  // With a resource fork the file is an extended file (storage type 5).
  ForkSource* resource = nullptr;
  // An extended file's Finder information (zeros when not given).
  std::optional<FinderInfo> finder_info;
};

// What a new subdirectory's entry holds.
struct NewDirectory {
  std::string name;  // upper case
  uint16_t case_bits = 0;
  uint32_t stamp = 0;  // its creation and modification date
};

// The fields of an entry that may change in place; the others stay.
struct EntryChange {
  std::optional<uint8_t> access;
  std::optional<uint8_t> file_type;
  std::optional<uint16_t> aux_type;
  std::optional<uint32_t> created;
  std::optional<uint32_t> modified;
};

class FileSystem {
 public:
  // The volume's one writer, made when it opens; nullptr when its image
  // cannot be written, or when it has its writer already. A damaged volume
  // gets one all the same, for its repair: every other change refuses
  // (kReadOnly) until the repair leaves it sound.
  static std::unique_ptr<FileSystem> For(Volume& volume);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  const Volume& volume() const { return volume_; }
  // Whether changes other than a repair may be made.
  bool writable() const { return !volume_.damaged(); }

  // The room changes need, asked before anything is written (a copy asks
  // for all its files at once); every change checks its own too.
  // The blocks a new file of these forks takes: key, index and data blocks
  // (holes left out), an extended file's second fork and key block.
  static uint32_t BlocksForFile(const NewFile& file, const ForkSource& data);
  // The blocks a new directory that holds `entries` entries takes.
  static uint32_t BlocksForDirectory(uint32_t entries);
  // Whether `new_entries` more entries in `directory` and `blocks` more
  // blocks beside them fit: kDone; kDirectoryFull (the volume directory
  // never grows); kDiskFull, the blocks the directory grows by counted.
  WriteResult PlanRoom(uint16_t directory, uint32_t new_entries, uint32_t blocks) const;

  // A new seedling, sapling or tree file of the source's bytes in the
  // directory whose key block is `directory` (or an extended file with both
  // forks). Names are compared in any case; the directory's own name is no
  // clash. A full subdirectory grows by a block, and its entry in the parent
  // follows. Nothing is written unless all of it fits; a source that turns
  // out not to hold what it said (kChanged) leaves the volume as it was.
  WriteResult CreateFile(uint16_t directory, const NewFile& file, ForkSource& data,
                         EntryRef* made = nullptr);
  WriteResult CreateFile(uint16_t directory, const NewFile& file,
                         std::span<const uint8_t> data, EntryRef* made = nullptr);

  // A new file in place of the file of `ref`, under the new file's name
  // (the same but for its case, or another the directory does not hold):
  // the new one's blocks are written first, then its entry over the old one
  // in one write, then the old one's blocks are freed. The old file's
  // destroy bit must be set; there must be room for both files at once.
  WriteResult ReplaceFile(const EntryRef& ref, const NewFile& file, ForkSource& data,
                          EntryRef* made = nullptr);

  // A new, empty subdirectory: one key block with its header
  // (entries_per_block 13, entry_length 39, the parent links, the bytes
  // ProDOS writes at +$10), an entry of type DIR with blocks_used 1 and
  // EOF 512.
  WriteResult CreateDirectory(uint16_t directory, const NewDirectory& made_directory,
                              EntryRef* made = nullptr);
  // The same, or the subdirectory of that name the directory holds already
  // (what goes into it then joins what is there): `created` says which.
  // kExists only when the name is a file's.
  WriteResult MakeOrFindDirectory(uint16_t directory, const NewDirectory& wanted,
                                  EntryRef& ref, bool& created);

  // Gives the entry of `ref` the name `name` in the directory whose key
  // block is `to`: its own (a rename in place) or another one of the volume
  // (a move: the entry moves, the blocks stay, both file counts follow, a
  // moved subdirectory's parent links too). A subdirectory's own header name
  // follows its entry's. The rename bit must be set; a name the target holds
  // already (but the entry's own) is kExists. `case_bits`: the new name's
  // lower-case letters; std::nullopt keeps the entry's when the name stays.
  WriteResult MoveEntry(const EntryRef& ref, uint16_t to, const std::string& name,
                        std::optional<uint16_t> case_bits = std::nullopt);

  // The volume directory header's name.
  WriteResult RenameVolume(const std::string& name, uint16_t case_bits = 0);

  // Changes fields of the entry of `ref` in place; its slot must still hold
  // the entry that `ref` names (same storage type and key block).
  WriteResult Update(const EntryRef& ref, const EntryChange& change);

  // Frees the entry of `ref` (storage type and name length become 0, the
  // name stays, as ProDOS leaves it) and then every block it owned: a file's
  // data and index blocks, an extended file's key block and both forks, an
  // empty subdirectory's blocks. As ProDOS does, the bytes of each pointer
  // of the index blocks change places and a directory's header is marked
  // free first, so that it can be brought back. The destroy bit must be set.
  WriteResult FreeEntry(const EntryRef& ref);

  // Brings a deleted entry back into its slot as PlanRevival (in
  // volume/undelete.h) found it, under the name of `revival.entry`: its
  // blocks marked used first, then its index blocks (and a directory's
  // header) put back, then the entry with the count. The slot must be as
  // it was found and the name free in its directory (kExists).
  WriteResult Revive(const DeletedSlot& slot, const Revival& revival,
                     EntryRef* made = nullptr);

  // Mends what a scan found, as far as it can be told what is right (see
  // volume_scan.h for what is kept and why), brings back what was lost
  // before anything is freed, then scans the volume again: what that finds
  // is the volume's state from then on. Of the blocks marked used that
  // nothing names it frees those of `free_unnamed` (what check fix -u was
  // told to free), and only when nothing else was wrong; no other block
  // marked used is freed.
  Repair RepairVolume(const VolumeScan& scan, uint32_t stamp,
                      const std::vector<uint16_t>& free_unnamed = {});

  // The bitmap blocks changed in memory, out to the image.
  void Flush() { allocator_.Flush(); }
  // The end of a command: the bitmap out; the next command's first write
  // looks again whether another program wrote the image meanwhile.
  void EndCommand() {
    allocator_.Flush();
    writer_.EndCommand();
  }

 private:
  explicit FileSystem(Volume& volume);
  // Where a new entry goes in a directory.
  struct SlotPlan {
    bool grow = false;  // no free slot: a block is added after `last_block`
    SlotPlace slot;
    uint16_t last_block = 0;
    std::optional<EntryRef> parent_entry;  // a growing subdirectory's entry
  };
  WriteResult PlanSlot(uint16_t directory, const std::string& name, SlotPlan& plan);
  EntryRef InsertEntry(uint16_t directory, const SlotPlan& plan, DirEntry entry,
                       uint16_t new_block);
  void RemoveFromDirectory(const EntryRef& ref, BlockBuffer& slot_block);
  void LeaveAsDestroyed(const DirEntry& entry);
  void RewriteHeader(uint16_t directory, const std::string& name,
                     std::optional<SlotPlace> parent);
  std::optional<BlockBuffer> SlotStillHolds(const EntryRef& ref);
  std::optional<std::vector<uint16_t>> BlocksOfEntry(const DirEntry& entry,
                                                     WriteResult& why);
  WriteResult MoveInPlace(const EntryRef& ref, BlockBuffer& slot_block, DirEntry entry);
  void RemoveSecondName(const TwoNamesFix& fix);
  // The repair's steps, in the order it takes them.
  void MarkInUse(const VolumeScan& scan, Repair& repair);
  void MendLinks(const VolumeScan& scan, Repair& repair);
  void MendCountsAndSizes(const VolumeScan& scan, Repair& repair);
  void RecoverLost(const VolumeScan& scan, uint32_t stamp, Repair& repair);
  void MendWhatRecoveryLeft(Repair& repair);
  void FreeUnnamed(const VolumeScan& scan, const std::vector<uint16_t>& chosen,
                   Repair& repair);
  uint16_t LostAndFound(uint32_t stamp);
  // False when LOST.FOUND has no room for it.
  bool Recover(const LostStructure& lost, uint16_t into, uint32_t stamp, Repair& repair);
  void Relink(const LostStructure& lost, Repair& repair);
  void WriteInside(const LostStructure& lost, Repair& repair);
  DirEntry EntryFor(const LostStructure& lost, const std::string& name,
                    uint32_t stamp) const;
  void SetFileCount(const CountFix& fix);
  void SetBlocksUsed(const UsedFix& fix);

  // The tests' way to the allocator (tests/test_support.h).
  friend struct VolumeTestPeer;

  Volume& volume_;
  BlockWriter writer_;
  BlockAllocator allocator_;
};

}  // namespace prodos
