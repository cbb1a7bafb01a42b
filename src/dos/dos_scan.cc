#include "dos/dos_scan.h"

#include <map>

#include "dos/dos_volume.h"
#include "formats/byte_fields.h"
#include "host/visible_text.h"

namespace prodos {
namespace {

// The catalog track and DOS's own tracks hold no files, and DOS marks
// them used whether it uses every sector or not.
bool IsSystemTrack(int track) { return track <= 2 || track == kVtocTrack; }

class Claims {
 public:
  Claims(const DosVolume& volume, DosScan& scan) : volume_(volume), scan_(scan) {
    scan_.owner.assign(std::size_t(volume.tracks()) * volume.sectors_per_track(),
                       kOwnerNone);
  }

  std::string OwnerName(int owner) const {
    if (owner == kOwnerVtoc) return "the VTOC";
    if (owner == kOwnerCatalog) return "the catalog";
    return VisibleImageText(volume_.files()[owner].name());
  }

  void Claim(DosTs ts, int owner) {
    if (ts.none() || !volume_.Holds(ts)) return;
    int& slot = scan_.owner[Index(ts)];
    if (slot != kOwnerNone) {
      scan_.problems.push_back({DosProblem::Kind::kClaimedTwice,
                                SectorName(ts) + " is claimed by " + OwnerName(slot) +
                                    " and by " + OwnerName(owner)});
      return;
    }
    slot = owner;
    if (volume_.IsFree(ts)) free_[owner].push_back(ts);
  }

  // One line for each owner with sectors marked free.
  void ReportFree() {
    for (const auto& [owner, sectors] : free_) {
      std::string text = OwnerName(owner) + ": " + std::to_string(sectors.size()) +
                         (sectors.size() == 1 ? " sector" : " sectors") +
                         " in use marked free (" + SectorName(sectors[0]) +
                         (sectors.size() > 1 ? ", ..." : "") + ")";
      scan_.problems.push_back({DosProblem::Kind::kUsedButFree, text});
    }
  }

  void FindLeaks() {
    const int spt = volume_.sectors_per_track();
    for (int t = 0; t < volume_.tracks(); ++t) {
      for (int s = 0; s < spt; ++s) {
        const DosTs ts{static_cast<uint8_t>(t), static_cast<uint8_t>(s)};
        if (!IsSystemTrack(t) && !volume_.IsFree(ts) &&
            scan_.owner[Index(ts)] == kOwnerNone)
          scan_.leaked.push_back(ts);
      }
    }
  }

 private:
  std::size_t Index(DosTs ts) const {
    return std::size_t(ts.track) * volume_.sectors_per_track() + ts.sector;
  }
  const DosVolume& volume_;
  DosScan& scan_;
  std::map<int, std::vector<DosTs>> free_;
};

void ReportMap(const std::string& name, const DosFileMap& map, DosScan& scan) {
  using Kind = DosProblem::Kind;
  switch (map.end) {
    case DosFileMap::End::kWhole:
      break;
    case DosFileMap::End::kLoop:
      scan.problems.push_back({Kind::kListLoop, name + ": its T/S list loops back to " +
                                                    SectorName(map.end_at)});
      break;
    case DosFileMap::End::kOffDisk:
      scan.problems.push_back(
          {Kind::kListOffDisk,
           name + ": its T/S list leads off the disk to " + SectorName(map.end_at)});
      break;
    case DosFileMap::End::kUnreadable:
      scan.problems.push_back(
          {Kind::kListUnreadable,
           name + ": its T/S list " + SectorName(map.end_at) + " cannot be read"});
      break;
  }
  if (!map.off_disk.empty())
    scan.problems.push_back(
        {Kind::kDataOffDisk, name + ": its T/S list names " +
                                 SectorName(map.data[map.off_disk[0]]) +
                                 ", off the disk"});
}

// An A, I or B file's length against the bytes its sectors hold.
void CheckHeader(const DosVolume& volume, const DosEntry& entry, const std::string& name,
                 const DosFileMap& map, DosScan& scan) {
  const uint8_t type = entry.type();
  if (type != kDosInteger && type != kDosApplesoft && type != kDosBinary) return;
  DosSector first;
  if (map.data.empty() || map.data[0].none() || !volume.ReadSector(map.data[0], first))
    return;
  const std::size_t header = type == kDosBinary ? 4 : 2;
  const std::size_t length = GetLe16(first.data() + header - 2);
  const std::size_t held = map.data.size() * kSectorSize;
  if (header + length > held)
    scan.problems.push_back({DosProblem::Kind::kHeaderPastSectors,
                             name + ": its header says " + std::to_string(length) +
                                 " bytes; its sectors hold " +
                                 std::to_string(held - header)});
}

}  // namespace

bool DosScan::Has(DosProblem::Kind kind) const {
  for (const DosProblem& p : problems) {
    if (p.kind == kind) return true;
  }
  return false;
}

void ScanDosFiles(const DosVolume& volume, DosScan& scan) {
  Claims claims(volume, scan);
  claims.Claim({kVtocTrack, 0}, kOwnerVtoc);
  for (DosTs ts : volume.catalog_sectors()) claims.Claim(ts, kOwnerCatalog);
  const std::vector<DosEntry>& files = volume.files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const DosEntry& entry = files[i];
    const std::string name = VisibleImageText(entry.name());
    const DosFileMap map = volume.MapOf(entry);
    ReportMap(name, map, scan);
    for (DosTs ts : map.lists) claims.Claim(ts, static_cast<int>(i));
    for (DosTs ts : map.data) claims.Claim(ts, static_cast<int>(i));
    if (map.whole() && entry.sectors() != map.used_sectors())
      scan.problems.push_back(
          {DosProblem::Kind::kCountWrong,
           name + ": its entry says " + std::to_string(entry.sectors()) +
               " sectors; its T/S lists give " + std::to_string(map.used_sectors())});
    CheckHeader(volume, entry, name, map, scan);
  }
  claims.ReportFree();
  claims.FindLeaks();
}

}  // namespace prodos
