// One header or entry on the console: a short line, or a long labelled
// screen that ends with a key pause.
#pragma once

#include <string_view>

#include "host/console.h"
#include "volume/structures.h"

namespace prodos {

// The short form ends its line with `suffix` (the open command's
// " (read-only)").
void ShowVolumeHeader(Console& console, const DirEntry& entry, bool long_form,
                      std::string_view suffix = {});
void ShowSubdirHeader(Console& console, const DirEntry& entry, bool long_form);
void ShowSubdirEntry(Console& console, const DirEntry& entry, bool long_form);
void ShowFileEntry(Console& console, const DirEntry& entry, bool long_form);

// "Press any key" on the cursor's row; the row is cleared again after one
// key, and the cursor left at its start.
void WaitForKey(Console& console);

}  // namespace prodos
