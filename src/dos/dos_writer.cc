#include "dos/dos_writer.h"

#include <algorithm>
#include <cstring>

#include "dos/dos_allocation.h"
#include "formats/byte_fields.h"

namespace prodos {
namespace {

constexpr DosTs kVtocSector{kVtocTrack, 0};
constexpr uint8_t kBlank = 0xA0;

// Which of a form's sectors hold data: all of them, or (with holes) those
// not all zeros; trailing holes are no part of the file.
std::vector<bool> Present(const DosFileForm& form) {
  const std::size_t positions = (form.bytes.size() + kSectorSize - 1) / kSectorSize;
  std::vector<bool> present(positions, true);
  if (form.holes) {
    for (std::size_t p = 0; p < positions; ++p) {
      const auto begin =
          form.bytes.begin() + static_cast<std::ptrdiff_t>(p * kSectorSize);
      const auto end =
          form.bytes.begin() +
          static_cast<std::ptrdiff_t>(std::min(form.bytes.size(), (p + 1) * kSectorSize));
      present[p] = std::any_of(begin, end, [](uint8_t b) { return b != 0; });
    }
  }
  while (!present.empty() && !present.back()) present.pop_back();
  return present;
}

// Every file has a T/S list, an empty one too.
std::size_t ListsFor(std::size_t positions) {
  return std::max<std::size_t>(1, (positions + kPairsPerList - 1) / kPairsPerList);
}

std::size_t Index(const DosVolume& volume, DosTs ts) {
  return std::size_t(ts.track) * volume.sectors_per_track() + ts.sector;
}

// The index in files() of the entry in that slot, or -1.
int FileIndex(const DosVolume& volume, const DosEntry& entry) {
  const auto& files = volume.files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].catalog == entry.catalog && files[i].slot == entry.slot)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

struct DosWriter::Layout {
  std::vector<DosTs> lists;
  std::vector<DosTs> data;  // for each sector of the file; track 0: a hole
  uint16_t sectors() const {
    std::size_t used = lists.size();
    for (DosTs ts : data) used += ts.none() ? 0 : 1;
    return static_cast<uint16_t>(used);
  }
};

DosRecovery CheckRecovery(const DosVolume& volume, const DosEntry& deleted) {
  DosRecovery r;
  if (!deleted.deleted()) {
    r.why = "it is not deleted";
    return r;
  }
  r.map = volume.MapOf(deleted);
  if (r.map.lists.empty() || !r.map.whole()) {
    r.why = "its T/S lists are gone";
    return r;
  }
  std::vector<bool> seen(std::size_t(volume.tracks()) * volume.sectors_per_track(),
                         false);
  std::vector<DosTs> sectors = r.map.lists;
  for (DosTs ts : r.map.data) {
    if (!ts.none()) sectors.push_back(ts);
  }
  for (DosTs ts : sectors) {
    const std::size_t i = Index(volume, ts);
    if (seen[i] || !volume.IsFree(ts) || volume.scan().owner[i] != kOwnerNone) {
      r.why = "its sectors are in use again";
      return r;
    }
    seen[i] = true;
  }
  if (deleted.sectors() != r.map.used_sectors()) {
    r.why = "its T/S lists no longer match its sector count";
    return r;
  }
  r.possible = true;
  return r;
}

DosWriter::DosWriter(DosVolume& volume) : volume_(volume) { volume_.has_writer_ = true; }
DosWriter::~DosWriter() { volume_.has_writer_ = false; }

std::unique_ptr<DosWriter> DosWriter::For(DosVolume& volume) {
  if (volume.image_read_only() || volume.has_writer()) return nullptr;
  return std::unique_ptr<DosWriter>(new DosWriter(volume));
}

template <typename Change>
DosWriteResult DosWriter::Run(Change&& change) {
  try {
    const DosWriteResult result = change();
    volume_.Reload();
    return result;
  } catch (const DosError&) {
    volume_.Reload();
    throw;
  }
}

void DosWriter::Read(DosTs ts, DosSector& out) const {
  if (!volume_.ReadSector(ts, out)) throw DosError{DosError::Kind::kUnreadable, ts};
}

void DosWriter::Write(DosTs ts, const DosSector& data) {
  if (!volume_.Holds(ts) ||
      !volume_.device_->WriteSector(ts.track, ts.sector, data.data()))
    throw DosError{DosError::Kind::kUnwritable, ts};
}

uint32_t DosWriter::SectorsFor(const DosFileForm& form) {
  const std::vector<bool> present = Present(form);
  return static_cast<uint32_t>(ListsFor(present.size()) +
                               std::count(present.begin(), present.end(), true));
}

uint32_t DosWriter::AvailableSectors() const {
  DosSector vtoc = volume_.vtoc();
  return DosAllocator(vtoc, volume_.tracks(), volume_.sectors_per_track(),
                      volume_.scan().owner)
      .Available();
}

uint32_t DosWriter::FreeEntries() const {
  uint32_t free = 0;
  bool ended = false;
  for (DosTs ts : volume_.catalog_sectors()) {
    DosSector sector;
    if (!volume_.ReadSector(ts, sector)) break;
    for (int slot = 0; slot < kEntriesPerSector; ++slot) {
      const uint8_t track = sector[kFirstEntry + kDosEntrySize * slot];
      ended = ended || track == 0;
      free += ended || track == kDeletedMark ? 1 : 0;
    }
  }
  return free;
}

DosWriteResult DosWriter::PlanRoom(uint32_t files, uint32_t sectors) const {
  if (FreeEntries() < files) return DosWriteResult::kCatalogFull;
  if (AvailableSectors() < sectors) return DosWriteResult::kDiskFull;
  return DosWriteResult::kDone;
}

std::optional<DosWriter::Slot> DosWriter::FreeSlot() const {
  std::optional<Slot> deleted;
  for (DosTs ts : volume_.catalog_sectors()) {
    DosSector sector;
    Read(ts, sector);
    for (int slot = 0; slot < kEntriesPerSector; ++slot) {
      const uint8_t track = sector[kFirstEntry + kDosEntrySize * slot];
      // The first entry never used ends the catalog: it is taken before a
      // deleted one, which may yet come back.
      if (track == 0) return Slot{ts, slot, true};
      if (track == kDeletedMark && !deleted) deleted = Slot{ts, slot, false};
    }
  }
  return deleted;
}

bool DosWriter::NameTaken(const DosName& name, const DosEntry* besides) const {
  for (const DosEntry& entry : volume_.files()) {
    if (besides != nullptr && entry.catalog == besides->catalog &&
        entry.slot == besides->slot)
      continue;
    if (SameDosName(entry.name_bytes(), name)) return true;
  }
  return false;
}

DosWriteResult DosWriter::CheckEntry(const DosEntry& entry, DosSector& catalog) const {
  if (!volume_.Holds(entry.catalog) || entry.slot < 0 || entry.slot >= kEntriesPerSector)
    return DosWriteResult::kDamaged;
  Read(entry.catalog, catalog);
  return std::memcmp(catalog.data() + kFirstEntry + kDosEntrySize * entry.slot,
                     entry.bytes.data(), kDosEntrySize) == 0
             ? DosWriteResult::kDone
             : DosWriteResult::kDamaged;
}

void DosWriter::PutEntry(DosSector& catalog, int slot, const uint8_t* bytes) {
  std::memcpy(catalog.data() + kFirstEntry + kDosEntrySize * slot, bytes, kDosEntrySize);
}

DosEntry DosWriter::EntryAt(const Slot& slot) const {
  for (const DosEntry& entry : volume_.files()) {
    if (entry.catalog == slot.catalog && entry.slot == slot.slot) return entry;
  }
  return {};
}

DosWriteResult DosWriter::WriteFile(const DosFileForm& form, DosSector& vtoc,
                                    Layout& layout) {
  const std::vector<bool> present = Present(form);
  const std::size_t lists = ListsFor(present.size());
  const std::size_t data = std::count(present.begin(), present.end(), true);
  DosAllocator allocator(vtoc, volume_.tracks(), volume_.sectors_per_track(),
                         volume_.scan().owner);
  const auto taken = allocator.Take(static_cast<uint32_t>(lists + data));
  if (!taken) return DosWriteResult::kDiskFull;
  // In the order DOS takes them: a T/S list before the data sectors it
  // names.
  std::size_t next = 0;
  layout.data.assign(present.size(), DosTs{});
  layout.lists.push_back((*taken)[next++]);
  for (std::size_t p = 0; p < present.size(); ++p) {
    while (layout.lists.size() <= p / kPairsPerList)
      layout.lists.push_back((*taken)[next++]);
    if (present[p]) layout.data[p] = (*taken)[next++];
  }
  for (std::size_t p = 0; p < present.size(); ++p) {
    if (layout.data[p].none()) continue;
    DosSector sector{};
    const std::size_t at = p * kSectorSize;
    std::memcpy(sector.data(), form.bytes.data() + at,
                std::min(kSectorSize, form.bytes.size() - at));
    Write(layout.data[p], sector);
  }
  for (std::size_t k = 0; k < lists; ++k) {
    DosSector list{};
    if (k + 1 < lists) PutPair(list.data() + kListNext, layout.lists[k + 1]);
    PutLe16(list.data() + kListOffset, static_cast<uint16_t>(k * kPairsPerList));
    for (std::size_t i = 0; i < kPairsPerList; ++i) {
      const std::size_t p = k * kPairsPerList + i;
      if (p < layout.data.size())
        PutPair(list.data() + kFirstPair + 2 * i, layout.data[p]);
    }
    Write(layout.lists[k], list);
  }
  return DosWriteResult::kDone;
}

namespace {

std::array<uint8_t, kDosEntrySize> NewEntry(DosTs list, uint8_t type_byte,
                                         const DosName& name, uint16_t sectors) {
  std::array<uint8_t, kDosEntrySize> bytes{};
  PutPair(bytes.data() + kEntryTsTrack, list);
  bytes[kEntryType] = type_byte;
  std::memcpy(bytes.data() + kEntryName, name.data(), kNameLength);
  PutLe16(bytes.data() + kEntrySectors, sectors);
  return bytes;
}

}  // namespace

void DosWriter::FreeSectors(const DosFileMap& map, int owner, DosSector& vtoc) {
  const std::vector<int>& owners = volume_.scan().owner;
  auto release = [&](DosTs ts) {
    if (ts.none() || !volume_.Holds(ts) || owners[Index(volume_, ts)] != owner) return;
    SetVtocSectorFree(vtoc, volume_.sectors_per_track(), ts.track, ts.sector, true);
  };
  for (DosTs ts : map.lists) release(ts);
  for (DosTs ts : map.data) release(ts);
  Write(kVtocSector, vtoc);
}

DosWriteResult DosWriter::Create(const DosNewFile& file, DosEntry* made) {
  return Run([&] {
    if (!writable()) return DosWriteResult::kReadOnly;
    if (NameTaken(file.name, nullptr)) return DosWriteResult::kExists;
    const std::optional<Slot> slot = FreeSlot();
    if (!slot) return DosWriteResult::kCatalogFull;
    DosSector vtoc = volume_.vtoc();
    Layout layout;
    const DosWriteResult result = WriteFile(file.form, vtoc, layout);
    if (result != DosWriteResult::kDone) return result;
    Write(kVtocSector, vtoc);
    DosSector catalog;
    Read(slot->catalog, catalog);
    if (slot->never_used) EndAfter(*slot, catalog);
    PutEntry(catalog, slot->slot,
             NewEntry(layout.lists[0], file.form.type_byte, file.name, layout.sectors())
                 .data());
    Write(slot->catalog, catalog);
    volume_.Reload();
    if (made != nullptr) *made = EntryAt(*slot);
    return DosWriteResult::kDone;
  });
}

void DosWriter::EndAfter(const Slot& slot, DosSector& catalog) {
  // The entry after a new one taken from the end of the catalog must read
  // as never used, or whatever an old tool left in it would come to life.
  if (slot.slot + 1 < kEntriesPerSector) {
    catalog[kFirstEntry + kDosEntrySize * (slot.slot + 1)] = 0;
    return;
  }
  const auto& sectors = volume_.catalog_sectors();
  const auto it = std::find(sectors.begin(), sectors.end(), slot.catalog);
  if (it == sectors.end() || it + 1 == sectors.end()) return;
  DosSector next;
  Read(*(it + 1), next);
  if (next[kFirstEntry] == 0) return;
  next[kFirstEntry] = 0;
  Write(*(it + 1), next);
}

DosWriteResult DosWriter::Replace(const DosEntry& old, const DosNewFile& file,
                                  DosEntry* made) {
  return Run([&] {
    if (!writable()) return DosWriteResult::kReadOnly;
    if (old.locked()) return DosWriteResult::kLocked;
    if (NameTaken(file.name, &old)) return DosWriteResult::kExists;
    DosSector catalog;
    if (CheckEntry(old, catalog) != DosWriteResult::kDone)
      return DosWriteResult::kDamaged;
    const int owner = FileIndex(volume_, old);
    const DosFileMap old_map = volume_.MapOf(old);
    if (owner < 0 || !old_map.whole()) return DosWriteResult::kDamaged;
    DosSector vtoc = volume_.vtoc();
    Layout layout;
    const DosWriteResult result = WriteFile(file.form, vtoc, layout);
    if (result != DosWriteResult::kDone) return result;
    Write(kVtocSector, vtoc);
    PutEntry(catalog, old.slot,
             NewEntry(layout.lists[0], file.form.type_byte, file.name, layout.sectors())
                 .data());
    Write(old.catalog, catalog);
    FreeSectors(old_map, owner, vtoc);
    volume_.Reload();
    if (made != nullptr) *made = EntryAt({old.catalog, old.slot, false});
    return DosWriteResult::kDone;
  });
}

DosWriteResult DosWriter::Delete(const DosEntry& entry) {
  return Run([&] {
    if (!writable()) return DosWriteResult::kReadOnly;
    if (entry.locked()) return DosWriteResult::kLocked;
    DosSector catalog;
    if (CheckEntry(entry, catalog) != DosWriteResult::kDone)
      return DosWriteResult::kDamaged;
    const int owner = FileIndex(volume_, entry);
    const DosFileMap map = volume_.MapOf(entry);
    if (owner < 0 || !map.whole()) return DosWriteResult::kDamaged;
    std::array<uint8_t, kDosEntrySize> bytes = entry.bytes;
    bytes[kEntryDeletedTrack] = bytes[kEntryTsTrack];
    bytes[kEntryTsTrack] = kDeletedMark;
    PutEntry(catalog, entry.slot, bytes.data());
    Write(entry.catalog, catalog);
    DosSector vtoc = volume_.vtoc();
    FreeSectors(map, owner, vtoc);
    return DosWriteResult::kDone;
  });
}

DosWriteResult DosWriter::Rename(const DosEntry& entry, const DosName& name) {
  return Run([&] {
    if (!writable()) return DosWriteResult::kReadOnly;
    if (entry.locked()) return DosWriteResult::kLocked;
    if (NameTaken(name, &entry)) return DosWriteResult::kExists;
    DosSector catalog;
    if (CheckEntry(entry, catalog) != DosWriteResult::kDone)
      return DosWriteResult::kDamaged;
    std::array<uint8_t, kDosEntrySize> bytes = entry.bytes;
    std::memcpy(bytes.data() + kEntryName, name.data(), kNameLength);
    PutEntry(catalog, entry.slot, bytes.data());
    Write(entry.catalog, catalog);
    return DosWriteResult::kDone;
  });
}

DosWriteResult DosWriter::SetLocked(const DosEntry& entry, bool locked) {
  return Run([&] {
    if (!writable()) return DosWriteResult::kReadOnly;
    DosSector catalog;
    if (CheckEntry(entry, catalog) != DosWriteResult::kDone)
      return DosWriteResult::kDamaged;
    if (entry.locked() == locked) return DosWriteResult::kDone;
    std::array<uint8_t, kDosEntrySize> bytes = entry.bytes;
    bytes[kEntryType] = static_cast<uint8_t>(locked ? bytes[kEntryType] | kDosLocked
                                                    : bytes[kEntryType] & ~kDosLocked);
    PutEntry(catalog, entry.slot, bytes.data());
    Write(entry.catalog, catalog);
    return DosWriteResult::kDone;
  });
}

DosWriteResult DosWriter::Undelete(const DosEntry& deleted, std::optional<DosName> name,
                                   DosEntry* made) {
  return Run([&] {
    if (!writable()) return DosWriteResult::kReadOnly;
    DosSector catalog;
    if (CheckEntry(deleted, catalog) != DosWriteResult::kDone)
      return DosWriteResult::kDamaged;
    const DosRecovery recovery = CheckRecovery(volume_, deleted);
    if (!recovery.possible) return DosWriteResult::kNotRecoverable;
    std::array<uint8_t, kDosEntrySize> bytes = deleted.bytes;
    bytes[kEntryTsTrack] = bytes[kEntryDeletedTrack];
    bytes[kEntryDeletedTrack] = kBlank;
    if (name) std::memcpy(bytes.data() + kEntryName, name->data(), kNameLength);
    DosName wanted;
    std::memcpy(wanted.data(), bytes.data() + kEntryName, kNameLength);
    if (NameTaken(wanted, nullptr)) return DosWriteResult::kExists;
    DosSector vtoc = volume_.vtoc();
    auto mark = [&](DosTs ts) {
      if (!ts.none())
        SetVtocSectorFree(vtoc, volume_.sectors_per_track(), ts.track, ts.sector, false);
    };
    for (DosTs ts : recovery.map.lists) mark(ts);
    for (DosTs ts : recovery.map.data) mark(ts);
    Write(kVtocSector, vtoc);
    PutEntry(catalog, deleted.slot, bytes.data());
    Write(deleted.catalog, catalog);
    volume_.Reload();
    if (made != nullptr) *made = EntryAt({deleted.catalog, deleted.slot, false});
    return DosWriteResult::kDone;
  });
}

void DosWriter::CutLinks(DosRepair& repair) {
  using Kind = DosProblem::Kind;
  const DosScan& scan = volume_.scan();
  if ((scan.Has(Kind::kCatalogLoop) || scan.Has(Kind::kCatalogOffDisk)) &&
      !volume_.catalog_sectors().empty()) {
    const DosTs last = volume_.catalog_sectors().back();
    DosSector sector;
    Read(last, sector);
    PutPair(sector.data() + kCatalogNext, {});
    Write(last, sector);
    ++repair.links_cut;
  }
  for (const DosEntry& entry : volume_.files()) {
    const DosFileMap map = volume_.MapOf(entry);
    const bool bad_link =
        map.end == DosFileMap::End::kLoop || map.end == DosFileMap::End::kOffDisk;
    for (std::size_t k = 0; k < map.lists.size(); ++k) {
      const bool last = k + 1 == map.lists.size();
      bool changed = false;
      DosSector list;
      Read(map.lists[k], list);
      if (last && bad_link) {
        PutPair(list.data() + kListNext, {});
        ++repair.links_cut;
        changed = true;
      }
      for (uint32_t p : map.off_disk) {
        if (p / kPairsPerList != k) continue;
        PutPair(list.data() + kFirstPair + 2 * (p % kPairsPerList), {});
        ++repair.pairs_cleared;
        changed = true;
      }
      if (changed) Write(map.lists[k], list);
    }
  }
}

void DosWriter::MendMarksAndCounts(DosRepair& repair) {
  DosSector vtoc = volume_.vtoc();
  const int spt = volume_.sectors_per_track();
  const std::vector<int>& owners = volume_.scan().owner;
  for (std::size_t i = 0; i < owners.size(); ++i) {
    const int track = static_cast<int>(i) / spt, sector = static_cast<int>(i) % spt;
    if (owners[i] == kOwnerNone || !VtocSectorFree(vtoc, spt, track, sector)) continue;
    SetVtocSectorFree(vtoc, spt, track, sector, false);
    ++repair.marked_used;
  }
  if (repair.marked_used > 0) Write(kVtocSector, vtoc);
  for (const DosEntry& entry : volume_.files()) {
    const DosFileMap map = volume_.MapOf(entry);
    if (!map.whole() || entry.sectors() == map.used_sectors()) continue;
    DosSector catalog;
    if (CheckEntry(entry, catalog) != DosWriteResult::kDone) continue;
    PutLe16(catalog.data() + kFirstEntry + kDosEntrySize * entry.slot + kEntrySectors,
            static_cast<uint16_t>(map.used_sectors()));
    Write(entry.catalog, catalog);
    ++repair.counts_set;
  }
}

DosRepair DosWriter::Repair() {
  DosRepair repair;
  repair.was_damaged = volume_.damaged();
  Run([&] {
    CutLinks(repair);
    volume_.Reload();
    MendMarksAndCounts(repair);
    return DosWriteResult::kDone;
  });
  repair.damaged = volume_.damaged();
  return repair;
}

}  // namespace prodos
