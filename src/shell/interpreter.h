// The shell: start-up, the command loop, dispatch with its guards, the
// implicit command, help.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/console.h"
#include "shell/command_table.h"
#include "volume/volume.h"

namespace prodos {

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
  // The image named on the command line opens for reading only (-r).
  void set_open_read_only(bool read_only) { open_read_only_ = read_only; }
  Volume& volume() { return volume_; }

 private:
  void ImplicitCommand(std::string& word, std::string& tail);

  Console& console_;
  Clock clock_;
  ShellState state_;
  Volume volume_;
  bool open_read_only_ = false;
};

void ShowHelp(Console& console);

}  // namespace prodos
