// The catalog commands (catalog, dir, cat, ls): the current directory, one
// line per entry or one screen per slot, with a pause every 20 entries.
#pragma once

#include <string>

#include "display/messages.h"
#include "host/console.h"
#include "volume/navigation.h"

namespace prodos {

struct Volume;

// No argument: the current directory, short. "-l": long. A path of a
// directory, or "-l" and one: that directory. Any other text: the long
// form of the current directory.
void CatalogCommand(Console& console, Volume& volume, const std::string& tail);
// Lists any directory; the current directory stays as it is.
void ListDirectoryAt(Console& console, Volume& volume, uint16_t key, bool long_form);

}  // namespace prodos
