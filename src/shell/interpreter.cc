#include "shell/interpreter.h"

#include <cctype>

#include "display/catalog.h"
#include "display/viewer.h"
#include "host/bounded.h"
#include "host/signals.h"
#include "host/stop.h"
#include "shell/completion.h"
#include "shell/volume_commands.h"
#include "shell/write_commands.h"
#include "transfer/export.h"
#include "transfer/import.h"
#include "volume/navigation.h"
#include "volume/walk.h"

namespace prodos {

Shell::Shell(Console& console, Clock clock)
    : console_(console), clock_(std::move(clock)) {
  console_.SetCompleter(
      [this](const CompletionRequest& request) { return Completions(request); });
}

int Shell::RunInterpreter(const std::vector<std::string>& parameters) {
  console_.ClearScreen();
  console_.WriteText(kBanner);
  console_.WriteLineEnd();
  console_.WriteLineEnd();
  state_.quit_requested = false;
  state_.volume_open = false;
  if (!parameters.empty()) {
    // The open command with the first parameter; no image is open yet, so
    // its guard passes. The parameter is the name whole, blanks and all.
    state_.command_word = "open";
    state_.argument_tail = parameters.front();
    state_.volume_open =
        OpenCommand(console_, volume_, state_.argument_tail, true, open_read_only_);
  }
  while (!state_.quit_requested) {
    console_.WriteText("Command: ");
    auto line = console_.ReadLine(kLineMax);
    if (!line || StopRequested()) {
      // The end of input, or SIGTERM/SIGHUP at the prompt, acts as exit.
      state_.command_word = "exit";
      state_.argument_tail.clear();
      DispatchCommand(kExitCode, state_.command_word, state_.argument_tail);
      break;
    }
    state_.command_line = *line;
    ParseCommandLine(state_.command_line, state_.command_word, state_.argument_tail);
    CommandCode code = LookupCommand(state_.command_word);
    DispatchCommand(code, state_.command_word, state_.argument_tail);
    if (StopRequested() && !state_.quit_requested) {
      // A stop that came during the command ends the program now, cleanly.
      state_.command_word = "exit";
      DispatchCommand(kExitCode, state_.command_word, state_.argument_tail);
    }
  }
  return 0;
}

void Shell::DispatchCommand(CommandCode code, std::string& word, std::string& tail) {
  auto open_required = [&] {
    if (state_.volume_open) return true;
    ReportError(console_, "disk not open!");
    return false;
  };
  switch (code) {
    case kExitCode:
      if (state_.volume_open) {
        CloseCommand(console_, volume_);
        state_.volume_open = false;
      }
      state_.quit_requested = true;
      break;
    case kHelpCode:
      ShowHelp(console_);
      break;
    case kOpenCode:
      if (state_.volume_open) {
        ReportError(console_, "disk open. Close it!");
      } else {
        state_.volume_open = OpenCommand(console_, volume_, tail);
      }
      break;
    case kCloseCode:
      if (open_required()) {
        CloseCommand(console_, volume_);
        state_.volume_open = false;
      }
      break;
    case kCatalogCode:
      if (open_required()) CatalogCommand(console_, volume_, tail);
      break;
    case kChangeDirCode:
      if (open_required()) ChangeDirectory(console_, volume_, tail);
      break;
    case kStatCode:
      if (open_required()) ShowVolumeStatus(console_, volume_);
      break;
    case kClearCode:
      console_.ClearScreen();
      break;
    case kExportCode:
      if (open_required()) ExportCommand(console_, volume_, tail);
      break;
    case kExportDirCode:
      if (open_required()) ExportDirectory(console_, volume_, tail);
      break;
    case kImportCode:
      if (open_required()) ImportFiles(console_, volume_, clock_, tail);
      break;
    case kCheckCode:
      if (open_required()) CheckCommand(console_, volume_, tail);
      break;
    case kDeleteCode:
      if (open_required()) DeleteCommand(console_, volume_, tail);
      break;
    case kRenameCode:
      if (open_required()) RenameCommand(console_, volume_, tail);
      break;
    case kMakeDirCode:
      if (open_required()) MakeDirectoryCommand(console_, volume_, clock_, tail);
      break;
    case kLockCode:
    case kUnlockCode:
      if (open_required()) LockCommand(console_, volume_, tail, code == kLockCode);
      break;
    case kSetTypeCode:
      if (open_required()) SetTypeCommand(console_, volume_, tail);
      break;
    case kShowCode:
      if (open_required()) ShowCommand(console_, volume_, tail);
      break;
    case kDumpCode:
      if (open_required()) DumpCommand(console_, volume_, tail);
      break;
    default:
      ImplicitCommand(word, tail);
      break;
  }
}

void Shell::ImplicitCommand(std::string& word, std::string& tail) {
  if (!state_.volume_open) {
    ReportError(console_, "Unknown command.");
    return;
  }
  tail = Bounded(word + " " + tail, kLineMax);
  const std::string path = TakeWord(tail, true);
  const PathTarget target = ResolvePath(volume_, path);
  if (target.result != PathResult::kFound) {
    // A single word that names nothing may be a mistyped command; a path
    // says where it went wrong.
    const bool single = path.find('/') == std::string::npos && path != "..";
    if (target.result == PathResult::kDamaged) {
      ReportError(console_, kDirectoryDamaged);
    } else {
      ReportError(console_, single ? "Unknown command." : PathError(target, true));
    }
    return;
  }
  if (target.is_directory) {
    tail = Bounded(path + " " + tail, kLineMax);
    ChangeDirectory(console_, volume_, tail);
  } else if ((target.entry.entry.bytes[0] & 0x30) != 0) {
    tail = Bounded(path + " " + tail, kLineMax);
    ExportCommand(console_, volume_, tail);
  }
}

CompletionList Shell::Completions(const CompletionRequest& request) {
  return CompleteInput(state_.volume_open ? &volume_ : nullptr, request);
}

void ShowHelp(Console& console) {
  constexpr int kRows = static_cast<int>(std::size(kCommandTable));
  for (int i = 0; i < kRows; ++i) {
    int column_slot = i % 4;
    console.MoveCursor(1 + 20 * column_slot, console.CursorRow());
    console.WriteText(std::string(kCommandTable[i].name) + " " + kCommandTable[i].hint);
    if (column_slot == 3 || i == kRows - 1) console.WriteLineEnd();
  }
  console.WriteText("$p = Prodos filename, $m = MsDos filename");
  console.WriteLineEnd();
  console.WriteLineEnd();
}

}  // namespace prodos
