// help: the grid of every command with its hint, and a few lines on one.
#pragma once

#include <string>

#include "host/console.h"

namespace prodos {

// The grid of the command table, the legend and "Type help COMMAND for
// more.".
void ShowHelp(Console& console);
// help [COMMAND]: the grid, or the syntax, options and an example of the
// command (any abbreviation of it).
void HelpCommand(Console& console, std::string& tail);

}  // namespace prodos
