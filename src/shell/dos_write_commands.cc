// The commands that change a DOS disk: import, delete, rename, lock and
// unlock, undelete, and copy and move between DOS disks and ProDOS
// volumes. The DOS writer keeps the write order; each command checks what
// can refuse it before it writes anything.
#include <optional>

#include "display/messages.h"
#include "host/host_path.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "shell/arguments.h"
#include "shell/dos_commands.h"
#include "transfer/dos_transfer.h"
#include "volume/fork.h"
#include "volume/navigation.h"
#include "write/file_system.h"
#include "write/fork_writer.h"

namespace prodos {
namespace {

// The disk's writer; reported (write-protected, or damaged) when none.
DosWriter* DosWriterFor(CommandContext& context, const DosVolume& volume) {
  DosWriter* writer = context.session.WriterOf(volume);
  if (writer != nullptr) return writer;
  ReportError(context.console,
              volume.damaged() && !volume.image_read_only()
                  ? "The disk is damaged: check fix first; until then it is read-only"
                  : kWriteProtected);
  return nullptr;
}

// Each word's files, on the disk of the first (all on one disk).
struct DosNamed {
  DosVolume* volume = nullptr;
  std::vector<DosEntry> entries;
};
std::optional<DosNamed> DosFilesOfWords(CommandContext& context,
                                        const std::vector<std::string>& words) {
  DosNamed named;
  for (const std::string& word : words) {
    const auto path = DosPathOf(context.session, word);
    if (!path) {
      ReportError(context.console, VisibleImageText(word) + ": not on a DOS disk");
      continue;
    }
    if (named.volume != nullptr && named.volume != path->volume) {
      ReportError(context.console, "One DOS disk at a time");
      return std::nullopt;
    }
    named.volume = path->volume;
    if (path->name.empty()) {
      ReportError(context.console, "Not a file!");
      continue;
    }
    for (DosEntry& entry : DosFilesNamed(context, *path, true))
      named.entries.push_back(std::move(entry));
  }
  if (named.volume == nullptr || named.entries.empty()) return std::nullopt;
  return named;
}

bool ReportResult(Console& console, DosWriteResult result, const std::string& name,
                  bool several) {
  if (result == DosWriteResult::kDone) return true;
  ReportError(console, several ? VisibleImageText(name) + ": " + DosWriteError(result)
                               : std::string(DosWriteError(result)));
  return false;
}

}  // namespace

void DosImport(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  Session& session = context.session;
  DosVolume* volume = session.CurrentDos();
  auto arguments = ParseArguments(console, tail, "rtb");
  if (!arguments || volume == nullptr) {
    if (arguments) ReportError(console, "import goes into the current disk: cd to it");
    return;
  }
  DosWriter* writer = DosWriterFor(context, *volume);
  if (writer == nullptr) return;
  if (arguments->has('r')) {
    ReportError(console, "A DOS disk has no folders: import -r goes to ProDOS volumes");
    return;
  }
  ImportOptions options;
  options.text = arguments->has('t');
  options.basic = arguments->has('b');
  if (options.text && options.basic) {
    ReportError(console, "Only one of -t and -b");
    return;
  }
  if (arguments->words.empty()) {
    ReportUsage(console, "import [-t|-b] HOSTFILE...");
    return;
  }
  for (const auto& open : session.volumes()) {
    if (open.dos && open.dos->volume.get() == volume) {
      DosImporter importer(console, session.host(), *writer, *open.image, options);
      for (const std::string& pattern : arguments->words) importer.ImportTyped(pattern);
      return;
    }
  }
}

void DosDelete(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "f");
  if (!arguments) return;
  if (arguments->words.empty()) {
    ReportUsage(console, "delete [-f] PATH...");
    return;
  }
  auto named = DosFilesOfWords(context, arguments->words);
  if (!named) return;
  DosWriter* writer = DosWriterFor(context, *named->volume);
  if (writer == nullptr) return;
  const Session& session = context.session;
  if (console.AsksQuestions() && !arguments->has('f')) {
    const Question asked(console);
    if (named->entries.size() == 1) {
      console.WriteText("Delete " +
                        VisibleImageText(DosFullName(session, *named->volume,
                                                     named->entries[0].name())) +
                        "? ");
    } else {
      for (const DosEntry& entry : named->entries) {
        console.WriteText(
            "  " + VisibleImageText(DosFullName(session, *named->volume, entry.name())));
        console.WriteLineEnd();
      }
      console.WriteText("Delete these " + std::to_string(named->entries.size()) + "? ");
    }
    if (!AnswerIsYes(console.ReadAnswerChar())) return;
  }
  const bool several = named->entries.size() > 1;
  for (const DosEntry& entry : named->entries) {
    const std::string full = DosFullName(session, *named->volume, entry.name());
    if (ReportResult(console, writer->Delete(entry), full, several))
      SayDone(console, "Deleted " + full);
  }
}

void DosRename(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  if (arguments->words.size() != 2) {
    ReportUsage(console, "rename PATH NEWNAME");
    return;
  }
  const auto path = DosPathOf(context.session, arguments->words[0]);
  if (!path || path->name.empty()) {
    ReportError(console, path ? "Not a file!" : "Not on a DOS disk");
    return;
  }
  const std::vector<DosEntry> found = DosFilesNamed(context, *path, true);
  if (found.size() != 1) {
    if (found.size() > 1) ReportError(console, "One file at a time");
    return;
  }
  // The new name as typed, or after the disk's own path.
  std::string typed = arguments->words[1];
  if (const auto to = DosPathOf(context.session, typed); to && typed[0] == '/') {
    if (to->volume != path->volume) {
      ReportError(console, "rename stays on its disk: use move");
      return;
    }
    typed = to->name;
  }
  const auto name = DosNameFromText(typed);
  if (!name) {
    ReportError(console, "Invalid name!");
    return;
  }
  DosWriter* writer = DosWriterFor(context, *path->volume);
  if (writer == nullptr) return;
  if (ReportResult(console, writer->Rename(found[0], *name), found[0].name(), false))
    SayDone(console, "Renamed " +
                         DosFullName(context.session, *path->volume, found[0].name()) +
                         " to " + typed);
}

void DosSetLocked(CommandContext& context, const std::string& tail, bool lock) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  if (arguments->words.empty()) {
    ReportUsage(console, lock ? "lock PATH..." : "unlock PATH...");
    return;
  }
  auto named = DosFilesOfWords(context, arguments->words);
  if (!named) return;
  DosWriter* writer = DosWriterFor(context, *named->volume);
  if (writer == nullptr) return;
  const bool several = named->entries.size() > 1;
  for (const DosEntry& entry : named->entries) {
    const std::string full = DosFullName(context.session, *named->volume, entry.name());
    if (ReportResult(console, writer->SetLocked(entry, lock), full, several))
      SayDone(console, (lock ? "Locked " : "Unlocked ") + full);
  }
}

void DosUndelete(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  if (arguments->words.empty() || arguments->words.size() > 2) {
    ReportUsage(console, "undelete PATH [NEWNAME]");
    return;
  }
  std::optional<DosName> new_name;
  if (arguments->words.size() == 2) {
    new_name = DosNameFromText(arguments->words[1]);
    if (!new_name) {
      ReportError(console, "Invalid name!");
      return;
    }
  }
  const auto path = DosPathOf(context.session, arguments->words[0]);
  if (!path || path->name.empty()) {
    ReportError(console, "Not a file!");
    return;
  }
  std::optional<DosEntry> deleted;
  for (const DosEntry& entry : path->volume->deleted()) {
    if (entry.name() == path->name && !deleted) deleted = entry;
  }
  if (!deleted) {
    ReportError(console, "No deleted file of that name: dir -d lists them");
    return;
  }
  DosWriter* writer = DosWriterFor(context, *path->volume);
  if (writer == nullptr) return;
  const DosWriteResult result = writer->Undelete(*deleted, new_name);
  const std::string name = new_name ? DosNameText(new_name->data()) : path->name;
  if (ReportResult(console, result, path->name, false))
    SayDone(console, "Undeleted " + DosFullName(context.session, *path->volume, name));
}

}  // namespace prodos
