#include "shell/interpreter.h"

#include <cctype>

#include "display/catalog.h"
#include "display/viewer.h"
#include "host/bounded.h"
#include "host/signals.h"
#include "host/stop.h"
#include "host/visible_text.h"
#include "shell/completion.h"
#include "shell/help.h"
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

std::vector<std::string> SplitCommands(const std::string& commands) {
  std::vector<std::string> lines;
  std::string line;
  char quote = 0;
  for (char c : commands) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' || c == '\n') {
      TrimSpaces(line);
      if (!line.empty()) lines.push_back(line);
      line.clear();
      continue;
    }
    line.push_back(c);
  }
  TrimSpaces(line);
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool Shell::StopOnError(int errors_before) {
  if (!options_.stop_on_error || console_.errors_reported() == errors_before)
    return false;
  if (state_.volume_open) {
    CloseVolume(volume_);  // properly, but the error line stays the last one
    state_.volume_open = false;
  }
  return true;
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
    const int errors = console_.errors_reported();
    state_.volume_open = OpenCommand(console_, volume_, state_.argument_tail, true,
                                     options_.open_read_only);
    if (StopOnError(errors)) return kStoppedOnError;
  }
  while (!state_.quit_requested) {
    if (options_.prompt_path && state_.volume_open && console_.AsksQuestions()) {
      console_.WriteText(VisibleImageText(DirectoryPath(volume_, volume_.current_block)) +
                         " ");
    }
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
    const int errors = console_.errors_reported();
    DispatchCommand(code, state_.command_word, state_.argument_tail);
    if (StopOnError(errors)) return kStoppedOnError;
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
      HelpCommand(console_, tail);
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

}  // namespace prodos
