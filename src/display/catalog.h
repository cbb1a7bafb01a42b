// The catalog commands (catalog, dir, cat, ls): the current directory, one
// line per entry or one screen per slot, with a pause every 20 entries.
#pragma once

#include <string>

#include "host/console.h"

namespace prodos {

struct Volume;

inline constexpr const char* kDirectoryDamaged = "Directory damaged!";
inline constexpr const char* kWriteProtected = "Disk write protected!";

// Any argument text selects the long form.
void CatalogCommand(Console& console, Volume& volume, const std::string& tail);
void ListDirectory(Console& console, Volume& volume, bool long_form);

}  // namespace prodos
