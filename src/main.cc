// prodos-shell: an interactive shell for Apple II ProDOS disk images.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/image_table.h"
#include "host/batch_console.h"
#include "host/console.h"
#include "host/host_system.h"
#include "host/signals.h"
#include "host/stop.h"
#include "host/words.h"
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

constexpr const char* kUsage =
    "Usage: prodos-shell [-r] [-e] [-q] [-y|-n] [-c COMMANDS] [--prompt-path] "
    "[--long-names] [--] [IMAGE...]\n";

void PrintUsage() {
  const std::string about = prodos::WrapWords(
      "An interactive shell for Apple II ProDOS disk images: " +
          prodos::ReadFormatsText() +
          ". Each IMAGE is opened before the first prompt (the first one current); "
          "\".hdv\" is added when a name has no extension.",
      70, "");
  std::printf(
      "%s"
      "\n"
      "%s"
      "Type help at the prompt for the commands.\n"
      "\n"
      "  -r             open the images for reading only\n"
      "  -c COMMANDS    run the commands (separated by ; or new lines) after\n"
      "                 opening the images, then exit, as a script would\n"
      "  -e             stop at the first command that reports an error:\n"
      "                 the image is closed and the exit status is 3\n"
      "  -q             quiet: no banner, no echo of commands, no lines on\n"
      "                 opening and closing; errors on standard error (for\n"
      "                 -j output read by another program)\n"
      "  -y, -n         answer yes, or no, to every question without reading\n"
      "                 a line\n"
      "  --prompt-path  on a terminal, the prompt shows the current directory\n"
      "  --long-names   export keeps whole ProDOS names, import takes up to 15\n"
      "                 characters of a host name (names long)\n"
      "  --             the next argument is IMAGE, even if it begins with -\n"
      "  -h, --help     show this text and exit\n"
      "      --version  show the version and exit\n"
      "\n"
      "Exit status: 0 when every command did what it was asked; 4 when any\n"
      "command reported an error; 5 when a check found damage and nothing\n"
      "else went wrong; 3 when -e stopped at the first error; 2 for a wrong\n"
      "option.\n",
      kUsage, about.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that a signal that comes early meets our handlers.
  prodos::InstallSignalHandlers(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO));
  KeepStandardStreamsTaken();
  std::vector<std::string> parameters;
  prodos::Shell::Options options;
  std::optional<std::string> commands;
  char answer = 0;
  bool quiet = false;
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
      options.open_read_only = true;
    } else if (arg == "-q") {
      quiet = true;
    } else if (arg == "-e") {
      options.stop_on_error = true;
    } else if (arg == "-y" || arg == "-n") {
      answer = arg[1];
    } else if (arg == "--prompt-path") {
      options.prompt_path = true;
    } else if (arg == "--long-names") {
      options.long_names = true;
    } else if (arg == "-c" && i + 1 < argc) {
      commands = argv[++i];
    } else {
      std::fprintf(stderr, "prodos-shell: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  // -c: the commands are the input, written out as a script's would be.
  std::unique_ptr<prodos::Console> console =
      commands ? std::make_unique<prodos::BatchConsole>(prodos::SplitCommands(*commands),
                                                        STDOUT_FILENO)
               : prodos::MakeSystemConsole();
  if (answer != 0) console->SetAnswer(answer);
  console->SetQuiet(quiet);
  try {
    prodos::Shell shell(*console, prodos::PosixHost());
    shell.set_options(options);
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
