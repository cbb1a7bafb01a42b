// The ProDOS volumes of a partitioned image, each mounted on a block range
// of the image's device (device/range_device.h): nothing a volume's writer
// does can reach past its partition. A partition the map marks read-only
// (a volume larger than its partition, overlaps, a map in doubt) mounts on
// a read-only range, its reasons among the volume's notes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/block_device.h"
#include "device/partition_map.h"
#include "device/range_device.h"
#include "host/host_system.h"
#include "volume/volume.h"

namespace prodos {

struct PartitionVolume {
  int number = 0;  // the partition's (0: the volume is the whole image)
  // nullptr when block 2 held no volume header after all (`foreign` says
  // what it holds).
  std::unique_ptr<Volume> volume;
  ForeignDisk foreign = ForeignDisk::kNone;
};

// The image's `info` for a volume on `partition`: its place and problems,
// and why it is read-only when the partition may not be written.
ImageInfo InfoOfPartition(const PartitionMap& map, const Partition& partition,
                          const ImageInfo& info);

// Mounts every partition of `map` that opens, or only partition `only`
// (none when it does not open), each on a range of `share`. Each volume's
// ImageInfo is `info` with its partition's place and problems; a partition
// that may not be written says why in its read-only reason when the image
// itself could be.
std::vector<PartitionVolume> MountPartitions(const ImageShare& share,
                                             const PartitionMap& map,
                                             const ImageInfo& info, int only = 0);
std::vector<PartitionVolume> MountPartitions(const std::shared_ptr<BlockDevice>& image,
                                             const PartitionMap& map,
                                             const ImageInfo& info, int only = 0);

// Whether a ProDOS volume may be put into the partition: it holds one, or
// nothing recognised, and its map type (if it has one) says ProDOS. Not
// over another system's volume, the map, a driver or free space.
bool MayHoldProdos(const Partition& partition);

// The read-only reason of a volume whose partition may not be written.
inline constexpr const char* kPartitionProblem = "its partition has a problem (below)";

// An image opened whole: the volume it is, or the volumes of its
// partitions.
struct OpenedMedia {
  OpenResult result = OpenResult::kOpened;
  ForeignDisk foreign = ForeignDisk::kNone;  // kNotProdos: what the image holds
  std::string what;
  // The image's, when kOpened; kNotProdos of an image that opened: its
  // device still, for another file system to look at.
  std::shared_ptr<BlockDevice> device;
  // The partitions' ranges all come from this one share of the image, so
  // that another program's write is told to each of them.
  std::optional<ImageShare> share;
  // PartitionLayout::kNone: the image is one volume, `volumes` holds it.
  PartitionMap map;
  // Partitioned: those that opened (none, perhaps), in map order.
  std::vector<PartitionVolume> volumes;
  // The partition asked for alone (open -p N); 0 for all of them.
  int only = 0;
  // The image's own: its container, the notes said once for all volumes.
  ImageInfo info;
};

// Opens the image at `path` (expanded) as OpenImageDevice does, then reads
// its partition map, if any: every ProDOS partition mounted (or only
// partition `only`), else the one volume of the image. kNotProdos for an
// image of no map and no volume.
OpenedMedia OpenMedia(HostSystem& host, const std::string& path, bool read_only,
                      int only = 0);

// The line for a partition that does not open, or std::nullopt where the
// map's own lines say it already (no blocks, past the image, a type that
// lies): `partition 2: Apple_HFS "HFS_Part", 1600 blocks: not opened`. The
// partition's name comes from the image: the caller shows it safely.
std::optional<std::string> DescribeUnopened(const Partition& partition);

}  // namespace prodos
