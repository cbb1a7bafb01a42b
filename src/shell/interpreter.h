// The shell: start-up, the command loop, dispatch with its guards, the
// implicit command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/console.h"
#include "host/host_system.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/session.h"

namespace prodos {

// The exit status after -e stopped the program at an error.
inline constexpr int kStoppedOnError = 3;
// A check found damage (and no command reported an error).
inline constexpr int kExitDamageFound = 5;

// The commands of -c: separated by ";" or line ends outside quotes.
std::vector<std::string> SplitCommands(const std::string& commands);

inline constexpr const char* kBanner =
    "Prodos disk mini command line interpeter v1.0. Type help for help.";

struct ShellState {
  std::string command_line;
  std::string command_word;
  std::string argument_tail;
};

class Shell {
 public:
  Shell(Console& console, HostSystem& host, Clock clock = LocalNow);

  // The program's body. Returns the exit status: 0 when every command did
  // what it was asked, 4 when any reported an error, 3 when -e stopped it.
  int RunInterpreter(const std::vector<std::string>& parameters);
  // One command; a host or volume failure in it is reported and the
  // session goes on.
  void DispatchCommand(CommandCode code, std::string& word, std::string& tail);

  // Completions for the word being typed.
  CompletionList Completions(const CompletionRequest& request);

  ShellState& state() { return state_; }
  struct Options {
    bool open_read_only = false;  // -r: the image named on the command line
    bool stop_on_error = false;   // -e: the first error ends the program, status 3
    bool prompt_path = false;     // --prompt-path: the prompt names the directory
    bool long_names = false;      // --long-names: "names long" from the start
  };
  void set_options(const Options& options) {
    options_ = options;
    context_.long_names = options.long_names;
  }
  Session& session() { return session_; }
  bool quit_requested() const { return context_.quit_requested; }

 private:
  void ImplicitCommand(std::string& word, std::string& tail);
  // After every command: what it changed, to the host (failures said).
  void CommitSession();
  // The end of input or a signal: exit, and what can't be written let go
  // with a line for each.
  void EndSession();
  // -e: after an error, closes the images without a word; true when the
  // program is to end.
  bool StopOnError(int errors_before);
  // Runs `body`, reporting the host and volume failures it ends with.
  template <typename Body>
  void Guarded(Body&& body);

  Console& console_;
  Clock clock_;
  ShellState state_;
  Session session_;
  CommandContext context_;
  Options options_;
};

}  // namespace prodos
