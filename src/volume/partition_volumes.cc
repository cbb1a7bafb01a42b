#include "volume/partition_volumes.h"

#include "device/range_device.h"

namespace prodos {

std::vector<PartitionVolume> MountPartitions(const std::shared_ptr<BlockDevice>& image,
                                             const PartitionMap& map,
                                             const ImageInfo& info, int only) {
  std::vector<PartitionVolume> mounted;
  const ImageShare share(image);
  for (const Partition& partition : map.partitions) {
    if (!partition.opens || (only != 0 && partition.number != only)) continue;
    auto range = share.Range(partition.first, partition.blocks, partition.read_only);
    if (!range) continue;
    ImageInfo place = info;
    place.container = DescribePlace(map, partition);
    place.notes.insert(place.notes.end(), partition.problems.begin(),
                       partition.problems.end());
    Mounted volume = MountVolume(std::move(range), std::move(place));
    mounted.push_back({partition.number, std::move(volume.volume), volume.foreign});
  }
  return mounted;
}

}  // namespace prodos
