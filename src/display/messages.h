// The messages that commands report through ReportError when a path leads
// nowhere or a write is refused.
#pragma once

#include "write/write_result.h"
#include "volume/navigation.h"
#include "volume/volume.h"

#include <string>

namespace prodos {

inline constexpr const char* kDirectoryDamaged = "Directory damaged!";
inline constexpr const char* kWriteProtected = "Disk write protected!";

// What to report for a path that names nothing usable: "Directory not
// found", "File not found" (when a file was wanted and the last name is
// missing), "Not a directory!", "Volume not found", "Root level!" or
// "Directory damaged!".
const char* PathError(const PathTarget& target, bool file_wanted);

// What to report for a write the file-system layer refused (nothing for
// kDone).
const char* WriteError(WriteResult result);

// "DOS 3.3 disk, not ProDOS", "Not a ProDOS volume", ...
const char* DescribeForeignDisk(ForeignDisk foreign);

// "block 1204 lies past the end of the image".
std::string DescribeVolumeError(const VolumeError& error);

}  // namespace prodos
