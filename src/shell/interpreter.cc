#include "shell/interpreter.h"

#include <errno.h>

#include <cctype>

#include "display/messages.h"
#include "host/bounded.h"
#include "host/signals.h"
#include "host/stop.h"
#include "host/visible_text.h"
#include "shell/arguments.h"
#include "shell/completion.h"
#include "shell/dos_commands.h"
#include "shell/help.h"
#include "transfer/dos_transfer.h"
#include "volume/navigation.h"

namespace prodos {
namespace {

// What runs for each command, and whether it needs an open image.
struct CommandRoute {
  CommandCode code;
  CommandHandler handler;
  bool needs_volume;
};

constexpr CommandRoute kRoutes[] = {
    {kExitCode, ExitCommand, false},
    {kHelpCode, HelpCommand, false},
    {kOpenCode, OpenCommand, false},
    {kCloseCode, CloseCommand, true},
    {kCatalogCode, CatalogCommand, true},
    {kChangeDirCode, ChangeDirectoryCommand, true},
    {kStatCode, StatCommand, true},
    {kClearCode, ClearCommand, false},
    {kExportCode, ExportCommand, true},
    {kExportDirCode, ExportDirCommand, true},
    {kImportCode, ImportCommand, true},
    {kCheckCode, CheckCommand, true},
    {kDeleteCode, DeleteCommand, true},
    {kRenameCode, RenameCommand, true},
    {kMakeDirCode, MakeDirectoryCommand, true},
    {kLockCode, LockCommand, true},
    {kUnlockCode, UnlockCommand, true},
    {kSetTypeCode, SetTypeCommand, true},
    {kShowCode, ShowCommand, true},
    {kDumpCode, DumpCommand, true},
    {kConvertCode, ConvertCommand, true},
    {kCopyCode, CopyCommand, true},
    {kMoveCode, MoveCommand, true},
    {kVolumesCode, VolumesCommand, true},
    {kNewVolumeCode, NewVolumeCommand, false},
    {kUndeleteCode, UndeleteCommand, true},
    {kTouchCode, TouchCommand, true},
    {kAccessCode, AccessCommand, true},
    {kNamesCode, NamesCommand, false},
    {kRestoreCode, RestoreCommand, true},
};

}  // namespace

void ExitCommand(CommandContext& context, const std::string& tail) {
  auto arguments = ParseArguments(context.console, tail, "f");
  if (!arguments) return;
  // Words after it are a typing slip ("ex HELLO" for export), not a way out.
  if (!arguments->words.empty()) {
    ReportUsage(context.console, "exit [-f]");
    return;
  }
  // Every image closed properly, written back; one whose changes can't be
  // written keeps the session going, unless -f lets them go.
  while (context.session.any_open()) {
    if (!CloseCurrentImage(context, arguments->has('f'))) return;
  }
  context.quit_requested = true;
}

void ClearCommand(CommandContext& context, const std::string& tail) {
  (void)tail;
  context.console.ClearScreen();
}

Shell::Shell(Console& console, HostSystem& host, Clock clock)
    : console_(console),
      clock_(std::move(clock)),
      session_(host),
      context_{console_, session_, clock_} {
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

template <typename Body>
void Shell::Guarded(Body&& body) {
  try {
    body();
  } catch (const HostError& error) {
    ReportError(console_, DescribeHostError(error, session_.host().CurrentFolder()));
  } catch (const VolumeError& error) {
    ReportError(console_, DescribeVolumeError(error));
  } catch (const DosError& error) {
    ReportError(console_, DescribeDosError(error));
  } catch (const ImageChangedError& error) {
    ReportError(console_, ShownHostPath(error.path, session_.host().CurrentFolder()) +
                              " was changed by another program since it was opened: "
                              "close it and open it again");
  }
}

void Shell::CommitSession() {
  const std::string folder = session_.host().CurrentFolder();
  for (const Session::Unwritten& failed : session_.Commit()) {
    const bool full = failed.error.error == ENOSPC || failed.error.error == EDQUOT;
    ReportError(console_, DescribeHostError(failed.error, folder) +
                              (full ? ": the changes are kept in this session; free room, "
                                      "or convert the volume elsewhere"
                                    : ": the changes are kept in this session; convert the "
                                      "volume elsewhere"));
  }
}

bool Shell::StopOnError(int errors_before) {
  if (!options_.stop_on_error || console_.errors_reported() == errors_before)
    return false;
  // Properly, but the error line stays the last one.
  while (session_.any_open()) {
    try {
      session_.CloseCurrent();
    } catch (const HostError&) {
    } catch (const VolumeError&) {
    }
  }
  return true;
}

int Shell::RunInterpreter(const std::vector<std::string>& parameters) {
  console_.ClearScreen();
  if (!console_.quiet()) {
    console_.WriteText(kBanner);
    console_.WriteLineEnd();
    console_.WriteLineEnd();
  }
  context_.quit_requested = false;
  // The open command with each parameter, the name whole, blanks and all;
  // the first image stays the current one.
  for (const std::string& parameter : parameters) {
    state_.command_word = "open";
    state_.argument_tail = parameter;
    const int errors = console_.errors_reported();
    Guarded([&] { OpenIntoSession(context_, parameter, options_.open_read_only); });
    if (StopOnError(errors)) return kStoppedOnError;
  }
  if (parameters.size() > 1 && session_.any_open()) session_.EnterFirst();
  while (!context_.quit_requested) {
    if (options_.prompt_path && session_.any_open() && console_.AsksQuestions()) {
      std::string path;
      Guarded([&] { path = session_.CurrentPath(); });
      console_.WriteText(VisibleImageText(path) + " ");
    }
    if (!console_.quiet()) console_.WriteText("Command: ");
    auto line = console_.ReadLine(kLineMax);
    if (!line || StopRequested()) {
      // The end of input, or SIGTERM/SIGHUP at the prompt, acts as exit.
      EndSession();
      break;
    }
    state_.command_line = *line;
    ParseCommandLine(state_.command_line, state_.command_word, state_.argument_tail);
    CommandCode code = LookupCommand(state_.command_word);
    const int errors = console_.errors_reported();
    DispatchCommand(code, state_.command_word, state_.argument_tail);
    if (StopOnError(errors)) return kStoppedOnError;
    if (StopRequested() && !context_.quit_requested) {
      // A stop that came during the command ends the program now, cleanly.
      EndSession();
    }
  }
  if (console_.errors_reported() > 0) return kExitErrors;
  return context_.damage_found ? kExitDamageFound : 0;
}

void Shell::DispatchCommand(CommandCode code, std::string& word, std::string& tail) {
  for (const CommandRoute& route : kRoutes) {
    if (route.code != code) continue;
    if (route.needs_volume && !session_.any_open()) {
      ReportError(console_, "disk not open!");
      return;
    }
    Guarded([&] {
      if (!DosRoute(context_, code, tail)) route.handler(context_, tail);
    });
    CommitSession();
    return;
  }
  Guarded([&] { ImplicitCommand(word, tail); });
  CommitSession();
}

void Shell::EndSession() {
  state_.command_word = "exit";
  state_.argument_tail.clear();
  DispatchCommand(kExitCode, state_.command_word, state_.argument_tail);
  if (context_.quit_requested) return;
  // What could not be written is let go all the same, said image by image.
  const std::string folder = session_.host().CurrentFolder();
  while (session_.any_open()) {
    if (session_.CurrentHasUnwritten()) {
      ReportError(console_, ShownHostPath(session_.CurrentImagePath(), folder) +
                                ": not written: the changes of this session are lost");
    }
    session_.DropCurrent();
  }
  context_.quit_requested = true;
}

void Shell::ImplicitCommand(std::string& word, std::string& tail) {
  if (!session_.any_open()) {
    ReportAbout(console_, word, "Unknown command.");
    return;
  }
  if (DosImplicitCommand(context_, word, tail)) return;
  std::string rest = Bounded(word + " " + tail, kLineMax);
  const std::string path = TakeWord(rest, true);
  const Session::Target target = session_.Resolve(path);
  if (target.path.result != PathResult::kFound) {
    // A single word that names nothing may be a mistyped command; a path
    // says where it went wrong.
    const bool single = path.find('/') == std::string::npos && path != "..";
    if (target.path.result == PathResult::kDamaged) {
      ReportAbout(console_, path, kDirectoryDamaged);
    } else if (single) {
      ReportAbout(console_, word, "Unknown command.");
    } else {
      ReportAbout(console_, path, PathError(target.path, true));
    }
    return;
  }
  if (target.path.is_directory) {
    session_.Enter(*target.volume, target.path.directory.key);
  } else {
    ExportCommand(context_,
                  path + " " + rest);  // which says "Not a file!" where it is none
  }
}

CompletionList Shell::Completions(const CompletionRequest& request) {
  return CompleteInput(session_, request);
}

}  // namespace prodos
