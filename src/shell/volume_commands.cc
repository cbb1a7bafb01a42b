#include "shell/volume_commands.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "display/json.h"
#include "display/listing_json.h"
#include "display/messages.h"
#include "display/printers.h"
#include "display/scan_report.h"
#include "host/bounded.h"
#include "host/host_path.h"
#include "host/visible_text.h"
#include "shell/arguments.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/dos_commands.h"
#include "volume/navigation.h"
#include "volume/partition_volumes.h"
#include "volume/volume.h"
#include "volume/volume_scan.h"
#include "write/file_system.h"
#include "write/format_volume.h"

namespace prodos {

namespace {

// What the open line calls an image that is nothing but its blocks.
constexpr const char* kPlainImage = "ProDOS-order image";

// stat's lines on the container: what it is, then its own fields (text
// from the image, so shown safely) and the problems it found, labels
// lined up.
void ShowContainer(Console& console, const Volume& volume) {
  if (volume.container().empty()) return;
  console.WriteText("Container: " + volume.container());
  console.WriteLineEnd();
  // Up to a width that any field of ours fits (a META key may be longer).
  constexpr std::size_t kMaxWidth = 20;
  std::size_t width = 0;
  for (const auto& field : volume.container_fields())
    width = std::min(kMaxWidth, std::max(width, field.first.size()));
  for (const auto& [label, value] : volume.container_fields()) {
    const std::size_t pad = label.size() < width ? width - label.size() : 0;
    console.WriteText("  " + VisibleHostText(label) + std::string(pad, ' ') + " : " +
                      VisibleHostText(value));
    console.WriteLineEnd();
  }
  for (const std::string& note : volume.container_notes()) {
    console.WriteText("  Note: " + VisibleHostText(note));
    console.WriteLineEnd();
  }
  if (!volume.image().partition.place.empty()) {
    console.WriteText("Partition: " + volume.image().partition.place);
    console.WriteLineEnd();
  }
  for (const std::string& problem : volume.image().partition.problems) {
    console.WriteText("  Note: " + VisibleImageText(problem));
    console.WriteLineEnd();
  }
}

}  // namespace

std::string AddDefaultExtension(const std::string& name, const std::string& extension) {
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';  // typed out of DOS habit
  }
  if (LastComponent(path).find('.') != std::string::npos) return name;
  return name + extension;
}

void SayDone(Console& console, const std::string& line) {
  console.WriteText(VisibleImageText(line));
  console.WriteLineEnd();
}

void ReportAbout(Console& console, const std::string& typed, std::string_view message) {
  if (typed.find_first_not_of(' ') == std::string::npos) {
    ReportError(console, message);  // nothing typed to name
    return;
  }
  ReportError(console, VisibleImageText(typed) + ": " + std::string(message));
}

void ReportAboutHost(Console& console, const std::string& typed, std::string_view message) {
  if (typed.empty()) {
    ReportError(console, message);
    return;
  }
  ReportError(console, VisibleHostText(typed) + ": " + std::string(message));
}

// Why a volume has no writer, as the open line says it.
std::string ReadOnlyReason(const Volume& volume) {
  if (volume.image_read_only())
    return volume.image().read_only_reason.empty() ? "the image can't be written"
                                                   : volume.image().read_only_reason;
  if (volume.first_problem())
    return "damaged: " + VisibleImageText(DescribeNote(*volume.first_problem()));
  return "damaged";
}

namespace {

// The image file NAME asks for: NAME.hdv when NAME has no extension and
// that exists, else NAME as typed; asked for when none was typed.
std::string ImageNameOf(Console& console, HostSystem& host, const std::string& typed) {
  if (typed.empty()) {
    console.WriteText("Prodos Disk file = ");
    return console.ReadLine(kLineMax, InputKind::kHostPath).value_or("");
  }
  const std::string name = AddDefaultExtension(typed, ".hdv");
  // No NAME.hdv: NAME as it stands.
  if (name != typed && !host.Look(ExpandHostPath(host, name)) &&
      host.Look(ExpandHostPath(host, typed)))
    return typed;
  return name;
}

// Whether `path` (NAME expanded) is a file that no open volume has open.
bool CanOpenImageFile(Console& console, Session& session, const std::string& name,
                      const std::string& path) {
  HostSystem& host = session.host();
  const auto entry = name.empty() ? std::nullopt : host.Look(path);
  if (!entry || entry->dangling) {
    ReportAboutHost(console, name, "file do not exit.");
    return false;
  }
  if (entry->folder) {
    ReportError(console, name + " is a folder, not a disk image");
    return false;
  }
  for (const auto& open : session.volumes()) {
    if (open.image->IsHostFile(entry->device, entry->inode)) {
      ReportError(console, "Disk in use: open already as /" + open.name);
      return false;
    }
  }
  return true;
}

// Why the volume did not open; false unless it did.
bool ReportOpenOutcome(Console& console, const OpenedMedia& media) {
  switch (media.result) {
    case OpenResult::kInUse:
      ReportError(console, "Disk in use by another program!");
      return false;
    case OpenResult::kUnsupported:
      ReportError(console, "Unsupported disk image!");
      return false;
    case OpenResult::kNotProdos:
      ReportError(console, media.foreign == ForeignDisk::kUnknown && !media.what.empty()
                               ? media.what
                               : DescribeForeignDisk(media.foreign));
      return false;
    case OpenResult::kOpened:
      break;
  }
  return true;
}

// The open lines: the volume header, the name it is known by, what holds
// the blocks (unless it is the plain kind) and what that found wrong with
// itself.
void SayOpened(Console& console, const Session& session, const Volume& opened,
               const std::optional<std::string>& as_name) {
  console.WriteLineEnd();
  ShowVolumeHeader(console, opened.volume_header(), false,
                   session.WriterOf(opened) != nullptr
                       ? ""
                       : " (read-only: " + ReadOnlyReason(opened) + ")");
  if (as_name) {
    console.WriteText("Known as /" + UpperText(*as_name));
    console.WriteLineEnd();
  }
  if (!opened.container().empty() && opened.container() != kPlainImage) {
    console.WriteText(opened.container());
    console.WriteLineEnd();
  }
  for (const std::string& note : opened.container_notes()) {
    console.WriteText(VisibleHostText(note));
    console.WriteLineEnd();
  }
  if (opened.damaged()) {
    console.WriteText(kDamagedLine);
    console.WriteLineEnd();
  }
  console.WriteLineEnd();
}

// The image's one volume into the session.
bool AddWholeVolume(Console& console, Session& session, OpenedMedia& media,
                    const std::string& name, const std::optional<std::string>& as_name) {
  std::unique_ptr<Volume>& volume = media.volumes.front().volume;
  // Full paths begin with a volume's name: two open volumes never share one.
  const std::string volume_name =
      as_name ? UpperText(*as_name) : volume->volume_header().name();
  if (session.NameTaken(volume_name)) {
    ReportError(console, "A volume named /" + volume_name + " is open already: open " +
                             VisibleHostText(name) + " AS NEWNAME");
    return false;
  }
  Volume& opened = session.Add(std::move(volume), media.device, volume_name);
  if (!console.quiet()) SayOpened(console, session, opened, as_name);
  return true;
}

// Why `open -p N` opens nothing, before anything is said; empty when it
// may go on.
std::string PartitionRefusal(const OpenedMedia& media, const std::string& name, int only,
                             const std::optional<std::string>& as_name) {
  const std::string shown = VisibleHostText(name);
  if (only != 0 && media.map.layout == PartitionLayout::kNone)
    return shown + " holds no partitions: open it without -p";
  if (only != 0 && media.map.Number(only) == nullptr)
    return shown + " has no partition " + std::to_string(only) +
           ": its partitions are 1 to " + std::to_string(media.map.partitions.size());
  if (as_name && media.volumes.size() > 1)
    return "AS NEWNAME names one volume: open -p N " + shown + " AS NEWNAME";
  return "";
}

}  // namespace

bool OpenIntoSession(CommandContext& context, const std::string& typed, bool read_only,
                     const std::optional<std::string>& as_name, int partition) {
  Console& console = context.console;
  Session& session = context.session;
  HostSystem& host = session.host();
  const std::string name = ImageNameOf(console, host, typed);
  const std::string path = ExpandHostPath(host, name);
  if (!CanOpenImageFile(console, session, name, path)) return false;
  if (as_name && !IsValidProdosName(*as_name)) {
    ReportError(console, "Invalid name!");
    return false;
  }
  OpenedMedia media = OpenMedia(host, path, read_only, partition);
  if (media.result == OpenResult::kNotProdos && media.device && partition == 0) {
    // Blocks that hold no ProDOS volume may hold a DOS disk.
    std::string why;
    const DosOpenResult dos =
        OpenDosIntoSession(context, name, media.device, media.info, as_name, why);
    if (dos != DosOpenResult::kNotDos) return dos == DosOpenResult::kOpened;
    if (!why.empty()) {
      ReportError(console, "A DOS disk that can't be read: " + VisibleImageText(why));
      return false;
    }
  }
  if (!ReportOpenOutcome(console, media)) return false;
  if (const std::string refusal = PartitionRefusal(media, name, partition, as_name);
      !refusal.empty()) {
    ReportError(console, refusal);
    return false;
  }
  if (media.map.layout == PartitionLayout::kNone)
    return AddWholeVolume(console, session, media, name, as_name);
  return AddPartitionVolumes(context, media, name, as_name);
}

// The number -p gives: a partition, from 1.
std::optional<int> PartitionNumber(Console& console, const Arguments& arguments) {
  if (!arguments.has('p')) return 0;
  const std::string& typed = arguments.values.at('p');
  const bool digits = !typed.empty() && typed.size() <= 4 &&
                      std::all_of(typed.begin(), typed.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || std::stoi(typed) == 0) {
    ReportError(console, "-p takes a partition's number (1, 2, ...), not \"" +
                             VisibleHostText(typed) + "\"");
    return std::nullopt;
  }
  return std::stoi(typed);
}

void OpenCommand(CommandContext& context, const std::string& tail) {
  auto arguments = ParseArguments(context.console, tail, "r", "p");
  if (!arguments) return;
  // An image opens beside those open already: "open NAME AS NEWNAME" gives
  // it another name than its volume's.
  const std::vector<std::string>& words = arguments->words;
  std::optional<std::string> as_name;
  std::string as_word = words.size() == 3 ? words[1] : "";
  for (char& c : as_word) LowerChar(c);
  if (as_word == "as") {
    as_name = words[2];
  } else if (words.size() > 1) {
    ReportUsage(context.console, "open [-r] [-p N] NAME [AS NEWNAME]");
    return;
  }
  const std::optional<int> partition = PartitionNumber(context.console, *arguments);
  if (!partition) return;
  OpenIntoSession(context, words.empty() ? "" : words[0], arguments->has('r'), as_name,
                  *partition);
}

bool CloseImage(CommandContext& context, Volume& volume, bool force) {
  Console& console = context.console;
  Session& session = context.session;
  const std::string folder = session.host().CurrentFolder();
  const std::string shown = ShownHostPath(volume.image_path(), folder);
  // A partition's volume beside others on its image: the image stays open
  // with them, and what it holds is written with theirs.
  if (session.VolumesOn(volume) > 1) {
    const std::string name = session.NameOf(volume);
    session.Close(volume);
    if (!console.quiet()) {
      console.WriteText(VisibleImageText("/" + name + " closed."));
      console.WriteLineEnd();
      console.WriteLineEnd();
    }
    return true;
  }
  if (session.HasUnwritten(volume)) {
    // A write-back failed: closing now would lose what it could not write.
    bool drop = force;
    if (!drop && console.AsksQuestions()) {
      drop = console.AskYes("The changes to " + VisibleHostText(shown) +
                            " are not written. Close it without them? ");
      if (!drop) return false;
    }
    if (!drop) {
      ReportError(console, VisibleHostText(shown) +
                               ": its changes are not written: free room and try again, "
                               "or close -f to let them go");
      return false;
    }
    session.Drop(volume);
    if (!console.quiet()) {
      console.WriteText(VisibleHostText(shown) + " closed; its changes were not written.");
      console.WriteLineEnd();
      console.WriteLineEnd();
    }
    return true;
  }
  const std::string path = volume.image_path();
  try {
    session.Close(volume);
  } catch (const HostError& error) {
    ReportError(console, DescribeHostError(error, folder) +
                             ": the changes are kept in this session; free room, or convert "
                             "the volume elsewhere");
    return false;
  }
  if (console.quiet()) return true;
  console.WriteText(path);
  console.WriteText(" closed.");
  console.WriteLineEnd();
  console.WriteLineEnd();
  return true;
}

void CloseCommand(CommandContext& context, const std::string& tail) {
  auto arguments = ParseArguments(context.console, tail, "f");
  if (!arguments) return;
  if (arguments->words.size() > 1) {
    ReportUsage(context.console, "close [-f] [NAME]");
    return;
  }
  const bool force = arguments->has('f');
  if (arguments->words.empty()) {
    CloseImage(context, context.session.volume(), force);
    return;
  }
  // A volume by the name full paths give it, with or without its "/".
  std::string name = arguments->words[0];
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  while (!name.empty() && name.back() == '/') name.pop_back();
  Volume* volume = context.session.Named(name);
  if (volume == nullptr) {
    ReportError(context.console, "Volume not found");
    return;
  }
  CloseImage(context, *volume, force);
}

namespace {

void VolumesJson(Console& console, const Session& session) {
  JsonWriter json;
  json.BeginArray();
  for (const Session::OpenVolume& open : session.volumes()) {
    if (open.dos) {
      DosVolumeJson(json, session, open);
      continue;
    }
    const Volume& volume = *open.volume;
    json.BeginObject();
    json.Key("volume").String(open.name);
    json.Key("image").String(volume.image_path());
    json.Key("format").String(volume.container().empty() ? kPlainImage
                                                         : volume.container());
    if (volume.image().partition.number != 0) {
      json.Key("partition").Number(volume.image().partition.number);
      json.Key("place").String(volume.image().partition.place);
    }
    json.Key("read_only").Bool(session.WriterOf(volume) == nullptr);
    json.Key("free_blocks").Number(volume.bitmap().free_blocks());
    json.Key("total_blocks").Number(volume.bitmap().total_blocks());
    json.Key("current").Bool(session.CurrentDos() == nullptr && &volume == &session.volume());
    json.EndObject();
  }
  json.EndArray();
  console.WriteText(json.text());
  console.WriteLineEnd();
}

// "* /WORK              173  read-write  ProDOS-order image": a ProDOS
// volume's line of the volumes table.
std::string VolumeLine(const Session& session, const Session::OpenVolume& open) {
  const Volume& volume = *open.volume;
  std::string line =
      session.CurrentDos() == nullptr && &volume == &session.volume() ? "* " : "  ";
  std::string name = "/" + open.name;
  name.resize(std::max<std::size_t>(name.size(), 16), ' ');
  std::string free = std::to_string(volume.bitmap().free_blocks());
  free.insert(0, free.size() < 5 ? 5 - free.size() : 0, ' ');
  std::string access = session.WriterOf(volume) != nullptr ? "read-write" : "read-only";
  access.resize(10, ' ');
  // A partition by its place; the image's container is stat's to tell.
  const std::string& place = volume.image().partition.place;
  return line + name + " " + free + "  " + access + "  " +
         (!place.empty()               ? place
          : volume.container().empty() ? std::string(kPlainImage)
                                       : volume.container());
}

}  // namespace

void VolumesCommand(CommandContext& context, const std::string& tail) {
  auto arguments = ParseArguments(context.console, tail, "j");
  if (!arguments) return;
  if (!arguments->words.empty()) {
    ReportUsage(context.console, "volumes [-j]");
    return;
  }
  Console& console = context.console;
  Session& session = context.session;
  if (arguments->has('j')) {
    VolumesJson(console, session);
    return;
  }
  console.WriteLineEnd();
  console.WriteText("  VOLUME            FREE  ACCESS      FORMAT AND FILE");
  console.WriteLineEnd();
  for (const Session::OpenVolume& open : session.volumes()) {
    std::string line, image;
    if (open.dos) {
      DosVolumeLines(session, open, line, image);
    } else {
      line = VolumeLine(session, open);
      image = open.volume->image_path();
    }
    console.WriteText(VisibleImageText(line));
    console.WriteLineEnd();
    console.WriteText(std::string(38, ' ') + VisibleHostText(image));
    console.WriteLineEnd();
  }
  console.WriteLineEnd();
}

void StatCommand(CommandContext& context, const std::string& tail) {
  auto arguments = ParseArguments(context.console, tail, "j");
  if (!arguments) return;
  Console& console = context.console;
  if (arguments->has('j')) {
    const Volume& volume = context.session.volume();
    console.WriteText(BitmapJson(volume, context.session.NameOf(volume),
                                 context.session.WriterOf(volume) == nullptr));
    console.WriteLineEnd();
    return;
  }
  const VolumeBitmap& bitmap = context.session.volume().bitmap();
  auto line = [&](const char* label, unsigned value) {
    console.WriteText(label);
    console.WriteNumber(value);
    console.WriteLineEnd();
  };
  console.WriteLineEnd();
  line("VBM Pos. : ", bitmap.start_block());
  line("VBM Size : ", bitmap.block_count());
  line("Num Block: ", bitmap.total_blocks());
  line("FreeBlock: ", bitmap.free_blocks());
  // The whole-byte count can pass total_blocks (65536 on a 65535-block
  // volume whose bitmap is all 0xFF): then no block is used.
  line("UsedBlock: ", bitmap.total_blocks() - std::min<uint32_t>(bitmap.free_blocks(),
                                                                 bitmap.total_blocks()));
  console.WriteText("Changed  : ");
  console.WriteTruth(bitmap.changed());
  console.WriteLineEnd();
  ShowContainer(console, context.session.volume());
  console.WriteLineEnd();
}

void ChangeDirectoryCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  Session& session = context.session;
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  if (arguments->words.size() > 1) {
    ReportUsage(console, "cd [PATH]");
    return;
  }
  if (arguments->words.empty()) {
    // Where you are: the current directory's full pathname.
    console.WriteText(VisibleImageText(session.CurrentPath()));
    console.WriteLineEnd();
    return;
  }
  const std::string& word = arguments->words[0];
  Volume& volume = session.volume();
  if (word == "/") {
    session.Enter(volume, kRootBlock);
    return;
  }
  if (word == "..") {
    if (session.directory() == kRootBlock) {
      ReportAbout(console, word, "Root level!");
      return;
    }
    bool damaged = false;
    auto parent = ParentOf(volume, DirectoryAt(volume, session.directory()), damaged);
    if (damaged) {
      ReportError(console, kDirectoryDamaged);
    } else if (parent) {
      session.Enter(volume, parent->key);
    } else {
      session.Enter(volume, kRootBlock);  // a header of no kind: back to the root
    }
    return;
  }
  const Session::Target target = session.Resolve(word);
  if (target.path.result != PathResult::kFound) {
    ReportAbout(console, word, PathError(target.path, false));
  } else if (!target.path.is_directory) {
    ReportAbout(console, word, "Not a directory!");
  } else {
    session.Enter(*target.volume, target.path.directory.key);
  }
}

namespace {

void SayLine(Console& console, const std::string& line) {
  console.WriteText(line);
  console.WriteLineEnd();
}

std::vector<BlockRun> RunsOfBlocks(const std::vector<uint16_t>& blocks) {
  return RunsOf(std::vector<uint32_t>(blocks.begin(), blocks.end()));
}

// Which of the blocks that nothing names check fix frees: none unless told
// to (-u), and then only when nothing else is wrong; those that hold only
// zeros without asking, the others once named and agreed to.
std::vector<uint16_t> UnnamedToFree(Console& console, const VolumeScan& scan,
                                    bool free_unnamed) {
  if (scan.unnamed.empty()) return {};
  if (!scan.only_leaks()) {
    SayLine(
        console,
        "Blocks marked used but not in use are kept: with the problems above, they may "
        "hold what could not be reached.");
    return {};
  }
  if (!free_unnamed) {
    SayLine(console,
            "Blocks that nothing names stay marked used; check fix -u frees them.");
    return {};
  }
  std::vector<uint16_t> zeros;
  std::set_difference(scan.unnamed.begin(), scan.unnamed.end(), scan.unnamed_data.begin(),
                      scan.unnamed_data.end(), std::back_inserter(zeros));
  std::vector<uint16_t> chosen = zeros;
  if (!zeros.empty()) {
    const std::vector<BlockRun> runs = RunsOfBlocks(zeros);
    SayLine(console, "Nothing names " + DescribeRuns(runs) + ", which " +
                         (zeros.size() == 1 ? "holds" : "hold") +
                         " only zeros: the rewrite frees " +
                         (zeros.size() == 1 ? "it." : "them."));
  }
  if (!scan.unnamed_data.empty()) {
    const bool one = scan.unnamed_data.size() == 1;
    if (console.AskYes("Nothing names " + DescribeRuns(RunsOfBlocks(scan.unnamed_data)) +
                       ", which " + (one ? "holds" : "hold") + " data. Free " +
                       (one ? "it" : "them") + "? ")) {
      chosen.insert(chosen.end(), scan.unnamed_data.begin(), scan.unnamed_data.end());
    }
  }
  return chosen;
}

void FixVolume(CommandContext& context, FileSystem& repairer, const VolumeScan& scan,
               bool free_unnamed) {
  Console& console = context.console;
  if (scan.claimed_twice) {
    ReportError(console, "Blocks are claimed twice: the bitmap is left as it is!");
    return;
  }
  if (scan.bitmap_misplaced) {
    ReportError(console, "The bitmap lies out of place: it is left as it is!");
    return;
  }
  const std::vector<uint16_t> chosen = UnnamedToFree(console, scan, free_unnamed);
  if (!scan.Mendable() && chosen.empty()) {
    SayLine(console, "Nothing to rewrite.");
    console.WriteLineEnd();
    return;
  }
  if (!console.AskYes("Rewrite the bitmap? ")) {
    console.WriteLineEnd();
    return;
  }
  const Repair repair =
      repairer.RepairVolume(scan, EncodeDateTime(context.clock()), chosen);
  ShowRepair(console, repair);
  if (repair.was_damaged && !repair.damaged) {
    SayLine(console, "The volume is writable again.");
  } else if (repair.damaged) {
    SayLine(console, "What is left is for check to show; it could not be mended.");
  }
  console.WriteLineEnd();
}

}  // namespace

void CheckCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "ju");
  if (!arguments) return;
  std::vector<std::string> words = arguments->words;
  for (std::string& word : words) {
    for (char& c : word) LowerChar(c);
  }
  // -u may follow fix, as it is mostly typed.
  bool free_unnamed = arguments->has('u');
  if (words.size() == 2 && words[1] == "-u") {
    free_unnamed = true;
    words.pop_back();
  }
  const bool fix = words.size() == 1 && words[0] == "fix";
  if ((!words.empty() && !fix) || (arguments->has('j') && !words.empty()) ||
      (free_unnamed && !fix)) {
    ReportUsage(console, "check [fix [-u]] | check -j");
    return;
  }
  Volume& volume = context.session.volume();
  if (arguments->has('j')) {
    const VolumeScan scan = ScanVolume(volume, true);
    context.damage_found = context.damage_found || scan.damaged();
    console.WriteText(ScanJson(scan));
    console.WriteLineEnd();
    return;
  }
  FileSystem* repairer = context.session.RepairerOf(volume);
  if (fix && repairer == nullptr) {
    ReportError(console, kWriteProtected);
    return;
  }
  const VolumeScan scan = ScanVolume(volume, true);
  context.damage_found = context.damage_found || scan.damaged();
  console.WriteLineEnd();
  ShowScanReport(console, scan);
  if (fix) {
    FixVolume(context, *repairer, scan, free_unnamed);
  } else {
    console.WriteLineEnd();
  }
}

}  // namespace prodos
