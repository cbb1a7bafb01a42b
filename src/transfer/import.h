// Copying host files into the current directory of the image.
#pragma once

#include <string>

#include "host/clock.h"
#include "host/console.h"

namespace prodos {

struct Volume;

// The largest host file that fits a tree file: 32,767 data blocks.
inline constexpr uint64_t kMaxImportSize = 16'776'704;

// import [-r] [-t] [PATTERN]: every ordinary or hidden host file that matches
// the pattern (asked for when none is given) becomes a file of the current
// directory; with -r every matching folder becomes a subdirectory with all
// that is in it, all the way down. Nothing of a file is written unless all
// of it fits. A host file in AppleSingle form (its magic number, or a name
// ending in ".as") is unpacked; one with a NAPS name ("NAME#TTAAAA", "r"
// for a resource fork) keeps its name, type and aux type, and its data and
// resource files become one extended file; every other file comes in as
// the description has it. With -t the host files are text: each becomes a
// TXT file with carriage returns for its line ends.
void ImportFiles(Console& console, Volume& volume, const Clock& clock, std::string& tail);

// A NAPS resource fork's file whose data file is there too: it is imported
// with that one.
bool IsJoinedResourceFork(const std::string& path);

// The access byte of a file imported from a host file with these attributes.
uint8_t ImportAccess(unsigned attributes);

// The ProDOS name for a host name and extension: upper case, any other
// character than a letter, digit or dot as ".", and an "A" in front when it
// would not begin with a letter.
std::string ProdosNameFor(const std::string& name, const std::string& extension);

}  // namespace prodos
