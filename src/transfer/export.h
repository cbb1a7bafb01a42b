// Copying ProDOS files out of the image into host files.
#pragma once

#include <string>

#include "host/console.h"
#include "volume/structures.h"

namespace prodos {

struct Volume;
struct Fork;
class HostFile;

// The forms a file goes out in: its data fork under an 8.3 name (the
// description's), NAPS names that keep type, aux type and both forks, or
// one AppleSingle file that keeps everything.
// Text and BASIC programs may also go out converted, as host text.
enum class ExportForm { kPlain, kNaps, kAppleSingle, kText, kBasicListing };

// export [-p|-a|-t|-b] PATH [HOSTNAME|FOLDER]: a host folder gets the
// derived name inside. -t writes text with line feeds and bit 7 cleared,
// -b an Applesoft program's listing as text.
void ExportCommand(Console& console, Volume& volume, std::string& tail);
// exportdir [-r] [-p|-a] [FOLDER]: every seedling, sapling and tree file of the
// current directory under derived host names in FOLDER (made if missing;
// the current host folder without it); with -r every subdirectory too, as
// a host folder of its name, all the way down.
void ExportDirectory(Console& console, Volume& volume, std::string& tail);

// Writes the fork's EOF bytes at the start of an empty host file: runs of
// consecutive blocks copied inside the kernel where the image allows,
// through a buffer otherwise; holes in the fork stay holes.
void CopyForkTo(const Volume& volume, const Fork& fork, const HostFile& file);

// Seedling, sapling, tree or extended.
bool IsFileKind(const DirEntry& entry);

}  // namespace prodos
