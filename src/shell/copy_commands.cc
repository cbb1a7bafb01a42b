// copy and move: entries between the open volumes, or within one. Every
// check that can refuse a copy (write protection, onto itself, room on the
// disk and in the directory) comes before anything is written; the copy
// goes through the file-system layer in import's write order; a move
// deletes its source only once the copy is whole.
#include <optional>
#include <string>
#include <vector>

#include "display/messages.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "shell/arguments.h"
#include "shell/commands.h"
#include "transfer/copy.h"
#include "volume/navigation.h"
#include "volume/volume.h"
#include "write/file_system.h"

namespace prodos {
namespace {

// Where the copies go: a directory, and for one source a new name.
struct Destination {
  Volume* volume = nullptr;
  uint16_t directory = 0;
  std::optional<TypedName> name;  // none: each keeps its own
};

std::optional<Destination> DestinationOf(CommandContext& context,
                                         const std::string& typed, bool one_source) {
  const Session::Target target = context.session.Resolve(typed, HeaderMatch::kNever);
  if (target.path.result == PathResult::kFound && target.path.is_directory &&
      !target.path.named)
    return Destination{target.volume, target.path.directory.key, std::nullopt};
  if (target.path.result == PathResult::kFound && target.path.is_directory) {
    // A subdirectory named by its entry.
    return Destination{target.volume, target.path.entry.entry.key_pointer(),
                       std::nullopt};
  }
  if (!one_source || typed.back() == '/') {
    ReportAbout(context.console, typed,
                target.path.result == PathResult::kFound ? "Not a directory!"
                                                         : PathError(target.path, false));
    return std::nullopt;
  }
  // One source and a name: the copy's name in that directory.
  const auto [folder, last] = SplitLast(typed);
  auto directory = DirectoryNamed(context, folder);
  if (!directory) return std::nullopt;
  auto name = ValidName(context.console, last);
  if (!name) return std::nullopt;
  const uint16_t key = directory->path.named ? directory->path.entry.entry.key_pointer()
                                             : directory->path.directory.key;
  return Destination{directory->volume, key, name};
}

// The sources that can be copied there, each refusal reported.
std::vector<NamedEntry> CopyableSources(CommandContext& context,
                                        const std::vector<NamedEntry>& sources,
                                        const Destination& to, bool recursive,
                                        bool move) {
  Console& console = context.console;
  std::vector<NamedEntry> copyable;
  for (const NamedEntry& source : sources) {
    const DirEntry& entry = source.ref.entry;
    const std::string shown =
        VisibleImageText(context.session.PathOf(*source.volume, source.ref));
    const bool directory = IsDirectoryEntry(entry);
    const bool same_volume = source.volume == to.volume;
    if (!IsFileEntry(entry) && !directory) {
      ReportError(console, shown + ": Not a file!");
      continue;
    }
    if (directory && !recursive && !(move && same_volume)) {
      ReportError(console, shown + " is a directory: use " +
                               std::string(move ? "move" : "copy") + " -r");
      continue;
    }
    const std::string name = to.name ? to.name->name : entry.name();
    if (same_volume && source.ref.directory == to.directory &&
        SameProdosName(name, entry.name())) {
      ReportError(console, shown + ": Can't copy a file onto itself!");
      continue;
    }
    if (same_volume && directory &&
        IsWithinDirectory(*to.volume, to.directory, entry.key_pointer())) {
      ReportError(console, shown + ": Can't copy a directory into itself!");
      continue;
    }
    if (directory && move && !same_volume && &context.session.volume() == source.volume &&
        IsWithinDirectory(*source.volume, context.session.directory(),
                          entry.key_pointer())) {
      // Its source goes once copied: the session would stand nowhere.
      ReportError(console, shown + ": Can't move the current directory away!");
      continue;
    }
    std::string locked;
    if (move && !same_volume && !AllDestroyable(*source.volume, entry, locked)) {
      ReportError(console, shown + locked + ": " + WriteError(WriteResult::kLocked));
      continue;
    }
    copyable.push_back(source);
  }
  return copyable;
}

// Disk full and Directory full, for all of the copies at once, before any
// is written: the writer's plan, asked.
bool RoomForAll(CommandContext& context, const std::vector<NamedEntry>& sources,
                const Destination& to, bool recursive) {
  const Volume& volume = *to.volume;
  uint32_t blocks = 0;
  uint32_t new_names = 0;
  for (const NamedEntry& source : sources) {
    blocks += BlocksToCopy(*source.volume, source.ref.entry, recursive);
    EntryRef there;
    if (FindEntryIn(volume, to.directory,
                    to.name ? to.name->name : source.ref.entry.name(), there, nullptr,
                    HeaderMatch::kNever) != FindResult::kFound)
      ++new_names;
  }
  const WriteResult room =
      context.session.WriterOf(volume)->PlanRoom(to.directory, new_names, blocks);
  if (room != WriteResult::kDone) {
    ReportError(context.console, WriteError(room));
    return false;
  }
  return true;
}

// A move within one volume: the entry changes directory, its blocks stay.
void MoveWithin(CommandContext& context, const NamedEntry& source,
                const Destination& to) {
  Session& session = context.session;
  const std::string before = session.PathOf(*source.volume, source.ref);
  const std::string name = to.name ? to.name->name : source.ref.entry.name();
  FileSystem& file_system = *context.session.WriterOf(*to.volume);
  const WriteResult result = file_system.MoveEntry(
      source.ref, to.directory, name,
      to.name ? std::optional<uint16_t>(to.name->case_bits) : std::nullopt);
  if (result != WriteResult::kDone) {
    ReportError(context.console, VisibleImageText(before) + ": " + WriteError(result));
    return;
  }
  EntryRef after;
  if (FindEntryIn(*to.volume, to.directory, name, after, nullptr, HeaderMatch::kNever) ==
      FindResult::kFound)
    SayDone(context.console,
            "Moved " + before + " to " + session.PathOf(*to.volume, after));
}

// A copy that arrived whole: its source, and how the lines name both.
struct Copied {
  NamedEntry source;
  std::string before, after, counts;
};

// Copies each, a copy said as it arrives; a move's lines wait for the
// sources to go.
std::vector<Copied> CopyAll(CommandContext& context,
                            const std::vector<NamedEntry>& copies, const Destination& to,
                            bool recursive, bool move, bool keep) {
  Session& session = context.session;
  FileSystem& target = *session.WriterOf(*to.volume);
  std::vector<Copied> copied;
  int files = 0, not_readable = 0;
  for (const NamedEntry& source : copies) {
    const std::string before = session.PathOf(*source.volume, source.ref);
    const std::string name = to.name ? to.name->name : source.ref.entry.name();
    const uint16_t case_bits = to.name ? to.name->case_bits : CaseBits(source.ref.entry);
    Copier copier(context.console, *source.volume, target, recursive, keep);
    const bool whole = copier.Copy(source.ref, to.directory, name, case_bits,
                                   copies.size() > 1 ? before : std::string());
    files += copier.files();
    not_readable += copier.not_readable();
    if (!whole) continue;
    EntryRef after;
    std::string shown = session.PathOf(*to.volume, to.directory) + "/" + name;
    if (FindEntryIn(*to.volume, to.directory, name, after, nullptr,
                    HeaderMatch::kNever) == FindResult::kFound)
      shown = session.PathOf(*to.volume, after);
    std::string counts;
    if (IsDirectoryEntry(source.ref.entry)) {
      counts = " (" + std::to_string(copier.files()) +
               (copier.files() == 1 ? " file, " : " files, ") +
               std::to_string(copier.directories()) +
               (copier.directories() == 1 ? " directory)" : " directories)");
    }
    if (!move) SayDone(context.console, "Copied " + before + " to " + shown + counts);
    copied.push_back({source, before, shown, counts});
  }
  // Passed over, as exportdir passes over what it can't read: the count.
  if (not_readable > 0) {
    context.console.WriteText(std::to_string(files) + (files == 1 ? " file" : " files") +
                              " copied, " + std::to_string(not_readable) +
                              " not readable.");
    context.console.WriteLineEnd();
  }
  return copied;
}

// The target's changes written back to the host now; false, said, when
// they could not be: the sources of a move then stay.
bool SafeOnHost(CommandContext& context, const Volume& volume) {
  try {
    context.session.CommitImageOf(volume);
    return true;
  } catch (const HostError& error) {
    ReportError(context.console,
                DescribeHostError(error, context.session.host().CurrentFolder()) +
                    ": nothing was moved: the copies are kept in this session, the "
                    "sources where they were");
    return false;
  }
}

void CopyOrMove(CommandContext& context, const std::string& tail, bool move) {
  Console& console = context.console;
  Session& session = context.session;
  // A move never takes -k: a source that can't be read stays where it is.
  auto arguments = ParseArguments(console, tail, move ? "r" : "rk");
  if (!arguments) return;
  const bool recursive = arguments->has('r');
  std::vector<std::string> words = arguments->words;
  if (words.size() < 2) {
    ReportUsage(console,
                move ? "move [-r] SOURCE... DEST" : "copy [-r] [-k] SOURCE... DEST");
    return;
  }
  const std::string dest_word = words.back();
  words.pop_back();
  const bool one_source =
      words.size() == 1 && words[0].find_first_of("*?") == std::string::npos;
  auto to = DestinationOf(context, dest_word, one_source);
  if (!to || !WriterFor(context, *to->volume)) return;
  std::vector<NamedEntry> sources =
      AllNamed(context, words, "A volume directory: name what is in it (/NAME/*)");
  if (move) {
    for (const NamedEntry& source : sources) {
      if (!WriterFor(context, *source.volume)) return;
    }
  }
  sources = CopyableSources(context, sources, *to, recursive, move);
  if (sources.empty()) return;

  std::vector<NamedEntry> copies;
  for (const NamedEntry& source : sources) {
    if (move && source.volume == to->volume) {
      MoveWithin(context, source, *to);
    } else {
      copies.push_back(source);
    }
  }
  if (copies.empty() || !RoomForAll(context, copies, *to, recursive)) return;

  const std::vector<Copied> copied =
      CopyAll(context, copies, *to, recursive, move, arguments->has('k'));
  if (!move) return;
  // A move removes its sources only once the copies are safe on the host:
  // the target's image written back whole and synced first.
  if (!copied.empty() && !SafeOnHost(context, *to->volume)) return;
  for (const Copied& one : copied) {
    FileSystem& origin = *session.WriterOf(*one.source.volume);
    const WriteResult freed = FreeTree(origin, one.source.ref);
    if (freed != WriteResult::kDone) {
      ReportError(console, VisibleImageText(one.before) + ": " + WriteError(freed) +
                               " (copied to " + VisibleImageText(one.after) + ")");
      continue;
    }
    SayDone(console, "Moved " + one.before + " to " + one.after + one.counts);
  }
}

}  // namespace

void CopyCommand(CommandContext& context, const std::string& tail) {
  CopyOrMove(context, tail, false);
}

void MoveCommand(CommandContext& context, const std::string& tail) {
  CopyOrMove(context, tail, true);
}

}  // namespace prodos
