// The ProDOS volumes of a partitioned image, each mounted on a block range
// of the image's device (device/range_device.h): nothing a volume's writer
// does can reach past its partition. A partition the map marks read-only
// (a volume larger than its partition, overlaps, a map in doubt) mounts on
// a read-only range, its reasons among the volume's notes.
#pragma once

#include <memory>
#include <vector>

#include "device/block_device.h"
#include "device/partition_map.h"
#include "volume/volume.h"

namespace prodos {

struct PartitionVolume {
  int number = 0;  // the partition's
  // nullptr when block 2 held no volume header after all (`foreign` says
  // what it holds).
  std::unique_ptr<Volume> volume;
  ForeignDisk foreign = ForeignDisk::kNone;
};

// Mounts every partition of `map` that opens, or only partition `only`
// (none when it does not open). Each volume's ImageInfo is `info` with its
// place as the container ("MicroDrive partition 1 of 10, blocks
// 256-41215") and its partition's problems after the image's notes.
std::vector<PartitionVolume> MountPartitions(const std::shared_ptr<BlockDevice>& image,
                                             const PartitionMap& map,
                                             const ImageInfo& info, int only = 0);

}  // namespace prodos
