// Puts a ProDOS volume from another image into a partition: its blocks
// over the partition's first ones, the rest of the partition zeroed.
// Written through the partition's range device, nothing outside the
// partition can change. Inside it the volume directory header is taken
// away first and put back last, so that a stop at any write leaves either
// the whole new volume or a partition that holds no volume at all (and the
// restore is simply made again), never the old header over a mix of old
// and new blocks.
#pragma once

#include <cstdint>
#include <string>

#include "device/block_device.h"

namespace prodos {

enum class RestoreStatus {
  kDone,
  kNoVolume,     // the source's block 2 holds no volume directory header
  kSourceShort,  // the source holds fewer blocks than its volume claims
  kTooLarge,     // the volume has more blocks than the partition
  kReadOnly,     // the partition cannot be written
  kUnreadable,   // a block of the source could not be read (`block`)
  kUnwritable,   // a write to the partition failed (`block`, of the partition)
};

struct RestorePlan {
  RestoreStatus status = RestoreStatus::kDone;
  std::string volume_name;     // the header's bytes, for the question asked first
  uint32_t volume_blocks = 0;  // its total_blocks
  uint32_t partition_blocks = 0;
  uint32_t block = 0;
  uint32_t written = 0;  // blocks written to the partition
};

// What a restore of `source`'s volume over `partition` would do, without
// writing: kDone when it can be made.
RestorePlan PlanRestore(BlockDevice& source, BlockDevice& partition);

// Makes it: the whole source volume is read before the first write. Only
// blocks that differ are written (a sparse image stays sparse where the
// volume is empty). A stop (an exception from the device) passes through.
RestorePlan RestoreVolume(BlockDevice& source, BlockDevice& partition);

}  // namespace prodos
