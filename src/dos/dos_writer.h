// The one writer of a DOS volume: creating, replacing, deleting, renaming,
// locking and bringing back files, and mending what the scan found. It
// alone writes a sector; after each change the volume reads what it knows
// again.
//
// Write order: at every moment the disk has no sector claimed twice and no
// sector in use that the VTOC's bitmap marks free.
// - A new file's data sectors and T/S lists are written while nothing
//   points at them, then the VTOC marks them used, then the catalog entry
//   is written (one sector write).
// - A delete removes the entry first (its T/S track set to $FF, the old
//   track kept in the name's last byte, as DOS does), then frees the
//   sectors in the VTOC.
// - A replacement writes the new file's sectors and marks them, then
//   writes the entry over the old one, then frees the old sectors.
// - A file brought back has its sectors marked used before its entry
//   returns.
// A stop at any moment leaves at worst sectors marked used that no file
// names: the scan counts them, and the repair frees none of them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_convert.h"
#include "dos/dos_names.h"
#include "dos/dos_volume.h"

namespace prodos {

enum class DosWriteResult {
  kDone,
  kReadOnly,        // the image cannot be written, or the volume is damaged
  kExists,          // the catalog holds the name already
  kCatalogFull,     // no free catalog entry
  kDiskFull,        // not enough free sectors for all of it: nothing was written
  kDamaged,         // the entry is no longer what it was (or its T/S lists are not whole)
  kLocked,          // a locked file is not deleted, renamed or replaced
  kNotRecoverable,  // a deleted file whose sectors are in use or whose lists are gone
};

// A new file: its name and what it holds.
struct DosNewFile {
  DosName name{};
  DosFileForm form;
};

// Whether a deleted entry can come back, and the sectors it would take.
struct DosRecovery {
  bool possible = false;
  std::string why;  // when not: "its sectors are in use", ...
  DosFileMap map;
};
DosRecovery CheckRecovery(const DosVolume& volume, const DosEntry& deleted);

// What a repair changed.
struct DosRepair {
  uint32_t marked_used = 0;    // sectors in use the bitmap had as free
  uint32_t counts_set = 0;     // entries' sector counts
  uint32_t links_cut = 0;      // catalog and T/S list links that looped or left the disk
  uint32_t pairs_cleared = 0;  // data pairs off the disk, now holes
  bool was_damaged = false;
  bool damaged = false;  // what the scan after the repair found
};

class DosWriter {
 public:
  // The volume's one writer; nullptr when its image cannot be written or
  // it has its writer already. A damaged volume gets one for its repair:
  // every other change refuses (kReadOnly) until the repair leaves it
  // sound.
  static std::unique_ptr<DosWriter> For(DosVolume& volume);
  ~DosWriter();
  DosWriter(const DosWriter&) = delete;
  DosWriter& operator=(const DosWriter&) = delete;

  const DosVolume& volume() const { return volume_; }
  bool writable() const { return !volume_.damaged(); }

  // The room changes need, asked before anything is written: the sectors
  // a new file takes (its T/S lists and data sectors, holes left out), the
  // sectors and catalog entries free for new files.
  static uint32_t SectorsFor(const DosFileForm& form);
  uint32_t AvailableSectors() const;
  uint32_t FreeEntries() const;
  // kDone when `files` more files of `sectors` sectors in all fit;
  // kCatalogFull or kDiskFull otherwise.
  DosWriteResult PlanRoom(uint32_t files, uint32_t sectors) const;

  // A new file; the name must be free (compared as DOS does: the same
  // characters). `made` (may be null) gets its entry.
  DosWriteResult Create(const DosNewFile& file, DosEntry* made = nullptr);
  // A new file in place of `old` (which must not be locked), under the
  // new file's name; room for both at once is needed.
  DosWriteResult Replace(const DosEntry& old, const DosNewFile& file,
                         DosEntry* made = nullptr);
  DosWriteResult Delete(const DosEntry& entry);
  DosWriteResult Rename(const DosEntry& entry, const DosName& name);
  DosWriteResult SetLocked(const DosEntry& entry, bool locked);
  // A deleted entry back as it was (its name's last byte, which held the
  // old track, a blank again) or under `name`.
  DosWriteResult Undelete(const DosEntry& deleted, std::optional<DosName> name,
                          DosEntry* made = nullptr);
  // Mends the bitmap (sectors in use marked free are marked used), the
  // sector counts and the links that loop or leave the disk; frees
  // nothing. Sectors claimed twice and headers past their sectors stay as
  // they are, named by the scan after it.
  DosRepair Repair();

 private:
  explicit DosWriter(DosVolume& volume);
  struct Slot {
    DosTs catalog;
    int slot = 0;
    bool never_used = false;
  };
  struct Layout;  // where a new file's lists and data sectors go

  std::optional<Slot> FreeSlot() const;
  bool NameTaken(const DosName& name, const DosEntry* besides) const;
  DosWriteResult CheckEntry(const DosEntry& entry, DosSector& catalog) const;
  DosWriteResult WriteFile(const DosFileForm& form, DosSector& vtoc, Layout& layout);
  void PutEntry(DosSector& catalog, int slot, const uint8_t* bytes);
  // Marks free the sectors of `map` the scan gave to files()[owner], and
  // writes the VTOC.
  void FreeSectors(const DosFileMap& map, int owner, DosSector& vtoc);
  void EndAfter(const Slot& slot, DosSector& catalog);
  DosEntry EntryAt(const Slot& slot) const;
  void CutLinks(DosRepair& repair);
  void MendMarksAndCounts(DosRepair& repair);
  void Read(DosTs ts, DosSector& out) const;
  void Write(DosTs ts, const DosSector& data);
  // Runs a change; a sector that fails throws DosError after the volume has
  // read its state again.
  template <typename Change>
  DosWriteResult Run(Change&& change);

  DosVolume& volume_;
};

}  // namespace prodos
