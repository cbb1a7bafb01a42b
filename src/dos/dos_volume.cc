#include "dos/dos_volume.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "formats/byte_fields.h"

namespace prodos {
namespace {

void Problem(DosScan& scan, DosProblem::Kind kind, std::string text) {
  scan.problems.push_back({kind, std::move(text)});
}

}  // namespace

DosTs DosEntry::ts_list() const {
  if (deleted()) return {bytes[kEntryDeletedTrack], bytes[kEntryTsSector]};
  return {bytes[kEntryTsTrack], bytes[kEntryTsSector]};
}

DosName DosEntry::name_bytes() const {
  DosName name;
  std::memcpy(name.data(), bytes.data() + kEntryName, kNameLength);
  return name;
}

std::string DosEntry::name() const {
  return DosNameText(bytes.data() + kEntryName,
                     deleted() ? kNameLength - 1 : kNameLength);
}

uint16_t DosEntry::sectors() const { return GetLe16(bytes.data() + kEntrySectors); }

uint32_t DosFileMap::used_sectors() const {
  uint32_t used = static_cast<uint32_t>(lists.size());
  for (DosTs ts : data) used += ts.none() ? 0 : 1;
  return used;
}

DosVolume::DosVolume(std::shared_ptr<SectorDevice> device) : device_(std::move(device)) {}

std::string DosVolume::Describe() const {
  return std::string(dos32() ? "DOS 3.2" : "DOS 3.3") + " disk, volume " +
         std::to_string(volume_number());
}

uint32_t DosVolume::free_sectors() const {
  uint32_t free = 0;
  for (int t = 0; t < tracks_; ++t) {
    for (int s = 0; s < sectors_per_track(); ++s)
      free += VtocSectorFree(vtoc_, sectors_per_track(), t, s);
  }
  return free;
}

bool DosVolume::ReadSector(DosTs ts, DosSector& out) const {
  return Holds(ts) && device_->ReadSector(ts.track, ts.sector, out.data());
}

const DosEntry* DosVolume::Find(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const DosEntry* any_case = nullptr;
  int any_case_count = 0;
  for (const DosEntry& entry : files_) {
    const std::string text = entry.name();
    if (text == name) return &entry;
    if (text.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < text.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(text[i])) ==
             std::toupper(static_cast<unsigned char>(name[i]));
    if (same) {
      any_case = &entry;
      ++any_case_count;
    }
  }
  return any_case_count == 1 ? any_case : nullptr;
}

DosFileMap DosVolume::MapOf(const DosEntry& entry) const {
  DosFileMap map;
  std::vector<bool> seen(std::size_t(tracks_) * sectors_per_track(), false);
  DosTs at = entry.ts_list();
  while (!at.none()) {
    if (!Holds(at)) {
      map.end = DosFileMap::End::kOffDisk;
      break;
    }
    const std::size_t index = std::size_t(at.track) * sectors_per_track() + at.sector;
    if (seen[index]) {
      map.end = DosFileMap::End::kLoop;
      break;
    }
    seen[index] = true;
    DosSector list;
    if (!ReadSector(at, list)) {
      map.end = DosFileMap::End::kUnreadable;
      break;
    }
    map.lists.push_back(at);
    for (int k = 0; k < kPairsPerList; ++k)
      map.data.push_back(PairAt(list.data() + kFirstPair + 2 * k));
    at = PairAt(list.data() + kListNext);
  }
  map.end_at = at;
  while (!map.data.empty() && map.data.back().none()) map.data.pop_back();
  for (std::size_t i = 0; i < map.data.size(); ++i) {
    if (!map.data[i].none() && !Holds(map.data[i]))
      map.off_disk.push_back(static_cast<uint32_t>(i));
  }
  return map;
}

DosFileData DosVolume::ReadData(const DosFileMap& map, bool keep_going) const {
  DosFileData out;
  out.map_whole = map.whole();
  out.bytes.assign(map.data.size() * kSectorSize, 0);
  for (std::size_t i = 0; i < map.data.size(); ++i) {
    const DosTs ts = map.data[i];
    if (ts.none()) continue;
    DosSector sector;
    if (!ReadSector(ts, sector)) {
      out.unreadable.push_back(ts);
      if (!keep_going) {
        out.bytes.resize(i * kSectorSize);
        break;
      }
      continue;
    }
    std::memcpy(out.bytes.data() + i * kSectorSize, sector.data(), kSectorSize);
  }
  return out;
}

void DosVolume::WalkCatalog() {
  std::vector<bool> seen(std::size_t(tracks_) * sectors_per_track(), false);
  DosTs at = PairAt(vtoc_.data() + kVtocCatalogTrack);
  DosTs from{kVtocTrack, 0};
  bool ended = false;
  while (!at.none()) {
    const std::string where = SectorName(at) + " (from " + SectorName(from) + ")";
    if (!Holds(at)) {
      Problem(scan_, DosProblem::Kind::kCatalogOffDisk,
              "The catalog leads off the disk to " + where);
      return;
    }
    const std::size_t index = std::size_t(at.track) * sectors_per_track() + at.sector;
    if (seen[index]) {
      Problem(scan_, DosProblem::Kind::kCatalogLoop,
              "The catalog loops back to " + where);
      return;
    }
    seen[index] = true;
    DosSector sector;
    if (!ReadSector(at, sector)) {
      Problem(scan_, DosProblem::Kind::kCatalogUnreadable,
              "The catalog sector " + where + " cannot be read");
      return;
    }
    catalog_.push_back(at);
    for (int slot = 0; slot < kEntriesPerSector && !ended; ++slot) {
      DosEntry entry;
      entry.catalog = at;
      entry.slot = slot;
      std::memcpy(entry.bytes.data(), sector.data() + kFirstEntry + kDosEntrySize * slot,
                  kDosEntrySize);
      if (entry.bytes[kEntryTsTrack] == 0) {
        ended = true;  // DOS reads no further
      } else {
        (entry.deleted() ? deleted_ : files_).push_back(entry);
      }
    }
    from = at;
    at = PairAt(sector.data() + kCatalogNext);
  }
}

bool DosVolume::Load(std::string& why) {
  catalog_.clear();
  files_.clear();
  deleted_.clear();
  scan_ = DosScan{};
  const int spt = device_->sectors_per_track();
  if (device_->tracks() <= kVtocTrack ||
      !device_->ReadSector(kVtocTrack, 0, vtoc_.data())) {
    why = "its VTOC (T17 S0) cannot be read";
    return false;
  }
  if (!LooksLikeVtoc(vtoc_, spt, &why)) return false;
  tracks_ = std::min<int>(vtoc_[kVtocTracks], device_->tracks());
  if (vtoc_[kVtocTracks] > device_->tracks())
    Problem(scan_, DosProblem::Kind::kVtoc,
            "The VTOC says " + std::to_string(vtoc_[kVtocTracks]) +
                " tracks; the image holds " + std::to_string(device_->tracks()));
  WalkCatalog();
  ScanDosFiles(*this, scan_);
  return true;
}

void DosVolume::Reload() {
  std::string why;
  if (!Load(why))
    scan_.problems.push_back(
        {DosProblem::Kind::kVtoc, "The volume is no longer readable: " + why});
}

DosMount MountDos(std::shared_ptr<SectorDevice> device) {
  DosMount mount;
  if (device->sectors_per_track() != 13 && device->sectors_per_track() != 16) {
    mount.why = "no disk of 13 or 16 sectors a track";
    return mount;
  }
  std::unique_ptr<DosVolume> volume(new DosVolume(std::move(device)));
  if (volume->Load(mount.why)) mount.volume = std::move(volume);
  return mount;
}

}  // namespace prodos
