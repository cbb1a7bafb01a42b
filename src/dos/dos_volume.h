// An open DOS 3.3 or 3.2 volume, read-only to all but its writer: the
// VTOC, the catalog's entries and what the scan found, read at mount.
// Anyone may read through it; its one writer (dos/dos_writer.h) alone
// writes a sector and brings what the volume knows up to date.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/sector_device.h"
#include "dos/dos_layout.h"
#include "dos/dos_names.h"
#include "dos/dos_scan.h"

namespace prodos {

// A sector the writer could not read or write: thrown from inside a
// command, which says what it was doing. Everything written before it was
// written in an order that leaves the volume sound.
struct DosError {
  enum class Kind { kUnreadable, kUnwritable };
  Kind kind;
  DosTs at;
};

// A catalog entry and where it lies.
struct DosEntry {
  DosTs catalog;  // its catalog sector
  int slot = 0;   // 0 to 6 in it
  std::array<uint8_t, kDosEntrySize> bytes{};

  bool deleted() const { return bytes[kEntryTsTrack] == kDeletedMark; }
  // Its first T/S list; a deleted entry's from the track its name keeps.
  DosTs ts_list() const;
  uint8_t type_byte() const { return bytes[kEntryType]; }
  uint8_t type() const { return DosTypeOf(bytes[kEntryType]); }
  char type_letter() const { return DosTypeLetter(bytes[kEntryType]); }
  bool locked() const { return (bytes[kEntryType] & kDosLocked) != 0; }
  DosName name_bytes() const;
  // As CATALOG shows it (a deleted entry's without the byte that holds its
  // old track); not yet console-safe.
  std::string name() const;
  uint16_t sectors() const;
};

// A file's sectors as its T/S lists give them.
struct DosFileMap {
  std::vector<DosTs> lists;  // in chain order
  // One pair for each sector of the file up to the last one the lists
  // name; track 0 is a hole (a random-access text file's).
  std::vector<DosTs> data;
  enum class End { kWhole, kLoop, kOffDisk, kUnreadable };
  End end = End::kWhole;  // what ended the walk of the chain
  DosTs end_at;           // the link that looped or left the disk, the list unread
  std::vector<uint32_t> off_disk;  // positions in `data` of pairs off the disk
  // T/S lists and data sectors, holes left out: what the entry's count says.
  uint32_t used_sectors() const;
  bool whole() const { return end == End::kWhole && off_disk.empty(); }
};

// A file's sectors as bytes.
struct DosFileData {
  std::vector<uint8_t> bytes;  // 256 for each pair of the map's data; holes as zeros
  // Sectors that could not be read (zeros in `bytes` when read on past
  // them; otherwise `bytes` ends where the first was).
  std::vector<DosTs> unreadable;
  bool map_whole = true;
  bool complete() const { return unreadable.empty() && map_whole; }
};

struct DosMount;

class DosVolume {
 public:
  DosVolume(const DosVolume&) = delete;
  DosVolume& operator=(const DosVolume&) = delete;

  int sectors_per_track() const { return device_->sectors_per_track(); }
  // The VTOC's track count, at most what the image holds.
  int tracks() const { return tracks_; }
  bool dos32() const { return sectors_per_track() == 13; }
  int volume_number() const { return vtoc_[kVtocVolume]; }
  const DosSector& vtoc() const { return vtoc_; }
  // "DOS 3.3 disk, volume 254": what the open line says.
  std::string Describe() const;

  // Whether the pair names a sector of the disk.
  bool Holds(DosTs ts) const {
    return ts.track < tracks_ && ts.sector < sectors_per_track();
  }
  bool IsFree(DosTs ts) const {
    return VtocSectorFree(vtoc_, sectors_per_track(), ts.track, ts.sector);
  }
  // Sectors the bitmap marks free, on the disk's tracks.
  uint32_t free_sectors() const;
  // One sector; false when the disk does not hold it or cannot give it.
  bool ReadSector(DosTs ts, DosSector& out) const;

  // The catalog's sectors in chain order, and its entries up to the first
  // one never used (where DOS stops reading it), in catalog order.
  const std::vector<DosTs>& catalog_sectors() const { return catalog_; }
  const std::vector<DosEntry>& files() const { return files_; }
  const std::vector<DosEntry>& deleted() const { return deleted_; }
  // A file by the name typed: the same characters, else the one file of
  // that name in another case; nullptr when none (or several) match.
  const DosEntry* Find(std::string_view name) const;

  DosFileMap MapOf(const DosEntry& entry) const;
  // Every sector of the map; `keep_going` reads on past a sector that
  // cannot be read (zeros in its place) instead of ending there.
  DosFileData ReadData(const DosFileMap& map, bool keep_going) const;

  const DosScan& scan() const { return scan_; }
  // The scan found a problem: the writer only repairs.
  bool damaged() const { return scan_.damaged(); }
  bool image_read_only() const { return device_->read_only(); }
  bool has_writer() const { return has_writer_; }

 private:
  friend DosMount MountDos(std::shared_ptr<SectorDevice> device);
  friend class DosWriter;

  explicit DosVolume(std::shared_ptr<SectorDevice> device);
  // Reads the VTOC, walks the catalog and scans; false (with why) when
  // there is no VTOC of this disk's kind.
  bool Load(std::string& why);
  // Load again after a change; a VTOC that can no longer be read leaves the
  // volume damaged.
  void Reload();
  void WalkCatalog();

  std::shared_ptr<SectorDevice> device_;
  DosSector vtoc_{};
  int tracks_ = 0;
  std::vector<DosTs> catalog_;
  std::vector<DosEntry> files_;
  std::vector<DosEntry> deleted_;
  DosScan scan_;
  bool has_writer_ = false;
};

struct DosMount {
  std::unique_ptr<DosVolume> volume;
  std::string why;  // when there is none: "its VTOC says 13 sectors a track, ..."
};
// The DOS volume on a device of 16 (DOS 3.3) or 13 (DOS 3.2) sectors a
// track: its VTOC read and checked, the catalog walked, the files scanned.
// A volume whose scan found problems is read-only for every writer but its
// repair.
DosMount MountDos(std::shared_ptr<SectorDevice> device);

}  // namespace prodos
