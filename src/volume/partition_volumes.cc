#include "volume/partition_volumes.h"

#include <utility>

namespace prodos {
namespace {

bool IsProdosType(const std::string& type) {
  std::string lower = type;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return lower == "apple_prodos";
}

std::string ContentsText(const Partition& partition) {
  switch (partition.contents) {
    case PartitionContents::kHfs:
      return partition.type.empty() ? "HFS volume" : "";
    case PartitionContents::kUnknown:
      return partition.type.empty() ? "no volume recognised" : "";
    case PartitionContents::kDos33:
    case PartitionContents::kProdos:
    case PartitionContents::kMap:
      break;
  }
  return "";
}

}  // namespace

bool MayHoldProdos(const Partition& partition) {
  const bool contents = partition.contents == PartitionContents::kProdos ||
                        partition.contents == PartitionContents::kUnknown;
  return contents && (partition.type.empty() || IsProdosType(partition.type));
}

ImageInfo InfoOfPartition(const PartitionMap& map, const Partition& partition,
                          const ImageInfo& info) {
  ImageInfo place = info;
  place.partition = {partition.number,          partition.first,
                     partition.blocks,          partition.place_read_only,
                     DescribePlace(map, partition), partition.problems};
  if (partition.read_only && place.read_only_reason.empty())
    place.read_only_reason = kPartitionProblem;
  return place;
}

std::vector<PartitionVolume> MountPartitions(const ImageShare& share,
                                             const PartitionMap& map,
                                             const ImageInfo& info, int only) {
  std::vector<PartitionVolume> mounted;
  for (const Partition& partition : map.partitions) {
    if (!partition.opens || (only != 0 && partition.number != only)) continue;
    auto range = share.Range(partition.first, partition.blocks, partition.read_only);
    if (!range) continue;
    Mounted volume = MountVolume(std::move(range), InfoOfPartition(map, partition, info));
    mounted.push_back({partition.number, std::move(volume.volume), volume.foreign});
  }
  return mounted;
}

std::vector<PartitionVolume> MountPartitions(const std::shared_ptr<BlockDevice>& image,
                                             const PartitionMap& map,
                                             const ImageInfo& info, int only) {
  return MountPartitions(ImageShare(image), map, info, only);
}

OpenedMedia OpenMedia(HostSystem& host, const std::string& path, bool read_only,
                      int only) {
  OpenedDevice image = OpenImageDevice(host, path, read_only);
  OpenedMedia media;
  media.result = image.result;
  media.foreign = image.foreign;
  media.what = image.what;
  if (image.result != OpenResult::kOpened) return media;
  media.device = image.device;
  media.info = image.info;
  media.only = only;
  // A map first: a CFFA card's first slot is a volume at block 2 too.
  media.map = ReadPartitionMap(*media.device);
  if (media.map.layout != PartitionLayout::kNone) {
    media.share.emplace(media.device);
    media.volumes = MountPartitions(*media.share, media.map, media.info, only);
    return media;
  }
  Mounted mounted = MountVolume(media.device, std::move(image.info));
  if (!mounted.volume) {
    // The device stays, for another file system to look at (a DOS disk's);
    // the tracks said what they are (a 13-sector disk) where they did.
    media.result = OpenResult::kNotProdos;
    media.foreign =
        image.what.starts_with("DOS 3.2") ? ForeignDisk::kDos32 : mounted.foreign;
    return media;
  }
  media.volumes.push_back({0, std::move(mounted.volume), ForeignDisk::kNone});
  return media;
}

std::optional<std::string> DescribeUnopened(const Partition& partition) {
  if (partition.opens || partition.contents == PartitionContents::kMap)
    return std::nullopt;
  const bool dos = partition.contents == PartitionContents::kDos33;
  // The map's lines name these already: no blocks, or past the image; a
  // type that says ProDOS over something else.
  if (partition.blocks == 0) return std::nullopt;
  if (!dos && IsProdosType(partition.type)) return std::nullopt;
  std::string line = "partition " + std::to_string(partition.number) + ": ";
  if (!partition.type.empty()) line += partition.type + " ";
  if (!partition.name.empty()) line += "\"" + partition.name + "\", ";
  if (dos) {
    // Named with its place, where a DOS volume will open.
    line += "DOS 3.3 disk, blocks " + std::to_string(partition.first) + "-" +
            std::to_string(partition.first + partition.blocks - 1);
  } else {
    line += std::to_string(partition.count) + " blocks";
    const std::string contents = ContentsText(partition);
    if (!contents.empty()) line += ", " + contents;
  }
  return line + ": not opened";
}

}  // namespace prodos
