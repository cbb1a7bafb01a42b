// What a disk holds when its block 2 is no ProDOS volume directory: told
// by the signatures the other Apple II and Macintosh file systems leave.
#pragma once

#include "device/block_device.h"

namespace prodos {

// What a disk that holds no ProDOS volume holds, as far as its first
// blocks tell.
enum class ForeignDisk { kNone, kUnknown, kDos33, kDos32, kPascal, kHfs, kNoSectors };

// A DOS 3.3 (or 3.2) VTOC at track 17 sector 0, a Pascal volume directory
// at block 2, an HFS (or MFS) master directory block at block 2; anything
// else, an empty or a short file included, is kUnknown.
ForeignDisk IdentifyForeignDisk(BlockDevice& device);

}  // namespace prodos
