// prodos-shell: an interactive shell for Apple II ProDOS disk images.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/signals.h"
#include "host/stop.h"
#include "shell/interpreter.h"

namespace {

void PrintUsage() {
  std::printf(
      "Usage: prodos-shell [IMAGE]\n"
      "\n"
      "An interactive shell for Apple II ProDOS disk images (.po, .hdv).\n"
      "IMAGE is opened before the first prompt; \".hdv\" is added when its\n"
      "name has no extension. Type help at the prompt for the commands.\n"
      "\n"
      "  -h, --help     show this text and exit\n"
      "      --version  show the version and exit\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> parameters(argv + 1, argv + argc);
  if (!parameters.empty()) {
    if (parameters[0] == "--help" || parameters[0] == "-h") {
      PrintUsage();
      return 0;
    }
    if (parameters[0] == "--version") {
      std::printf("prodos-shell %s\n", PRODOS_SHELL_VERSION);
      return 0;
    }
  }
  prodos::InstallSignalHandlers(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO));
  auto console = prodos::MakeSystemConsole();
  try {
    prodos::Shell shell(*console);
    return shell.RunInterpreter(parameters);
  } catch (const prodos::ProgramStop& stop) {
    if (!stop.line.empty()) {
      try {
        console->WriteText(stop.line);
        console->WriteLineEnd();
      } catch (const prodos::ProgramStop&) {
        // The console itself failed; the status still tells.
      }
    }
    return stop.status;
  }
}
