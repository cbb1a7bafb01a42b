#include "display/dos_listing.h"

#include <algorithm>

#include "display/json.h"
#include "display/viewer.h"
#include "dos/dos_catalog.h"
#include "dos/dos_convert.h"
#include "host/visible_text.h"

namespace prodos {
namespace {

std::string Count(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The labels of a long form lined up, as stat lines up its own.
void ShowFields(Pager& pager, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::size_t width = 0;
  for (const auto& field : fields) width = std::max(width, field.first.size());
  for (const auto& [label, value] : fields) {
    if (!pager.Line(label + std::string(width - label.size(), ' ') + " : " + value)) return;
  }
}

const char* ProblemKindName(DosProblem::Kind kind) {
  switch (kind) {
    case DosProblem::Kind::kVtoc:
      return "vtoc";
    case DosProblem::Kind::kCatalogLoop:
      return "catalog_loop";
    case DosProblem::Kind::kCatalogOffDisk:
      return "catalog_off_disk";
    case DosProblem::Kind::kCatalogUnreadable:
      return "catalog_unreadable";
    case DosProblem::Kind::kListLoop:
      return "list_loop";
    case DosProblem::Kind::kListOffDisk:
      return "list_off_disk";
    case DosProblem::Kind::kListUnreadable:
      return "list_unreadable";
    case DosProblem::Kind::kDataOffDisk:
      return "data_off_disk";
    case DosProblem::Kind::kClaimedTwice:
      return "claimed_twice";
    case DosProblem::Kind::kUsedButFree:
      return "used_but_free";
    case DosProblem::Kind::kCountWrong:
      return "count_wrong";
    case DosProblem::Kind::kHeaderPastSectors:
      return "header_past_sectors";
  }
  return "unknown";
}

std::string TsText(DosTs ts) { return SectorName(ts); }

void EntryJson(JsonWriter& json, const DosVolume& volume, const DosEntry& entry) {
  const DosLongForm form = LongFormOf(volume, entry);
  json.BeginObject();
  json.Key("name").String(entry.name());
  json.Key("type").String(std::string(1, form.type_letter));
  json.Key("type_byte").Number(form.type_byte & 0x7F);
  json.Key("locked").Bool(form.locked);
  json.Key("sectors").Number(form.sectors);
  json.Key("length").OptionalNumber(form.length ? std::optional<int64_t>(*form.length)
                                                : std::nullopt);
  json.Key("prodos_name").String(form.prodos_name);
  json.Key("prodos_type").Number(form.prodos_type);
  json.Key("prodos_aux").Number(form.prodos_aux);
  json.Key("load_address")
      .OptionalNumber(form.load_address ? std::optional<int64_t>(*form.load_address)
                                        : std::nullopt);
  json.Key("ts_list").String(TsText(form.ts_list));
  if (form.deleted) json.Key("recoverable").Bool(form.recoverable);
  json.EndObject();
}

}  // namespace

void ListDosCatalog(Console& console, const DosVolume& volume) {
  Pager pager(console);
  for (const std::string& line : CatalogLines(volume)) {
    if (!pager.Line(line)) return;
  }
}

void ListDosEntries(Console& console, const std::vector<const DosEntry*>& entries) {
  Pager pager(console);
  for (const DosEntry* entry : entries) {
    if (!pager.Line(CatalogLine(*entry))) return;
  }
}

void ListDosLongForms(Console& console, const DosVolume& volume,
                      const std::vector<const DosEntry*>& entries) {
  Pager pager(console);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && !pager.Line("")) return;
    ShowFields(pager, LongFormFields(LongFormOf(volume, *entries[i])));
  }
}

void ListDosDeleted(Console& console, const DosVolume& volume) {
  Pager pager(console);
  if (volume.deleted().empty()) {
    pager.Line("No deleted files.");
    return;
  }
  for (const DosEntry& entry : volume.deleted()) {
    const DosRecovery recovery = CheckRecovery(volume, entry);
    const std::string state =
        recovery.possible ? "can come back" : "can't come back: " + recovery.why;
    if (!pager.Line(CatalogLine(entry) + "  (" + state + ")")) return;
  }
}

std::string DosCatalogJson(const DosVolume& volume, const std::string& name) {
  JsonWriter json;
  json.BeginObject();
  json.Key("volume").String(name);
  json.Key("kind").String(volume.dos32() ? "DOS 3.2" : "DOS 3.3");
  json.Key("volume_number").Number(volume.volume_number());
  json.Key("damaged").Bool(volume.damaged());
  json.Key("files").BeginArray();
  for (const DosEntry& entry : volume.files()) EntryJson(json, volume, entry);
  json.EndArray();
  json.Key("deleted").BeginArray();
  for (const DosEntry& entry : volume.deleted()) EntryJson(json, volume, entry);
  json.EndArray();
  json.Key("free_sectors").Number(volume.free_sectors());
  json.Key("total_sectors").Number(int64_t{volume.tracks()} * volume.sectors_per_track());
  json.EndObject();
  return json.text();
}

std::string DosStatJson(const DosVolume& volume, const std::string& name, bool read_only) {
  JsonWriter json;
  json.BeginObject();
  json.Key("volume").String(name);
  json.Key("kind").String(volume.dos32() ? "DOS 3.2" : "DOS 3.3");
  json.Key("volume_number").Number(volume.volume_number());
  json.Key("tracks").Number(volume.tracks());
  json.Key("sectors_per_track").Number(volume.sectors_per_track());
  json.Key("free_sectors").Number(volume.free_sectors());
  json.Key("read_only").Bool(read_only);
  json.EndObject();
  return json.text();
}

std::string DosScanJson(const DosVolume& volume) {
  const DosScan& scan = volume.scan();
  JsonWriter json;
  json.BeginObject();
  json.Key("damaged").Bool(scan.damaged());
  json.Key("problems").BeginArray();
  for (const DosProblem& problem : scan.problems) {
    json.BeginObject();
    json.Key("kind").String(ProblemKindName(problem.kind));
    json.Key("text").String(problem.text);
    json.EndObject();
  }
  json.EndArray();
  json.Key("leaked_sectors").BeginArray();
  for (DosTs ts : scan.leaked) json.String(TsText(ts));
  json.EndArray();
  json.EndObject();
  return json.text();
}

void ShowDosScanReport(Console& console, const DosVolume& volume) {
  const DosScan& scan = volume.scan();
  Pager pager(console);
  for (const DosProblem& problem : scan.problems) {
    if (!pager.Line(problem.text)) break;
  }
  const auto problems = static_cast<uint32_t>(scan.problems.size());
  console.WriteText(problems == 0 ? std::string("No problems found.")
                                  : Count(problems, "problem", "problems") + " found.");
  console.WriteLineEnd();
  if (!scan.leaked.empty()) {
    console.WriteText(Count(static_cast<uint32_t>(scan.leaked.size()), "sector", "sectors") +
                      " marked used but not in use.");
    console.WriteLineEnd();
  }
}

void ShowDosRepair(Console& console, const DosRepair& repair) {
  std::string line = "VTOC rewritten: " + std::to_string(repair.marked_used) +
                     (repair.marked_used == 1 ? " sector" : " sectors") + " marked used";
  if (repair.counts_set > 0)
    line += "; " + Count(repair.counts_set, "sector count", "sector counts") + " set";
  if (repair.links_cut > 0)
    line += "; " + Count(repair.links_cut, "link", "links") + " that looped or left the disk cut";
  if (repair.pairs_cleared > 0)
    line += "; " + Count(repair.pairs_cleared, "sector pair", "sector pairs") +
            " off the disk cleared";
  console.WriteText(line + "; nothing freed.");
  console.WriteLineEnd();
}

void ShowDosStat(Console& console, const DosVolume& volume) {
  auto line = [&](const char* label, const std::string& value) {
    console.WriteText(std::string(label) + value);
    console.WriteLineEnd();
  };
  const uint32_t total = uint32_t(volume.tracks()) * volume.sectors_per_track();
  line("Disk     : ", volume.Describe());
  line("Tracks   : ", std::to_string(volume.tracks()));
  line("Sectors  : ", std::to_string(volume.sectors_per_track()) + " a track, " +
                          std::to_string(total) + " in all");
  line("FreeSect : ", std::to_string(volume.free_sectors()));
  line("Files    : ", std::to_string(volume.files().size()));
  line("Catalog  : ", Count(static_cast<uint32_t>(volume.catalog_sectors().size()),
                            "sector", "sectors"));
}

}  // namespace prodos
