// Lays out a blank ProDOS volume: blocks 0 and 1 empty, a volume directory
// of four chained blocks from block 2, the bitmap right after it, every
// other block free.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/clock.h"
#include "volume/prodos_names.h"
#include "volume/structures.h"

namespace prodos {

inline constexpr uint32_t kMinVolumeBlocks = 280;
inline constexpr uint32_t kMaxVolumeBlocks = 65535;
inline constexpr uint16_t kVolumeDirBlocks = 4;

// Hands every block that is not all zero bytes to `write`, in ascending
// order; the caller makes the image total_blocks * 512 bytes long. The
// name is a valid one (IsValidProdosName) in capitals.
void FormatBlankVolume(uint16_t total_blocks, const std::string& name,
                       const DateTime& created,
                       const std::function<void(uint16_t, const BlockBuffer&)>& write);

}  // namespace prodos
