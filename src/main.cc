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

constexpr const char* kUsage = "Usage: prodos-shell [-r] [--] [IMAGE]\n";

void PrintUsage() {
  std::printf(
      "%s"
      "\n"
      "An interactive shell for Apple II ProDOS disk images (.po, .hdv, .2mg,\n"
      ".do). IMAGE is opened before the first prompt; \".hdv\" is added when\n"
      "its name has no extension. Type help at the prompt for the commands.\n"
      "\n"
      "  -r             open IMAGE for reading only\n"
      "  --             the next argument is IMAGE, even if it begins with -\n"
      "  -h, --help     show this text and exit\n"
      "      --version  show the version and exit\n",
      kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that a signal that comes early meets our handlers.
  prodos::InstallSignalHandlers(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO));
  KeepStandardStreamsTaken();
  std::vector<std::string> parameters;
  bool read_only = false;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      parameters.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      PrintUsage();
      return 0;
    } else if (arg == "--version") {
      std::printf("prodos-shell %s\n", PRODOS_SHELL_VERSION);
      return 0;
    } else if (arg == "-r") {
      read_only = true;
    } else {
      std::fprintf(stderr, "prodos-shell: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  auto console = prodos::MakeSystemConsole();
  try {
    prodos::Shell shell(*console);
    shell.set_open_read_only(read_only);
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
