// The commands that change a volume's entries: delete, rename, mkdir
// (create), lock, unlock and settype. Each takes ProDOS paths, is refused
// on a read-only image with "Disk write protected!", goes through the
// file-system layer, and says what it did on one line.
#pragma once

#include <string>

#include "host/clock.h"
#include "host/console.h"

namespace prodos {

struct Volume;

// delete [-f] PATH: a file, or an empty subdirectory. On a terminal it asks
// "Delete PATH? " first, unless -f.
void DeleteCommand(Console& console, Volume& volume, std::string& tail);
// rename PATH NEWNAME: a new name in the same directory; NEWNAME with a
// "/" moves the entry into that directory (a trailing "/" keeps its name).
// rename / NEWNAME renames the volume.
void RenameCommand(Console& console, Volume& volume, std::string& tail);
// mkdir [-p] PATH: an empty subdirectory; -p makes missing parents too.
void MakeDirectoryCommand(Console& console, Volume& volume, const Clock& clock,
                          std::string& tail);
// lock PATH / unlock PATH; "*" and "?" in the last name match every entry
// of the directory that fits.
void LockCommand(Console& console, Volume& volume, std::string& tail, bool lock);
// settype PATH TYPE [AUX]: TYPE a type name (TXT, BIN, SYS, ...) or a
// number ($FF, 0xFF, 255), AUX a number.
void SetTypeCommand(Console& console, Volume& volume, std::string& tail);

}  // namespace prodos
