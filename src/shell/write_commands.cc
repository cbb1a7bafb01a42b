// The commands that change a volume's entries: delete, rename, mkdir
// (create), lock, unlock and settype. Each takes ProDOS paths, is refused
// on a read-only image with "Disk write protected!", goes through the
// file-system layer, and says what it did on one line.
#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "display/format.h"
#include "display/messages.h"
#include "host/bounded.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "shell/arguments.h"
#include "shell/commands.h"
#include "volume/navigation.h"
#include "volume/prodos_names.h"
#include "volume/volume.h"
#include "write/file_system.h"
#include "write/undelete.h"

namespace prodos {
namespace {

constexpr const char* kInvalidName = "Invalid name!";
constexpr const char* kVolumeItself = "Can't delete the volume directory!";

}  // namespace

FileSystem* WriterFor(CommandContext& context, const Volume& volume) {
  FileSystem* writer = context.session.WriterOf(volume);
  if (writer == nullptr) ReportError(context.console, kWriteProtected);
  return writer;
}

std::optional<TypedName> ValidName(Console& console, const std::string& typed) {
  if (!IsValidProdosName(typed)) {
    ReportError(console, kInvalidName);
    return std::nullopt;
  }
  return StoredNameOf(typed);
}

std::pair<std::string, std::string> SplitLast(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::optional<Session::Target> DirectoryNamed(CommandContext& context,
                                              const std::string& path) {
  Session& session = context.session;
  Session::Target target;
  if (path.empty()) {
    target.volume = &session.volume();
    target.path.result = PathResult::kFound;
    target.path.is_directory = true;
    target.path.directory = DirectoryAt(session.volume(), session.directory());
    return target;
  }
  target = session.Resolve(path, HeaderMatch::kNever);
  if (target.path.result != PathResult::kFound) {
    ReportAbout(context.console, path, PathError(target.path, false));
    return std::nullopt;
  }
  if (!target.path.is_directory) {
    ReportAbout(context.console, path, "Not a directory!");
    return std::nullopt;
  }
  return target;
}

std::optional<NamedEntry> EntryNamed(CommandContext& context, const std::string& path,
                                     bool* root) {
  if (root != nullptr) *root = false;
  const Session::Target target = context.session.Resolve(path, HeaderMatch::kNever);
  if (target.path.result != PathResult::kFound) {
    ReportAbout(context.console, path, PathError(target.path, true));
    return std::nullopt;
  }
  if (target.path.named) return NamedEntry{target.volume, target.path.entry};
  const uint16_t directory = target.path.directory.key;
  if (directory == kRootBlock) {
    if (root != nullptr) {
      *root = true;
      return NamedEntry{target.volume, EntryRef{}};
    }
    ReportError(context.console, kVolumeItself);
    return std::nullopt;
  }
  auto ref = DirectoryEntryOf(*target.volume, directory);
  if (!ref) {
    ReportError(context.console, kDirectoryDamaged);
    return std::nullopt;
  }
  return NamedEntry{target.volume, *ref};
}

std::vector<NamedEntry> AllNamed(CommandContext& context,
                                 const std::vector<std::string>& words,
                                 const char* volume_refusal) {
  std::vector<NamedEntry> all;
  for (const std::string& word : words) {
    if (word.find_first_of("*?") == std::string::npos) {
      bool root = false;
      auto named = EntryNamed(context, word, &root);
      if (root) {
        ReportError(context.console, volume_refusal);
      } else if (named) {
        all.push_back(*named);
      }
    } else {
      for (const NamedEntry& named : EntriesNamed(context, word, true))
        all.push_back(named);
    }
  }
  return all;
}

namespace {

std::optional<uint8_t> FileTypeNamed(const std::string& word) {
  if (auto type = FileTypeByName(word)) return type;
  auto number = ParseNumber(word);
  if (number && *number <= 0xFF) return static_cast<uint8_t>(*number);
  return std::nullopt;
}

}  // namespace

void DeleteCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  Session& session = context.session;
  auto arguments = ParseArguments(console, tail, "f");
  if (!arguments) return;
  if (arguments->words.empty()) {
    ReportUsage(console, "delete [-f] PATH...");
    return;
  }
  const std::vector<NamedEntry> named = AllNamed(context, arguments->words);
  std::vector<NamedEntry> going;
  for (const NamedEntry& one : named) {
    if (!WriterFor(context, *one.volume)) return;
    const DirEntry& entry = one.ref.entry;
    if (IsDirectoryEntry(entry) && one.volume == &session.volume() &&
        entry.key_pointer() == session.directory()) {
      ReportError(console, "Can't delete the current directory!");
      continue;
    }
    going.push_back(one);
  }
  if (going.empty()) return;
  const bool force = arguments->has('f');
  if (console.AsksQuestions() && !force) {
    // One question for all of them, with what they are.
    const Question asked(console);
    if (going.size() == 1) {
      console.WriteText("Delete " +
                        VisibleImageText(session.PathOf(*going[0].volume, going[0].ref)) +
                        "? ");
    } else {
      for (const NamedEntry& one : going) {
        console.WriteText("  " + VisibleImageText(session.PathOf(*one.volume, one.ref)));
        console.WriteLineEnd();
      }
      console.WriteText("Delete these " + std::to_string(going.size()) + "? ");
    }
    if (!AnswerIsYes(console.ReadAnswerChar())) return;
  }
  for (const NamedEntry& one : going) {
    const std::string path = session.PathOf(*one.volume, one.ref);
    FileSystem& file_system = *context.session.WriterOf(*one.volume);
    const WriteResult result = file_system.FreeEntry(one.ref);
    if (result != WriteResult::kDone) {
      // With several, the line names which one.
      ReportError(console, going.size() == 1
                               ? std::string(WriteError(result))
                               : VisibleImageText(path) + ": " + WriteError(result));
      continue;
    }
    SayDone(console, "Deleted " + path);
  }
}

namespace {

// rename / NEWNAME: the volume's own name, which full paths follow.
void RenameVolumeTo(CommandContext& context, Volume& volume, const std::string& typed) {
  Console& console = context.console;
  Session& session = context.session;
  auto name = ValidName(console, typed);
  if (!name) return;
  // Full paths begin with a volume's name: two open volumes never share one.
  const Volume* other = session.Named(name->name);
  if ((other != nullptr && other != &volume) || session.NamedDos(name->name) != nullptr) {
    ReportError(console, "A volume named /" + name->name + " is open already");
    return;
  }
  const std::string before = session.PathOf(volume, kRootBlock);
  const WriteResult result =
      session.WriterOf(volume)->RenameVolume(name->name, name->case_bits);
  if (result != WriteResult::kDone) {
    ReportError(console, WriteError(result));
    return;
  }
  if (SameProdosName(session.NameOf(volume), before.substr(1)))
    session.Renamed(volume, name->name);
  SayDone(console, "Renamed " + before + " to " + session.PathOf(volume, kRootBlock));
}

// Where "rename PATH NEW" puts the entry: its own directory, or with a "/"
// in NEW the directory before it ("DIR/NAME"; "DIR/" keeps the name).
struct RenameTarget {
  uint16_t directory;
  std::string name;  // as typed
  bool keep_case = false;
};
std::optional<RenameTarget> RenameTargetOf(CommandContext& context, const Volume& volume,
                                           const EntryRef& ref, const std::string& typed) {
  if (typed.find('/') == std::string::npos) return RenameTarget{ref.directory, typed};
  auto [folder, last] = SplitLast(typed);
  RenameTarget target{0, last};
  if (typed.back() == '/') {
    folder = typed;
    target.name = ref.entry.name();
    target.keep_case = true;
  }
  auto directory = DirectoryNamed(context, folder);
  if (!directory) return std::nullopt;
  if (directory->volume != &volume) {
    ReportError(context.console, "A rename stays on its volume: use move");
    return std::nullopt;
  }
  target.directory = directory->path.directory.key;
  return target;
}

}  // namespace

void RenameCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  Session& session = context.session;
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  if (arguments->words.size() != 2) {
    ReportUsage(console, "rename PATH NEWNAME");
    return;
  }
  bool root = false;
  auto named = EntryNamed(context, arguments->words[0], &root);
  if (!named) return;
  Volume& volume = *named->volume;
  if (!WriterFor(context, volume)) return;
  if (root) {
    RenameVolumeTo(context, volume, arguments->words[1]);
    return;
  }
  const EntryRef& ref = named->ref;
  const auto to = RenameTargetOf(context, volume, ref, arguments->words[1]);
  if (!to) return;
  auto name = ValidName(console, to->name);
  if (!name) return;
  const std::string before = session.PathOf(volume, ref);
  const WriteResult result = session.WriterOf(volume)->MoveEntry(
      ref, to->directory, name->name,
      to->keep_case ? std::nullopt : std::optional<uint16_t>(name->case_bits));
  if (result != WriteResult::kDone) {
    ReportError(console, WriteError(result));
    return;
  }
  EntryRef after;
  std::string shown = session.PathOf(volume, to->directory) + "/" + to->name;
  if (FindEntryIn(volume, to->directory, name->name, after, nullptr, HeaderMatch::kNever) ==
      FindResult::kFound)
    shown = session.PathOf(volume, after);
  SayDone(console, "Renamed " + before + " to " + shown);
}

namespace {

// The names of a path, in order ("" and "/" parts left out).
std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// One name of a mkdir path, from directory `here`: the directory it names
// there, made when it is missing and may be; std::nullopt, reported (the
// path `typed` named), when the path can't go on.
std::optional<uint16_t> MakeOrEnter(CommandContext& context, FileSystem& file_system,
                                    uint16_t here, const std::string& name, bool last,
                                    bool parents, uint32_t stamp, const std::string& typed) {
  Console& console = context.console;
  const Volume& volume = file_system.volume();
  if (name == "..") {
    if (last && !parents) {
      ReportAbout(console, typed, "File exists!");  // it names a directory that is there
      return std::nullopt;
    }
    bool damaged = false;
    auto parent = ParentOf(volume, DirectoryAt(volume, here), damaged);
    if (!parent) ReportAbout(console, typed, damaged ? kDirectoryDamaged : "Root level!");
    return parent ? std::optional<uint16_t>(parent->key) : std::nullopt;
  }
  EntryRef found;
  switch (FindEntryIn(volume, here, Bounded(UpperText(name), kProdosNameMax), found,
                      nullptr, HeaderMatch::kNever)) {
    case FindResult::kDamaged:
      ReportError(console, kDirectoryDamaged);
      return std::nullopt;
    case FindResult::kFound:
      if (!IsDirectoryEntry(found.entry)) {
        ReportAbout(console, typed, last ? "File exists!" : "Not a directory!");
        return std::nullopt;
      }
      if (last && !parents) {
        ReportAbout(console, typed, "File exists!");
        return std::nullopt;
      }
      return found.entry.key_pointer();
    case FindResult::kNotFound:
      break;
  }
  if (!last && !parents) {
    ReportAbout(console, typed, "Directory not found");
    return std::nullopt;
  }
  auto valid = ValidName(console, name);
  if (!valid) return std::nullopt;
  EntryRef made;
  const WriteResult result =
      file_system.CreateDirectory(here, {valid->name, valid->case_bits, stamp}, &made);
  if (result != WriteResult::kDone) {
    ReportError(console, WriteError(result));
    return std::nullopt;
  }
  SayDone(console, "Created " + context.session.PathOf(volume, made));
  return made.entry.key_pointer();
}

}  // namespace

void MakeDirectoryCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "p");
  if (!arguments) return;
  if (arguments->words.size() != 1) {
    ReportUsage(console, "mkdir [-p] PATH");
    return;
  }
  const std::string& path = arguments->words[0];
  // Name by name: the directories on the way must be there, unless -p
  // makes them; the last one must not be.
  const std::vector<std::string> names = NamesOf(path);
  const bool full = path[0] == '/';
  std::optional<Session::Target> start =
      DirectoryNamed(context, full ? "/" + (names.empty() ? "" : names[0]) : "");
  if (!start) return;
  Volume& volume = *start->volume;
  if (!WriterFor(context, volume)) return;
  const std::size_t first = full ? 1 : 0;
  if (names.size() <= first) {
    ReportError(console, "File exists!");
    return;
  }
  const uint32_t stamp = EncodeDateTime(context.clock());
  FileSystem& file_system = *context.session.WriterOf(volume);
  std::optional<uint16_t> here = start->path.directory.key;
  for (std::size_t i = first; i < names.size() && here; ++i) {
    here = MakeOrEnter(context, file_system, *here, names[i], i + 1 == names.size(),
                       arguments->has('p'), stamp, path);
  }
}

namespace {

// Changes every entry named, each as `change` says for it; one line each.
void ChangeEach(CommandContext& context, const std::vector<std::string>& words,
                const std::function<EntryChange(const DirEntry&)>& change,
                const std::string& done) {
  Console& console = context.console;
  const std::vector<NamedEntry> all = AllNamed(context, words);
  for (const NamedEntry& named : all) {
    if (!WriterFor(context, *named.volume)) return;
    FileSystem& file_system = *context.session.WriterOf(*named.volume);
    const WriteResult result = file_system.Update(named.ref, change(named.ref.entry));
    const std::string path = context.session.PathOf(*named.volume, named.ref);
    if (result != WriteResult::kDone) {
      ReportError(console, all.size() == 1
                               ? std::string(WriteError(result))
                               : VisibleImageText(path) + ": " + WriteError(result));
      continue;
    }
    SayDone(console, done + " " + path);
  }
}

void SetLocked(CommandContext& context, const std::string& tail, bool lock) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  if (arguments->words.empty()) {
    ReportUsage(console, lock ? "lock PATH..." : "unlock PATH...");
    return;
  }
  ChangeEach(
      context, arguments->words,
      [lock](const DirEntry& entry) {
        EntryChange change;
        change.access = lock ? static_cast<uint8_t>(entry.access() & ~0xC2)
                             : static_cast<uint8_t>(entry.access() | 0xC3);
        return change;
      },
      lock ? "Locked" : "Unlocked");
}

}  // namespace

void LockCommand(CommandContext& context, const std::string& tail) {
  SetLocked(context, tail, true);
}

void UnlockCommand(CommandContext& context, const std::string& tail) {
  SetLocked(context, tail, false);
}

void SetTypeCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  const auto& words = arguments->words;
  if (words.size() < 2 || words.size() > 3) {
    ReportUsage(console, "settype PATH TYPE [AUX]");
    return;
  }
  auto named = EntryNamed(context, words[0]);
  if (!named) return;
  if (!WriterFor(context, *named->volume)) return;
  const auto type = FileTypeNamed(UpperText(words[1]));
  if (!type) {
    ReportError(console, "Unknown file type!");
    return;
  }
  std::optional<uint32_t> aux;
  if (words.size() == 3) {
    aux = ParseNumber(words[2]);
    if (!aux || *aux > 0xFFFF) {
      ReportError(console, "Invalid aux type!");
      return;
    }
  }
  if (!IsFileEntry(named->ref.entry)) {
    ReportAbout(console, words[0], "Not a file!");
    return;
  }
  if (*type == 0x0F) {
    // DIR is a directory's type: a file of that type is taken for one.
    ReportError(console, "A file can't be of type DIR!");
    return;
  }
  EntryChange change;
  change.file_type = *type;
  if (aux) change.aux_type = static_cast<uint16_t>(*aux);
  FileSystem& file_system = *context.session.WriterOf(*named->volume);
  const WriteResult result = file_system.Update(named->ref, change);
  if (result != WriteResult::kDone) {
    ReportError(console, WriteError(result));
    return;
  }
  SayDone(console, "Set " + context.session.PathOf(*named->volume, named->ref) + " to " +
                       FileTypeName(*type) + " $" +
                       FormatHex4(aux ? static_cast<uint16_t>(*aux)
                                      : named->ref.entry.aux_type()));
}

namespace {

// The deleted slot of `name` in a directory that can be brought back, or
// the first of that name and why it can't; std::nullopt when none has it.
std::optional<std::pair<DeletedSlot, Revival>> DeletedNamed(const Volume& volume,
                                                            uint16_t directory,
                                                            const std::string& name) {
  std::optional<std::pair<DeletedSlot, Revival>> first;
  for (const DeletedSlot& slot : DeletedSlotsOf(volume, directory)) {
    if (!SameProdosName(slot.name, name)) continue;
    Revival revival = PlanRevival(volume, slot);
    if (revival.why.empty()) return std::make_pair(slot, std::move(revival));
    if (!first) first = std::make_pair(slot, std::move(revival));
  }
  return first;
}

}  // namespace

namespace {

// A name given to another entry since: the entry comes back under a new
// one, given after the path or, at a terminal, asked for (a script's next
// line is a command, never the answer). False when it can't come back.
bool NameTheRevival(Console& console, const Volume& volume, uint16_t key,
                    const DeletedSlot& slot, Revival& revival,
                    std::optional<std::string> given) {
  EntryRef taken;
  while (given || FindEntryIn(volume, key, revival.entry.name(), taken, nullptr,
                              HeaderMatch::kNever) == FindResult::kFound) {
    std::string typed;
    if (given) {
      typed = *given;
      given.reset();
    } else if (console.AsksQuestions()) {
      console.WriteText(VisibleImageText(revival.entry.name()) + " is taken. New name? ");
      typed = console.ReadLine(kProdosNameMax).value_or("");
      if (typed.empty()) return false;
    } else {
      ReportError(console,
                  VisibleImageText(revival.entry.name()) +
                      " is taken: give it a new name with undelete PATH NEWNAME");
      return false;
    }
    auto name = ValidName(console, typed);
    if (!name) return false;
    DeletedSlot renamed = slot;
    renamed.name = name->name;
    revival = PlanRevival(volume, renamed);
    SetCaseBits(revival.entry, name->case_bits);
  }
  return true;
}

}  // namespace

void UndeleteCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  Session& session = context.session;
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  if (arguments->words.empty() || arguments->words.size() > 2) {
    ReportUsage(console, "undelete PATH [NEWNAME]");
    return;
  }
  const auto [folder, last] = SplitLast(arguments->words[0]);
  auto directory = DirectoryNamed(context, folder);
  if (!directory) return;
  Volume& volume = *directory->volume;
  if (!WriterFor(context, volume)) return;
  const uint16_t key = directory->path.named ? directory->path.entry.entry.key_pointer()
                                             : directory->path.directory.key;
  auto found = DeletedNamed(volume, key, UpperText(last));
  if (!found) {
    ReportAbout(console, last, "File not found");
    return;
  }
  auto& [slot, revival] = *found;
  if (!revival.why.empty()) {
    ReportError(console,
                "Can't undelete " + VisibleImageText(slot.name) + ": " + revival.why);
    return;
  }
  std::optional<std::string> given;
  if (arguments->words.size() == 2) given = arguments->words[1];
  if (!NameTheRevival(console, volume, key, slot, revival, given)) return;
  FileSystem& file_system = *context.session.WriterOf(volume);
  EntryRef made;
  const WriteResult result = file_system.Revive(slot, revival, &made);
  if (result != WriteResult::kDone) {
    ReportError(console, WriteError(result));
    return;
  }
  SayDone(console, "Undeleted " + session.PathOf(volume, made));
}

namespace {

// A date as typed: "2024-03-15", "2024-03-15 14:05" (or with a T), or as
// listings show it, "15-03-2024 14:05"; a year ProDOS can hold.
std::optional<DateTime> ParseTypedDate(const std::string& typed) {
  int a = 0, b = 0, c = 0, hour = 0, minute = 0;
  char sep1 = 0, sep2 = 0, between = 0, colon = ':';
  int got = std::sscanf(typed.c_str(), "%d%c%d%c%d%c%d%c%d", &a, &sep1, &b, &sep2, &c,
                        &between, &hour, &colon, &minute);
  if (got != 5 && got != 9) return std::nullopt;
  if (sep1 != '-' || sep2 != '-' || colon != ':') return std::nullopt;
  if (got == 9 && between != ' ' && between != 'T') return std::nullopt;
  DateTime when;
  const bool iso = typed.find('-') == 4;
  when.year = iso ? a : c;
  when.month = b;
  when.day = iso ? c : a;
  when.hour = hour;
  when.minute = minute;
  if (when.year < 1940 || when.year > 2039 || when.month < 1 || when.month > 12 ||
      when.day < 1 || when.day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
    return std::nullopt;
  return when;
}

}  // namespace

void TouchCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  std::vector<std::string> words = arguments->words;
  if (words.empty() || words.size() > 3) {
    ReportUsage(console, "touch PATH [DATE [TIME]]");
    return;
  }
  DateTime when = context.clock();
  if (words.size() > 1) {
    std::string typed = words[1];
    if (words.size() == 3) typed += " " + words[2];
    auto date = ParseTypedDate(typed);
    if (!date) {
      ReportError(console, "Invalid date: YYYY-MM-DD [HH:MM], 1940 to 2039");
      return;
    }
    when = *date;
  }
  EntryChange change;
  change.modified = EncodeDateTime(when);
  ChangeEach(
      context, {words[0]}, [&](const DirEntry&) { return change; }, "Touched");
}

void AccessCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  std::vector<std::string> words = arguments->words;
  if (words.size() < 2) {
    ReportUsage(console, "access PATH... FLAGS   (letters of dnbiwr, or - for none)");
    return;
  }
  const std::string letters = words.back();
  words.pop_back();
  // d destroy, n rename, b backup, i invisible, w write, r read.
  uint8_t access = 0;
  for (char c : letters == "-" ? std::string() : letters) {
    const std::string known = "dnbiwr";
    const std::size_t at =
        known.find(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (at == std::string::npos) {
      ReportError(console, "Unknown access letter " + VisibleHostText(std::string(1, c)) +
                               ": use d, n, b, i, w and r");
      return;
    }
    static constexpr uint8_t kBits[] = {kAccessDestroy,   kAccessRename, kAccessBackup,
                                        kAccessInvisible, kAccessWrite,  kAccessRead};
    access |= kBits[at];
  }
  EntryChange change;
  change.access = access;
  ChangeEach(
      context, words, [&](const DirEntry&) { return change; }, "Access set for");
}

void NamesCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  std::string word = arguments->words.empty() ? "" : arguments->words[0];
  for (char& c : word) LowerChar(c);
  if (arguments->words.size() > 1 || (!word.empty() && word != "long" && word != "short")) {
    ReportUsage(console, "names [long|short]");
    return;
  }
  if (!word.empty()) context.long_names = word == "long";
  console.WriteText(context.long_names
                        ? "Names long: export keeps whole ProDOS names, import takes up to "
                          "15 characters of a host name."
                        : "Names short: 8.3 host names out, 8 and 3 characters of a host "
                          "name in.");
  console.WriteLineEnd();
}

}  // namespace prodos
