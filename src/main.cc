// prodos-shell: an interactive shell for Apple II ProDOS disk images.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/signals.h"
#include "host/stop.h"
#include "shell/interpreter.h"

namespace {

// A standard stream that was closed when the program started would hand its
// number to the next file opened: the image would be read as commands, or
// console output written into it. Put /dev/null in its place.
void KeepStandardStreamsTaken() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
}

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
  KeepStandardStreamsTaken();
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
