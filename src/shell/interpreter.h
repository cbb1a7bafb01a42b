// The shell: start-up, the command loop, dispatch with its guards, the
// implicit command, help.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/console.h"
#include "shell/command_table.h"
#include "shell/help.h"
#include "volume/volume.h"

namespace prodos {

// The exit status after -e stopped the program at an error.
inline constexpr int kStoppedOnError = 3;

// The commands of -c: separated by ";" or line ends outside quotes.
std::vector<std::string> SplitCommands(const std::string& commands);

inline constexpr const char* kBanner =
    "Prodos disk mini command line interpeter v1.0. Type help for help.";

struct ShellState {
  bool quit_requested = false;
  bool volume_open = false;
  std::string command_line;
  std::string command_word;
  std::string argument_tail;
};

class Shell {
 public:
  explicit Shell(Console& console, Clock clock = LocalNow);

  // The program's body. Returns the exit status of a normal end (0); the
  // program's stops leave it as ProgramStop.
  int RunInterpreter(const std::vector<std::string>& parameters);
  void DispatchCommand(CommandCode code, std::string& word, std::string& tail);

  // Completions for the word being typed.
  CompletionList Completions(const CompletionRequest& request);

  ShellState& state() { return state_; }
  struct Options {
    bool open_read_only = false;  // -r: the image named on the command line
    bool stop_on_error = false;   // -e: the first error ends the program, status 3
    bool prompt_path = false;     // --prompt-path: the prompt names the directory
  };
  void set_options(const Options& options) { options_ = options; }
  Volume& volume() { return volume_; }

 private:
  void ImplicitCommand(std::string& word, std::string& tail);
  // -e: after an error, closes the image without a word; true when the
  // program is to end.
  bool StopOnError(int errors_before);

  Console& console_;
  Clock clock_;
  ShellState state_;
  Volume volume_;
  Options options_;
};

}  // namespace prodos
