// Copying ProDOS files out of the image into host files.
#pragma once

#include <string>

#include "host/console.h"
#include "volume/structures.h"

namespace prodos {

struct Volume;

// export NAME [HOSTNAME]
void ExportCommand(Console& console, Volume& volume, std::string& tail);
// Writes the file's EOF bytes to `host_name` (relative or absolute; kept
// whole), asking before it overwrites a host file.
void ExportFile(Console& console, Volume& volume, const DirEntry& entry,
                const std::string& host_name);
// Every seedling, sapling and tree file of the current directory under
// derived host names in the current host folder.
void ExportDirectory(Console& console, Volume& volume);

// Seedling, sapling or tree.
bool IsFileKind(const DirEntry& entry);

}  // namespace prodos
