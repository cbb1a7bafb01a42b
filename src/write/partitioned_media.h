// Makes partitioned media: an Apple Partition Map (block 0 and the map
// entries as Mac OS writes them: the map's own entry first, then one
// Apple_PRODOS entry a volume), a CFFA card of 4 or 8 slots of 65,536
// blocks, or a MicroDrive map of up to 8 partitions; each partition a blank
// ProDOS volume laid out by FormatBlankVolume. Written through a callback,
// block by block, for any image writer to use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/clock.h"
#include "volume/structures.h"

namespace prodos {

enum class MediaKind { kApm, kCffa, kMicroDrive };

struct MediaLayout {
  MediaKind kind = MediaKind::kApm;
  int partitions = 1;
};

// "apm:N", "cffa:4", "cffa:8", "microdrive:N" (N from 1 to 8), in any case;
// std::nullopt for anything else.
std::optional<MediaLayout> ParseMediaLayout(const std::string& text);

inline constexpr int kMaxMediaPartitions = 8;
inline constexpr uint32_t kDefaultPartitionBlocks = 65535;
// The map of an APM disk takes blocks 1 to 63, as Mac OS gives it; a
// MicroDrive's first partition starts at block 256.
inline constexpr uint32_t kApmMapBlocks = 63;
inline constexpr uint32_t kMicroDriveFirstBlock = 256;
inline constexpr uint32_t kCffaSlotBlocks = 65536;

struct MediaPartition {
  uint32_t first = 0;  // in the image
  uint32_t count = 0;  // the partition's blocks (a CFFA slot: 65,536)
  uint16_t volume_blocks = 0;
  std::string name;  // the volume's: NAME1, NAME2, ...
};

struct MediaPlan {
  MediaLayout layout;
  uint64_t image_blocks = 0;
  std::vector<MediaPartition> partitions;
};

// Where everything goes for volumes of `volume_blocks` (280 to 65,535)
// named `name` and a digit: `name` a ProDOS name of at most 14
// characters. std::nullopt with `error` set ("BLOCKS must be 280 to
// 65535", ...) when not.
std::optional<MediaPlan> PlanMedia(const MediaLayout& layout, uint32_t volume_blocks,
                                   const std::string& name, std::string& error);

// Hands every block of the image that is not all zero bytes to `write`, in
// ascending order; the caller makes the image image_blocks * 512 bytes
// long (sparse where it can: most of it is zero).
void WriteMedia(const MediaPlan& plan, const DateTime& created,
                const std::function<void(uint32_t, const BlockBuffer&)>& write);

}  // namespace prodos
