// copy and move with a DOS disk on either side: DOS files to a ProDOS
// directory as the ProDOS files they convert to, ProDOS files to a DOS disk
// as the DOS files they convert back to, and DOS files between DOS disks.
// Every file is built whole in memory and all the room is asked for before
// the first write; a move deletes its source only once its copy is whole.
#include <optional>

#include "display/messages.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "shell/arguments.h"
#include "shell/dos_commands.h"
#include "transfer/dos_transfer.h"
#include "volume/navigation.h"
#include "write/file_system.h"
#include "write/fork_writer.h"

namespace prodos {
namespace {

// One source: a DOS file (with its disk) or a ProDOS entry.
struct Source {
  DosVolume* dos = nullptr;
  DosEntry dos_entry;
  std::optional<NamedEntry> prodos;
};

std::optional<std::vector<Source>> SourcesOf(CommandContext& context,
                                             const std::vector<std::string>& words) {
  std::vector<Source> sources;
  for (const std::string& word : words) {
    if (const auto path = DosPathOf(context.session, word)) {
      if (path->name.empty()) {
        ReportError(context.console, "Not a file!");
        continue;
      }
      for (DosEntry& entry : DosFilesNamed(context, *path, true))
        sources.push_back({path->volume, std::move(entry), std::nullopt});
      continue;
    }
    for (NamedEntry& named : EntriesNamed(context, word, true))
      sources.push_back({nullptr, {}, std::move(named)});
  }
  if (sources.empty()) return std::nullopt;
  return sources;
}

std::string ShownSource(const Session& session, const Source& source) {
  if (source.dos) return DosFullName(session, *source.dos, source.dos_entry.name());
  return session.PathOf(*source.prodos->volume, source.prodos->ref);
}

// A move's sources must go once copied: their writers, checked first.
bool SourcesCanGo(CommandContext& context, const std::vector<Source>& sources) {
  for (const Source& source : sources) {
    const std::string shown = VisibleImageText(ShownSource(context.session, source));
    if (source.dos) {
      if (context.session.WriterOf(*source.dos) == nullptr) {
        ReportError(context.console, shown + ": " + kWriteProtected);
        return false;
      }
      if (source.dos_entry.locked()) {
        ReportError(context.console, shown + ": File locked!");
        return false;
      }
    } else if (WriterFor(context, *source.prodos->volume) == nullptr) {
      return false;
    } else if ((source.prodos->ref.entry.access() & kAccessDestroy) == 0) {
      ReportError(context.console, shown + ": File locked!");
      return false;
    }
  }
  return true;
}

void DeleteSource(CommandContext& context, const Source& source) {
  if (source.dos) {
    DosWriter* writer = context.session.WriterOf(*source.dos);
    const DosWriteResult result = writer->Delete(source.dos_entry);
    if (result != DosWriteResult::kDone)
      ReportError(context.console,
                  VisibleImageText(ShownSource(context.session, source)) +
                      ": copied, not deleted: " + DosWriteError(result));
    return;
  }
  FileSystem* writer = context.session.WriterOf(*source.prodos->volume);
  const WriteResult result = writer->FreeEntry(source.prodos->ref);
  if (result != WriteResult::kDone)
    ReportError(context.console, VisibleImageText(ShownSource(context.session, source)) +
                                     ": copied, not deleted: " + WriteError(result));
}

// --- To a DOS disk.

struct DosTarget {
  DosVolume* volume = nullptr;
  std::optional<DosName> name;  // one source under a new name
};

std::optional<DosNewFile> DosFileOf(CommandContext& context, const Source& source,
                                    const DosTarget& to) {
  const std::string shown = VisibleImageText(ShownSource(context.session, source));
  if (source.dos) {
    const DosName name = to.name ? *to.name : source.dos_entry.name_bytes();
    if (source.dos == to.volume && SameDosName(name, source.dos_entry.name_bytes())) {
      ReportError(context.console, shown + ": Can't copy a file onto itself!");
      return std::nullopt;
    }
    auto file = DosCopyOfDos(*source.dos, source.dos_entry, name);
    if (!file)
      ReportError(context.console,
                  shown + ": not all of it can be read: check shows why");
    return file;
  }
  const DirEntry& entry = source.prodos->ref.entry;
  const DosName name = to.name ? *to.name : DosNameFromProdos(entry.name());
  std::string why;
  auto file = DosFileOfProdos(*source.prodos->volume, entry, name, why);
  if (!file) ReportError(context.console, shown + ": " + why);
  return file;
}

const DosEntry* DosNamed(const DosVolume& volume, const DosName& name) {
  for (const DosEntry& entry : volume.files()) {
    if (SameDosName(entry.name_bytes(), name)) return &entry;
  }
  return nullptr;
}

bool RoomOnDos(CommandContext& context, DosWriter& writer,
               const std::vector<DosNewFile>& files) {
  uint32_t sectors = 0;
  uint32_t new_names = 0;
  for (const DosNewFile& file : files) {
    sectors += DosWriter::SectorsFor(file.form);
    new_names += DosNamed(writer.volume(), file.name) == nullptr ? 1 : 0;
  }
  const DosWriteResult room = writer.PlanRoom(new_names, sectors);
  if (room == DosWriteResult::kDone) return true;
  ReportError(context.console, DosWriteError(room));
  return false;
}

DosWriteResult PlaceOnDos(CommandContext& context, DosWriter& writer,
                          const DosNewFile& file, bool& declined) {
  const DosEntry* there = DosNamed(writer.volume(), file.name);
  if (there == nullptr) return writer.Create(file);
  const DosEntry old = *there;
  if (!context.console.AskYes("File exists. Overwrite? ")) {
    declined = true;
    return DosWriteResult::kDone;
  }
  return writer.Replace(old, file);
}

void CopyToDos(CommandContext& context, const std::vector<Source>& sources,
               const DosTarget& to, bool move) {
  DosWriter* writer = context.session.WriterOf(*to.volume);
  if (writer == nullptr) {
    ReportError(context.console, kWriteProtected);
    return;
  }
  std::vector<DosNewFile> files;
  std::vector<const Source*> copied;
  for (const Source& source : sources) {
    if (auto file = DosFileOf(context, source, to)) {
      files.push_back(std::move(*file));
      copied.push_back(&source);
    }
  }
  if (files.empty() || !RoomOnDos(context, *writer, files)) return;
  for (std::size_t i = 0; i < files.size(); ++i) {
    bool declined = false;
    const DosWriteResult result = PlaceOnDos(context, *writer, files[i], declined);
    const std::string name = DosNameText(files[i].name.data());
    if (result != DosWriteResult::kDone) {
      ReportError(context.console, VisibleImageText(name) + ": " + DosWriteError(result));
      continue;
    }
    if (declined) continue;
    const std::string from = ShownSource(context.session, *copied[i]);
    const std::string made = DosFullName(context.session, *to.volume, name);
    if (move) DeleteSource(context, *copied[i]);
    SayDone(context.console, (move ? "Moved " : "Copied ") + from + " to " + made);
  }
}

// --- To a ProDOS directory.

struct ProdosTarget {
  Volume* volume = nullptr;
  uint16_t directory = 0;
  std::optional<TypedName> name;
};

std::optional<ProdosTarget> ProdosTargetOf(CommandContext& context,
                                           const std::string& typed, bool one_source) {
  const Session::Target target = context.session.Resolve(typed, HeaderMatch::kNever);
  if (target.path.result == PathResult::kFound && target.path.is_directory)
    return ProdosTarget{target.volume,
                        target.path.named ? target.path.entry.entry.key_pointer()
                                          : target.path.directory.key,
                        std::nullopt};
  if (!one_source || typed.back() == '/') {
    ReportError(context.console, target.path.result == PathResult::kFound
                                     ? "Not a directory!"
                                     : PathError(target.path, false));
    return std::nullopt;
  }
  const auto [folder, last] = SplitLast(typed);
  auto directory = DirectoryNamed(context, folder);
  if (!directory) return std::nullopt;
  auto name = ValidName(context.console, last);
  if (!name) return std::nullopt;
  return ProdosTarget{directory->volume,
                      directory->path.named ? directory->path.entry.entry.key_pointer()
                                            : directory->path.directory.key,
                      name};
}

bool RoomOnProdos(CommandContext& context, FileSystem& writer, const ProdosTarget& to,
                  const std::vector<ProdosCopyOfDos>& files) {
  uint32_t blocks = 0;
  uint32_t new_names = 0;
  for (const ProdosCopyOfDos& copy : files) {
    BytesSource data(copy.data);
    blocks += FileSystem::BlocksForFile(copy.file, data);
    EntryRef there;
    new_names += FindEntryIn(*to.volume, to.directory, copy.file.name, there, nullptr,
                             HeaderMatch::kNever) == FindResult::kFound
                     ? 0
                     : 1;
  }
  const WriteResult room = writer.PlanRoom(to.directory, new_names, blocks);
  if (room == WriteResult::kDone) return true;
  ReportError(context.console, WriteError(room));
  return false;
}

WriteResult PlaceOnProdos(CommandContext& context, FileSystem& writer,
                          const ProdosTarget& to, const ProdosCopyOfDos& copy,
                          bool& declined) {
  EntryRef there;
  if (FindEntryIn(*to.volume, to.directory, copy.file.name, there, nullptr,
                  HeaderMatch::kNever) != FindResult::kFound)
    return writer.CreateFile(to.directory, copy.file, copy.data);
  if (!IsFileEntry(there.entry)) return WriteResult::kExists;
  if (!context.console.AskYes("File exists. Overwrite? ")) {
    declined = true;
    return WriteResult::kDone;
  }
  BytesSource data(copy.data);
  return writer.ReplaceFile(there, copy.file, data);
}

// `keep` (copy -k): a file that can't be read whole goes with zeros in
// place of what can't be read.
void CopyToProdos(CommandContext& context, const std::vector<Source>& sources,
                  const ProdosTarget& to, bool move, bool keep) {
  FileSystem* writer = WriterFor(context, *to.volume);
  if (writer == nullptr) return;
  const uint32_t stamp = EncodeDateTime(context.clock());
  std::vector<ProdosCopyOfDos> files;
  std::vector<const Source*> copied;
  for (const Source& source : sources) {
    const std::string shown = VisibleImageText(ShownSource(context.session, source));
    if (!source.dos) {
      ReportError(context.console, shown + ": copy ProDOS files in a copy of their own");
      continue;
    }
    ProdosCopyOfDos copy = ProdosFileOfDos(*source.dos, source.dos_entry, stamp, keep);
    if (!copy.complete && !keep) {
      ReportError(context.console,
                  shown + ": not all of it can be read: check shows why (copy -k takes "
                          "what can be read)");
      continue;
    }
    if (!copy.complete) {
      context.console.WriteText(shown + ": not all of it can be read: zeros in its place.");
      context.console.WriteLineEnd();
    }
    if (to.name) {
      copy.file.name = to.name->name;
      copy.file.case_bits = to.name->case_bits;
    }
    files.push_back(std::move(copy));
    copied.push_back(&source);
  }
  if (files.empty() || !RoomOnProdos(context, *writer, to, files)) return;
  for (std::size_t i = 0; i < files.size(); ++i) {
    bool declined = false;
    const WriteResult result = PlaceOnProdos(context, *writer, to, files[i], declined);
    const std::string name = MixedCaseName(files[i].file.name, files[i].file.case_bits);
    if (result != WriteResult::kDone) {
      ReportError(context.console, VisibleImageText(name) + ": " + WriteError(result));
      continue;
    }
    if (declined) continue;
    writer->Flush();
    const std::string from = ShownSource(context.session, *copied[i]);
    const std::string made =
        context.session.PathOf(*to.volume, to.directory) + "/" + name;
    if (move) DeleteSource(context, *copied[i]);
    SayDone(context.console, (move ? "Moved " : "Copied ") + from + " to " + made);
  }
}

// move within one DOS disk: a rename.
bool MoveWithinDos(CommandContext& context, const std::vector<Source>& sources,
                   const DosTarget& to) {
  if (sources.size() != 1 || sources[0].dos != to.volume || !to.name) return false;
  DosWriter* writer = context.session.WriterOf(*to.volume);
  const DosWriteResult result = writer == nullptr
                                    ? DosWriteResult::kReadOnly
                                    : writer->Rename(sources[0].dos_entry, *to.name);
  if (result != DosWriteResult::kDone) {
    ReportError(context.console, DosWriteError(result));
  } else {
    SayDone(context.console,
            "Moved " + ShownSource(context.session, sources[0]) + " to " +
                DosFullName(context.session, *to.volume, DosNameText(to.name->data())));
  }
  return true;
}

}  // namespace

void DosCopyOrMove(CommandContext& context, const std::string& tail, bool move) {
  Console& console = context.console;
  // A move never takes -k: a source that can't be read stays where it is.
  auto arguments = ParseArguments(console, tail, move ? "r" : "rk");
  if (!arguments) return;
  std::vector<std::string> words = arguments->words;
  if (words.size() < 2) {
    ReportUsage(console, move ? "move [-r] PATH... DEST" : "copy [-r] [-k] PATH... DEST");
    return;
  }
  const std::string destination = words.back();
  words.pop_back();
  const auto dos_to = DosPathOf(context.session, destination);
  if (!dos_to && context.session.CurrentDos() != nullptr && destination.front() != '/') {
    ReportError(console, "Volume not found");
    return;
  }
  auto sources = SourcesOf(context, words);
  if (!sources) return;
  if (move && !SourcesCanGo(context, *sources)) return;
  if (dos_to) {
    DosTarget to{dos_to->volume, std::nullopt};
    if (!dos_to->name.empty()) {
      if (sources->size() != 1) {
        ReportError(console, "Several files go to a disk, not to one name");
        return;
      }
      to.name = DosNameFromText(dos_to->name);
      if (!to.name) {
        ReportError(console, "Invalid name!");
        return;
      }
    }
    if (move && MoveWithinDos(context, *sources, to)) return;
    CopyToDos(context, *sources, to, move);
    return;
  }
  const auto to = ProdosTargetOf(context, destination, sources->size() == 1);
  if (!to) return;
  CopyToProdos(context, *sources, *to, move, arguments->has('k'));
}

}  // namespace prodos
