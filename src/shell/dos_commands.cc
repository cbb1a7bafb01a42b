// The commands that read a DOS disk: open and close, dir, cd, stat, check,
// show, dump, export and exportdir, and the router that sends a command to
// them (or to the writing ones) when a DOS disk is what it is about.
#include "shell/dos_commands.h"

#include <algorithm>

#include "display/dos_listing.h"
#include "display/messages.h"
#include "display/viewer.h"
#include "dos/dos_convert.h"
#include "dos/dos_open.h"
#include "formats/image_table.h"
#include "host/host_path.h"
#include "host/host_search.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "shell/arguments.h"
#include "shell/volume_commands.h"
#include "transfer/dos_transfer.h"
#include "transfer/naps.h"
#include "volume/prodos_names.h"

namespace prodos {
namespace {

constexpr const char* kPlainContainer = "ProDOS-order image";
constexpr const char* kDosOrderContainer = "DOS-order image";
constexpr const char* kNotOnDos =
    "Not on a DOS disk: it has no directories, and no ProDOS types, dates or access "
    "bits";

bool HasWildcard(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

std::string StripImageExtensions(std::string name) {
  if (HasExtension(name, ".gz")) name.resize(name.size() - 3);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

void SayDosOpened(Console& console, const Session& session, const DosVolume& volume) {
  console.WriteLineEnd();
  std::string name = "/" + session.NameOf(volume);
  name.resize(std::max<std::size_t>(name.size() + 1, 17), ' ');
  std::string line = name + volume.Describe();
  if (session.WriterOf(volume) == nullptr)
    line += " (read-only: " + DosReadOnlyReason(session, volume) + ")";
  console.WriteText(VisibleImageText(line));
  console.WriteLineEnd();
  const ImageInfo& info = session.InfoOf(volume);
  if (!info.container.empty() && info.container != kPlainContainer) {
    console.WriteText(VisibleHostText(info.container));
    console.WriteLineEnd();
  }
  for (const std::string& note : info.notes) {
    console.WriteText(VisibleHostText(note));
    console.WriteLineEnd();
  }
  console.WriteLineEnd();
}

DosOpenHints HintsFor(const ImageInfo& info, const std::string& path) {
  DosOpenHints hints;
  hints.plain_file = info.container.find("ProDOS-order") != std::string::npos ||
                     info.container.find("ProDOS order") != std::string::npos;
  hints.prodos_order_name = HasExtension(path, ".po") || HasExtension(path, ".po.gz");
  return hints;
}

}  // namespace

// The read-only reason of a DOS disk, as the open line gives it.
std::string DosReadOnlyReason(const Session& session, const DosVolume& volume) {
  if (volume.image_read_only()) {
    const std::string& reason = session.InfoOf(volume).read_only_reason;
    return reason.empty() ? "the image can't be written" : reason;
  }
  if (volume.damaged() && !volume.scan().problems.empty())
    return "damaged: " + VisibleImageText(volume.scan().problems.front().text);
  return "damaged";
}

std::string SessionNameOfFile(const std::string& path) {
  const std::string name = StripImageExtensions(LastComponent(path));
  const std::string valid = ProdosNameFrom(name.empty() ? "DOS" : name);
  return UpperText(valid);
}

std::optional<std::vector<std::string>> QuietWords(const std::string& tail) {
  std::vector<std::string> words;
  std::string rest = tail;
  for (;;) {
    const bool quoted = !rest.empty() && (rest[0] == '"' || rest[0] == '\'');
    std::string word;
    if (!TakeHostWord(rest, word)) return std::nullopt;
    if (word.empty() && rest.empty() && !quoted) break;
    words.push_back(word);
  }
  return words;
}

std::optional<DosPath> DosPathOf(const Session& session, const std::string& typed) {
  if (typed.empty() || typed[0] != '/') {
    DosVolume* current = session.CurrentDos();
    if (current == nullptr) return std::nullopt;
    return DosPath{current, typed};
  }
  const std::size_t start = typed.find_first_not_of('/');
  if (start == std::string::npos) return std::nullopt;
  const std::size_t slash = typed.find('/', start);
  const std::string disk =
      typed.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  DosVolume* volume = session.NamedDos(disk);
  if (volume == nullptr) return std::nullopt;
  return DosPath{volume, slash == std::string::npos ? "" : typed.substr(slash + 1)};
}

std::vector<DosEntry> DosFilesNamed(CommandContext& context, const DosPath& path,
                                    bool report) {
  std::vector<DosEntry> found;
  if (HasWildcard(path.name)) {
    for (const DosEntry& entry : path.volume->files()) {
      if (WildcardMatch(path.name, entry.name())) found.push_back(entry);
    }
  } else if (const DosEntry* entry = path.volume->Find(path.name)) {
    found.push_back(*entry);
  }
  if (found.empty() && report) ReportAbout(context.console, path.name, "File not found");
  return found;
}

std::string DosFullName(const Session& session, const DosVolume& volume,
                        const std::string& name) {
  return "/" + session.NameOf(volume) + "/" + name;
}

DosOpenResult OpenDosIntoSession(CommandContext& context, const std::string& typed,
                                 const std::shared_ptr<BlockDevice>& device,
                                 const ImageInfo& image,
                                 const std::optional<std::string>& as_name,
                                 std::string& why) {
  Session& session = context.session;
  DosOnBlocks found = MountDosOnBlocks(device, HintsFor(image, image.path));
  if (!found.volume) {
    // Only a VTOC of 256-byte sectors that says the wrong things names a
    // DOS disk; a sector of no VTOC at all, or none there, says nothing.
    if (found.why.starts_with("its VTOC says")) why = found.why;
    return DosOpenResult::kNotDos;
  }
  const std::string name = as_name ? UpperText(*as_name) : SessionNameOfFile(image.path);
  if (session.NameTaken(name)) {
    ReportError(context.console, "A volume named /" + name + " is open already: open " +
                                     VisibleHostText(typed) + " AS NEWNAME");
    return DosOpenResult::kRefused;
  }
  ImageInfo info = image;
  if (found.file_order) info.container = kDosOrderContainer;
  DosVolume& volume = session.AddDos(std::move(found.volume), device, info, name);
  if (!context.console.quiet()) SayDosOpened(context.console, session, volume);
  return DosOpenResult::kOpened;
}

bool CloseDosImage(CommandContext& context, DosVolume& volume, bool force) {
  Console& console = context.console;
  Session& session = context.session;
  const std::string folder = session.host().CurrentFolder();
  const std::string path = session.InfoOf(volume).path;
  const std::string shown = VisibleHostText(ShownHostPath(path, folder));
  if (session.HasUnwritten(volume)) {
    bool drop = force;
    if (!drop && console.AsksQuestions()) {
      drop = console.AskYes("The changes to " + shown +
                            " are not written. Close it without them? ");
      if (!drop) return false;
    }
    if (!drop) {
      ReportError(console, shown +
                               ": its changes are not written: free room and try again, "
                               "or close -f to let them go");
      return false;
    }
    session.Drop(volume);
    if (!console.quiet()) {
      console.WriteText(shown + " closed; its changes were not written.");
      console.WriteLineEnd();
      console.WriteLineEnd();
    }
    return true;
  }
  try {
    session.Close(volume);
  } catch (const HostError& error) {
    ReportError(console, DescribeHostError(error, folder) +
                             ": the changes are kept in this session; free room and "
                             "try again");
    return false;
  }
  if (console.quiet()) return true;
  console.WriteText(path + " closed.");
  console.WriteLineEnd();
  console.WriteLineEnd();
  return true;
}

bool CloseCurrentImage(CommandContext& context, bool force) {
  if (DosVolume* dos = context.session.CurrentDos())
    return CloseDosImage(context, *dos, force);
  return CloseImage(context, context.session.volume(), force);
}

void DosVolumeLines(const Session& session, const Session::OpenVolume& open,
                    std::string& line, std::string& image) {
  const DosVolume& volume = *open.dos->volume;
  line = session.CurrentDos() == &volume ? "* " : "  ";
  std::string name = "/" + open.name;
  name.resize(std::max<std::size_t>(name.size(), 16), ' ');
  std::string free = std::to_string(volume.free_sectors());
  free.insert(0, free.size() < 5 ? 5 - free.size() : 0, ' ');
  std::string access = session.WriterOf(volume) != nullptr ? "read-write" : "read-only";
  access.resize(10, ' ');
  const std::string& container = open.dos->info.container;
  line += name + " " + free + "  " + access + "  " + volume.Describe() + ", " +
          (container.empty() ? kPlainContainer : container) + " (free in sectors)";
  image = open.dos->info.path;
}

void DosVolumeJson(JsonWriter& json, const Session& session,
                   const Session::OpenVolume& open) {
  const DosVolume& volume = *open.dos->volume;
  const std::string& container = open.dos->info.container;
  json.BeginObject();
  json.Key("volume").String(open.name);
  json.Key("image").String(open.dos->info.path);
  json.Key("format").String(container.empty() ? kPlainContainer : container);
  json.Key("file_system").String(volume.dos32() ? "DOS 3.2" : "DOS 3.3");
  json.Key("read_only").Bool(session.WriterOf(volume) == nullptr);
  json.Key("free_sectors").Number(volume.free_sectors());
  json.Key("total_sectors").Number(int64_t{volume.tracks()} * volume.sectors_per_track());
  json.Key("current").Bool(session.CurrentDos() == &volume);
  json.EndObject();
}

namespace {

// dir on a DOS disk: the catalog, a pattern's lines, a file's long form,
// the deleted files, or the JSON.
void DosCatalog(CommandContext& context, const Arguments& arguments,
                const DosPath& path) {
  Console& console = context.console;
  const DosVolume& volume = *path.volume;
  // -r and -x change nothing: nothing lies below a DOS disk, and no file
  // of one is an extended file.
  if (arguments.has('j')) {
    if (!path.name.empty()) {
      ReportError(console, "Not a directory!");
      return;
    }
    console.WriteText(DosCatalogJson(volume, context.session.NameOf(volume)));
    console.WriteLineEnd();
    return;
  }
  console.WriteLineEnd();
  if (arguments.has('d')) {
    ListDosDeleted(console, volume);
  } else if (path.name.empty() && !arguments.has('l')) {
    ListDosCatalog(console, volume);
  } else {
    std::vector<DosEntry> entries;
    if (path.name.empty()) {
      entries = volume.files();
    } else {
      entries = DosFilesNamed(context, path, true);
      if (entries.empty()) return;
    }
    std::vector<const DosEntry*> pointers;
    for (const DosEntry& entry : entries) pointers.push_back(&entry);
    if (arguments.has('l')) {
      ListDosLongForms(console, volume, pointers);
    } else {
      ListDosEntries(console, pointers);
    }
  }
  console.WriteLineEnd();
}

void DosStatOf(CommandContext& context, const DosVolume& volume, bool json) {
  Console& console = context.console;
  Session& session = context.session;
  if (json) {
    console.WriteText(
        DosStatJson(volume, session.NameOf(volume), session.WriterOf(volume) == nullptr));
    console.WriteLineEnd();
    return;
  }
  console.WriteLineEnd();
  ShowDosStat(console, volume);
  const ImageInfo& info = session.InfoOf(volume);
  if (!info.container.empty()) {
    console.WriteText("Container: " + VisibleHostText(info.container));
    console.WriteLineEnd();
  }
  console.WriteLineEnd();
}

// Whether the repair has anything to mend: marks, counts, links.
bool DosMendable(const DosScan& scan) {
  using Kind = DosProblem::Kind;
  for (const DosProblem& problem : scan.problems) {
    if (problem.kind != Kind::kClaimedTwice && problem.kind != Kind::kHeaderPastSectors &&
        problem.kind != Kind::kVtoc && problem.kind != Kind::kCatalogUnreadable &&
        problem.kind != Kind::kListUnreadable)
      return true;
  }
  return false;
}

void DosCheck(CommandContext& context, DosVolume& volume, bool fix, bool json) {
  Console& console = context.console;
  context.damage_found = context.damage_found || volume.damaged();
  if (json) {
    console.WriteText(DosScanJson(volume));
    console.WriteLineEnd();
    return;
  }
  DosWriter* repairer = context.session.RepairerOf(volume);
  if (fix && repairer == nullptr) {
    ReportError(console, kWriteProtected);
    return;
  }
  console.WriteLineEnd();
  ShowDosScanReport(console, volume);
  if (fix) {
    if (!DosMendable(volume.scan())) {
      console.WriteText(volume.scan().problems.empty()
                            ? "Nothing to rewrite."
                            : "Nothing to rewrite: a sector claimed twice and a header "
                              "past its sectors are left as they are.");
      console.WriteLineEnd();
    } else if (console.AskYes("Rewrite the VTOC and the counts? ")) {
      const DosRepair repair = repairer->Repair();
      ShowDosRepair(console, repair);
      if (repair.was_damaged && !repair.damaged) {
        console.WriteText("The disk is writable again.");
        console.WriteLineEnd();
      } else if (repair.damaged) {
        console.WriteText("What is left is for check to show; it could not be mended.");
        console.WriteLineEnd();
      }
    }
  }
  console.WriteLineEnd();
}

void DosShowFile(CommandContext& context, const DosEntry& entry, const DosVolume& volume,
                 ShowMode mode, const std::string& typed) {
  if (mode == ShowMode::kResource) {
    ReportError(context.console, "No resource fork: a DOS file has none");
    return;
  }
  const DosAsProdos file = ReadAsProdos(volume, entry, true);
  if (!file.complete()) {
    ReportError(context.console, VisibleImageText(entry.name()) +
                                     ": not all of it can be read: zeros shown "
                                     "in its place");
  }
  ShowContents(context.console,
               {file.contents.file_type, file.contents.aux_type, file.name},
               file.contents.data, mode, typed);
}

// dump TRACK SECTOR on a DOS disk: one sector as a hex dump.
void DosDump(CommandContext& context, const DosVolume& volume,
             const std::vector<std::string>& words) {
  Console& console = context.console;
  if (words.size() != 2) {
    ReportUsage(console, "dump TRACK SECTOR (on a DOS disk)");
    return;
  }
  const auto track = ParseNumber(words[0]);
  const auto sector = ParseNumber(words[1]);
  DosSector bytes;
  if (!track || !sector || *track > 255 || *sector > 255 ||
      !volume.Holds({static_cast<uint8_t>(*track), static_cast<uint8_t>(*sector)})) {
    ReportError(console, "Sector out of range!");
    return;
  }
  const DosTs ts{static_cast<uint8_t>(*track), static_cast<uint8_t>(*sector)};
  if (!volume.ReadSector(ts, bytes)) {
    ReportError(console, SectorName(ts) + " cannot be read");
    return;
  }
  console.WriteLineEnd();
  Pager pager(console);
  for (const std::string& row : HexDumpRows(bytes, 0, 2)) {
    if (!pager.Line(row)) break;
  }
  console.WriteLineEnd();
}

// export with at least one word that leads into a DOS disk; the others
// (full paths to ProDOS volumes) go to the ProDOS export one by one.
void DosExport(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  HostSystem& host = context.session.host();
  auto arguments = ParseArguments(console, tail, "patbgmk");
  if (!arguments) return;
  auto options = ExportOptionsOf(console, *arguments);
  if (!options) return;
  options->open_images = context.session.OpenImages();
  std::vector<std::string> words = arguments->words;
  if (words.empty()) {
    ReportUsage(console, "export [-p|-a|-t|-b|-g [-m]] [-k] PATH... [HOST]");
    return;
  }
  const std::string target = TakeExportTarget(host, words);
  const std::string flags =
      arguments->options.empty() ? "" : "-" + arguments->options + " ";
  for (const std::string& word : words) {
    const auto path = DosPathOf(context.session, word);
    if (!path) {
      ExportCommand(context, flags + "-- " + EscapeHostWord(word) +
                                 (target.empty() ? "" : " " + EscapeHostWord(target)));
      continue;
    }
    const bool several = HasWildcard(path->name) || words.size() > 1;
    DosExporter exporter(console, host, *path->volume, *options);
    if (path->name.empty()) {
      ReportError(console, "Not a file!");
      continue;
    }
    for (const DosEntry& entry : DosFilesNamed(context, *path, true)) {
      if (several) {
        console.WriteText("Exporting... " + VisibleImageText(entry.name()));
        console.WriteLineEnd();
      }
      exporter.ExportFile(entry, target);
    }
  }
}

void DosExportDir(CommandContext& context, const std::string& tail, DosVolume& volume) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "rpatbkgm");
  if (!arguments) return;
  if (arguments->words.size() > 1) {
    ReportUsage(console, "exportdir [-p|-a|-t|-b|-g [-m]] [-k] [FOLDER]");
    return;
  }
  auto options = ExportOptionsOf(console, *arguments);
  if (!options) return;
  options->open_images = context.session.OpenImages();
  DosExporter exporter(console, context.session.host(), volume, *options);
  exporter.ExportAll(arguments->words.empty() ? "" : arguments->words[0]);
  exporter.ReportSummary();
}

void DosChangeDirectory(CommandContext& context, const std::vector<std::string>& words) {
  Console& console = context.console;
  Session& session = context.session;
  if (words.size() > 1) {
    ReportUsage(console, "cd [PATH]");
    return;
  }
  if (words.empty()) {
    console.WriteText(VisibleImageText(session.CurrentPath()));
    console.WriteLineEnd();
    return;
  }
  const std::string& word = words[0];
  if (const auto path = DosPathOf(session, word)) {
    if (word == "/" || path->name.empty() || path->name == "/") {
      session.EnterDos(*path->volume);
    } else if (path->name == "..") {
      ReportError(console, "Root level!");
    } else {
      ReportError(console, "Not a directory!");
    }
    return;
  }
  // A ProDOS volume's full path, from a DOS disk.
  const Session::Target target = session.Resolve(word);
  if (target.path.result != PathResult::kFound) {
    ReportError(console, PathError(target.path, false));
  } else if (!target.path.is_directory) {
    ReportError(console, "Not a directory!");
  } else {
    session.Enter(*target.volume, target.path.directory.key);
  }
}

// The DOS disk a command's words are about: the first that leads into
// one, else the current one.
DosVolume* DosOfWords(const Session& session, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (!word.empty() && word[0] == '-') continue;
    if (auto path = DosPathOf(session, word)) return path->volume;
  }
  return session.CurrentDos();
}

bool AnyDosWord(const Session& session, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word.size() > 1 && word[0] == '-') continue;
    if (DosPathOf(session, word)) return true;
  }
  return false;
}

void RouteCatalog(CommandContext& context, const std::string& tail) {
  auto arguments = ParseArguments(context.console, tail, "lrxdj");
  if (!arguments) return;
  if (arguments->words.size() > 1) {
    ReportUsage(context.console, "dir [-l] [-d] [-j] [PATH]");
    return;
  }
  const auto path =
      DosPathOf(context.session, arguments->words.empty() ? "" : arguments->words[0]);
  if (!path) {
    CatalogCommand(context, tail);  // a ProDOS volume's full path
    return;
  }
  DosCatalog(context, *arguments, *path);
}

void RouteShow(CommandContext& context, const std::string& tail) {
  auto arguments = ParseArguments(context.console, tail, "xr");
  if (!arguments) return;
  if (arguments->words.size() != 1) {
    ReportUsage(context.console, "show [-x|-r] PATH");
    return;
  }
  const auto path = DosPathOf(context.session, arguments->words[0]);
  if (!path) {
    ShowCommand(context, tail);
    return;
  }
  if (path->name.empty() || HasWildcard(path->name)) {
    ReportError(context.console, "Not a file!");
    return;
  }
  const std::vector<DosEntry> found = DosFilesNamed(context, *path, true);
  if (found.empty()) return;
  const ShowMode mode = arguments->has('r')   ? ShowMode::kResource
                        : arguments->has('x') ? ShowMode::kHex
                                              : ShowMode::kAsType;
  DosShowFile(context, found.front(), *path->volume, mode, arguments->words[0]);
}

void RouteCheck(CommandContext& context, const std::string& tail, DosVolume& volume) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "j");
  if (!arguments) return;
  std::string word = arguments->words.empty() ? "" : arguments->words[0];
  for (char& c : word) LowerChar(c);
  if (arguments->words.size() > 1 || (!word.empty() && word != "fix") ||
      (arguments->has('j') && !word.empty())) {
    ReportUsage(console, "check [fix] | check -j");
    return;
  }
  DosCheck(context, volume, word == "fix", arguments->has('j'));
}

void RouteStat(CommandContext& context, const std::string& tail, DosVolume& volume) {
  auto arguments = ParseArguments(context.console, tail, "j");
  if (!arguments) return;
  if (!arguments->words.empty() && !(arguments->words.size() == 1 &&
                                     DosPathOf(context.session, arguments->words[0]))) {
    ReportUsage(context.console, "stat [-j]");
    return;
  }
  DosStatOf(context, volume, arguments->has('j'));
}

bool RouteClose(CommandContext& context, const std::string& tail) {
  auto arguments = ParseArguments(context.console, tail, "f");
  if (!arguments) return true;
  DosVolume* volume = nullptr;
  if (arguments->words.empty()) {
    volume = context.session.CurrentDos();
  } else if (arguments->words.size() == 1) {
    std::string name = arguments->words[0];
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    while (!name.empty() && name.back() == '/') name.pop_back();
    volume = context.session.NamedDos(name);
  }
  if (volume == nullptr) return false;
  CloseDosImage(context, *volume, arguments->has('f'));
  return true;
}

}  // namespace

namespace {

// The commands whose paths may lead into a DOS disk or out of one.
std::optional<bool> RouteByPath(CommandContext& context, CommandCode code,
                                const std::string& tail,
                                const std::vector<std::string>& words) {
  const Session& session = context.session;
  const bool ours = session.CurrentDos() != nullptr || AnyDosWord(session, words);
  switch (code) {
    case kCloseCode:
      return RouteClose(context, tail);
    case kCatalogCode:
      if (ours) RouteCatalog(context, tail);
      return ours;
    case kChangeDirCode:
      if (ours) DosChangeDirectory(context, words);
      return ours;
    case kShowCode:
      if (ours) RouteShow(context, tail);
      return ours;
    case kExportCode:
      if (ours) DosExport(context, tail);
      return ours;
    default:
      return std::nullopt;
  }
}

// The commands on one DOS disk.
bool RouteOnDisk(CommandContext& context, CommandCode code, const std::string& tail,
                 const std::vector<std::string>& words, DosVolume& volume) {
  switch (code) {
    case kStatCode:
      RouteStat(context, tail, volume);
      return true;
    case kCheckCode:
      RouteCheck(context, tail, volume);
      return true;
    case kDumpCode:
      DosDump(context, volume, words);
      return true;
    case kExportDirCode:
      DosExportDir(context, tail, volume);
      return true;
    case kImportCode:
      DosImport(context, tail);
      return true;
    case kDeleteCode:
      DosDelete(context, tail);
      return true;
    case kRenameCode:
      DosRename(context, tail);
      return true;
    case kLockCode:
    case kUnlockCode:
      DosSetLocked(context, tail, code == kLockCode);
      return true;
    case kUndeleteCode:
      DosUndelete(context, tail);
      return true;
    case kCopyCode:
    case kMoveCode:
      DosCopyOrMove(context, tail, code == kMoveCode);
      return true;
    case kExitCode:
    case kHelpCode:
    case kOpenCode:
    case kClearCode:
    case kVolumesCode:
    case kNewVolumeCode:
    case kConvertCode:
    case kNamesCode:
      return false;  // theirs know DOS disks, or need no volume
    default:
      // mkdir, settype, touch, access, and any command of ProDOS alone:
      // never given a DOS disk, never run with no ProDOS volume current.
      ReportError(context.console, kNotOnDos);
      return true;
  }
}

}  // namespace

bool DosRoute(CommandContext& context, CommandCode code, const std::string& tail) {
  Session& session = context.session;
  const auto words = QuietWords(tail);
  if (!words) return false;  // the command says "Unmatched quote!"
  if (const auto routed = RouteByPath(context, code, tail, *words)) return *routed;
  // import and exportdir take host paths: the current disk is theirs.
  const bool host_words = code == kImportCode || code == kExportDirCode;
  DosVolume* volume = host_words ? session.CurrentDos() : DosOfWords(session, *words);
  if (volume == nullptr) return false;
  return RouteOnDisk(context, code, tail, *words, *volume);
}

bool DosImplicitCommand(CommandContext& context, const std::string& word,
                        const std::string& tail) {
  const auto path = DosPathOf(context.session, word);
  if (!path) return false;
  if (path->name.empty()) {
    context.session.EnterDos(*path->volume);
    return true;
  }
  if (!HasWildcard(path->name) && path->volume->Find(path->name) == nullptr) {
    ReportError(context.console, word.find('/') == std::string::npos ? "Unknown command."
                                                                     : "File not found");
    return true;
  }
  DosExport(context, EscapeHostWord(word) + (tail.empty() ? "" : " " + tail));
  return true;
}

std::optional<std::vector<std::string>> DosPathCompletions(const Session& session,
                                                           const std::string& word) {
  const auto path = DosPathOf(session, word);
  if (!path) return std::nullopt;
  // The part of the word before the file's name stays as typed.
  const std::string prefix = word.substr(0, word.size() - path->name.size());
  std::vector<std::string> names;
  if (!word.empty() && word[0] == '/' && word.find('/', 1) == std::string::npos) {
    names.push_back("/" + session.NameOf(*path->volume) + "/");
    return names;
  }
  for (const DosEntry& entry : path->volume->files()) {
    const std::string name = entry.name();
    if (name.size() >= path->name.size() &&
        std::equal(path->name.begin(), path->name.end(), name.begin(),
                   [](char a, char b) { return UpperChar(a) == UpperChar(b); }))
      names.push_back(prefix + name);
  }
  return names;
}

}  // namespace prodos
