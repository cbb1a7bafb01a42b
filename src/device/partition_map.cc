#include "device/partition_map.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "formats/byte_fields.h"

namespace prodos {
namespace {

using Block = std::array<uint8_t, 512>;

// CFFA: 32 MB slots (a 65,535-block volume and a block of padding); with
// the GS/OS driver in 4-partition mode, partitions 5 and 6 of up to 1 GB.
constexpr uint32_t kCffaSlot = 65536;
constexpr uint32_t kCffaLarge = 2 * 1024 * 1024;
constexpr int kCffaSlots = 8;
// APM entries read at most: Mac OS gives the map 63 blocks.
constexpr uint32_t kMaxApmEntries = 256;
constexpr uint32_t kMicroDriveFirstStart = 256;
constexpr int kMicroDriveSet = 8;
constexpr int kFocusDriveMax = 30;
constexpr char kFocusDriveSignature[] = "Parsons Engin.";
// Track 17 sector 0 is the first half of block 136, in either order.
constexpr uint32_t kVtocBlock = 136;

bool ReadBlock(BlockDevice& image, uint32_t block, Block& out) {
  return block < image.block_count() && image.Read(block, 1, out.data());
}

// A fixed-size text field: its bytes up to the first NUL.
std::string FieldText(const uint8_t* field, std::size_t size) {
  const auto* end = std::find(field, field + size, uint8_t{0});
  return std::string(field, end);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         SameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The entries that describe the disk's own housekeeping, not a volume.
bool IsApmHousekeeping(const std::string& type) {
  for (const char* kind : {"Apple_partition_map", "Apple_Free", "Apple_Void",
                           "Apple_Scratch", "Apple_Patches"}) {
    if (SameIgnoringCase(type, kind)) return true;
  }
  return StartsIgnoringCase(type, "Apple_Driver") ||
         StartsIgnoringCase(type, "Apple_FWDriver");
}

std::string Range(uint32_t first, uint64_t count) {
  return "blocks " + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

std::string Numbered(const Partition& partition) {
  return "partition " + std::to_string(partition.number);
}

bool IsDos33(BlockDevice& image, const Partition& partition) {
  Block block;
  if (partition.blocks <= kVtocBlock ||
      !ReadBlock(image, partition.first + kVtocBlock, block))
    return false;
  // Catalog track, DOS release, 122 track/sector pairs a list, tracks a
  // disk, 16 sectors a track, 256 bytes a sector; the disk inside the
  // partition.
  const unsigned tracks = block[0x34];
  return block[1] >= 1 && block[1] < 35 && block[3] >= 1 && block[3] <= 3 &&
         block[0x27] == 122 && tracks >= 35 && tracks <= 50 && block[0x35] == 16 &&
         block[0x36] == 0 && block[0x37] == 1 && tracks * 8 <= partition.blocks;
}

// What the partition's first blocks hold.
void Probe(BlockDevice& image, Partition& partition) {
  if (partition.contents != PartitionContents::kUnknown || partition.blocks == 0) return;
  if (auto total = ProdosVolumeAt(image, partition.first, partition.blocks)) {
    partition.contents = PartitionContents::kProdos;
    partition.volume_blocks = *total;
    return;
  }
  Block block;
  if (partition.blocks > 2 && ReadBlock(image, partition.first + 2, block) &&
      ((block[0] == 'B' && block[1] == 'D') || (block[0] == 0xD2 && block[1] == 0xD7))) {
    partition.contents = PartitionContents::kHfs;
  } else if (IsDos33(image, partition)) {
    partition.contents = PartitionContents::kDos33;
  }
}

// The checks every layout shares: where each partition lies against the
// image, the map and the others; what it holds; what may be opened.
class MapCheck {
 public:
  MapCheck(BlockDevice& image, PartitionMap& map, uint32_t map_blocks, bool in_doubt)
      : image_(image), map_(map), map_blocks_(map_blocks), in_doubt_(in_doubt) {}
  // An APM partition opens as ProDOS only when its type says it is.
  MapCheck& ByType() {
    by_type_ = true;
    return *this;
  }
  void Run() {
    for (Partition& partition : map_.partitions) Place(partition);
    CheckOverlaps();
    for (Partition& partition : map_.partitions) Decide(partition);
  }

 private:
  void Place(Partition& partition);
  void CheckOverlaps();
  void Decide(Partition& partition);
  void Problem(Partition& partition, const std::string& what) {
    Line(partition, Numbered(partition) + ": " + what);
  }
  void Line(Partition& partition, const std::string& line) {
    map_.problems.push_back(line);
    partition.problems.push_back(line);
  }

  BlockDevice& image_;
  PartitionMap& map_;
  uint32_t map_blocks_;  // blocks 0 to map_blocks_ - 1 hold the map
  bool in_doubt_;        // the map itself is not sound: nothing is written
  bool by_type_ = false;
};

void MapCheck::Place(Partition& partition) {
  const uint32_t image_blocks = image_.block_count();
  const std::string size = " (" + std::to_string(image_blocks) + " blocks)";
  if (partition.count == 0) {
    if (partition.contents != PartitionContents::kMap)
      Problem(partition, "0 blocks: not opened");
    return;
  }
  if (partition.first >= image_blocks) {
    Problem(partition, "starts at block " + std::to_string(partition.first) +
                           ", past the end of the image" + size + ": not opened");
    return;
  }
  partition.blocks = std::min<uint64_t>(partition.count, image_blocks - partition.first);
  if (partition.blocks < partition.count) {
    Problem(partition, Range(partition.first, partition.count) +
                           " run past the end of the image" + size + ": read-only");
    partition.read_only = partition.place_read_only = true;
  }
  const bool own_entry = partition.contents == PartitionContents::kMap;
  if (!own_entry && partition.first < map_blocks_) {
    Problem(partition,
            "covers the partition map (" + Range(0, map_blocks_) + "): read-only");
    partition.read_only = partition.place_read_only = true;
  }
  Probe(image_, partition);
}

void MapCheck::CheckOverlaps() {
  auto& parts = map_.partitions;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].blocks == 0) continue;
    const uint64_t end_i = uint64_t{parts[i].first} + parts[i].blocks;
    // One line for each partition: the first earlier one it overlaps.
    for (std::size_t j = 0; j < i; ++j) {
      const uint64_t end_j = uint64_t{parts[j].first} + parts[j].blocks;
      if (parts[j].blocks == 0 || parts[i].first >= end_j || parts[j].first >= end_i)
        continue;
      const uint32_t from = std::max(parts[i].first, parts[j].first);
      const uint64_t to = std::min(end_i, end_j);
      const std::string line = "partitions " + std::to_string(parts[j].number) + " and " +
                               std::to_string(parts[i].number) + " overlap (" +
                               Range(from, to - from) + "): read-only";
      Line(parts[i], line);
      parts[j].problems.push_back(line);
      parts[i].read_only = parts[j].read_only = true;
      parts[i].place_read_only = parts[j].place_read_only = true;
      break;
    }
  }
}

void MapCheck::Decide(Partition& partition) {
  partition.opens = partition.contents == PartitionContents::kProdos;
  if (by_type_) {
    const bool typed = SameIgnoringCase(partition.type, "Apple_PRODOS");
    if (typed && !partition.opens && partition.blocks > 0)
      Problem(partition, "typed Apple_PRODOS, but holds no ProDOS volume: not opened");
    partition.opens = partition.opens && typed;
  }
  if (!partition.opens) return;
  if (in_doubt_) partition.read_only = partition.place_read_only = true;
  if (auto note = VolumeOverrunNote(partition.number, partition.volume_blocks,
                                    partition.blocks)) {
    Line(partition, *note);
    partition.read_only = true;
  }
}

std::optional<PartitionMap> ReadApm(BlockDevice& image) {
  Block block;
  if (!ReadBlock(image, 0, block) || GetBe16(block.data()) != 0x4552) return std::nullopt;
  if (!ReadBlock(image, 1, block) || GetBe16(block.data()) != 0x504D) return std::nullopt;
  PartitionMap map;
  map.layout = PartitionLayout::kApm;
  bool doubt = false;
  const uint32_t claimed = GetBe32(block.data() + 4);
  const auto limit = static_cast<uint32_t>(std::min<uint64_t>(
      {std::max<uint32_t>(claimed, 1), image.block_count() - 1, kMaxApmEntries}));
  if (claimed != limit) {
    map.problems.push_back("the map claims " + std::to_string(claimed) + " entries, " +
                           std::to_string(limit) + " read: read-only");
    doubt = true;
  }
  uint32_t entries = 0;
  for (uint32_t at = 1; at <= limit; ++at) {
    if (!ReadBlock(image, at, block) || GetBe16(block.data()) != 0x504D) {
      map.problems.push_back("map entry " + std::to_string(at) + " (block " +
                             std::to_string(at) +
                             ") is no map entry: the map ends before it, read-only");
      doubt = true;
      break;
    }
    if (GetBe32(block.data() + 4) != claimed && !doubt) {
      map.problems.push_back("map entry " + std::to_string(at) + " gives " +
                             std::to_string(GetBe32(block.data() + 4)) +
                             " entries, entry 1 " + std::to_string(claimed) +
                             ": read-only");
      doubt = true;
    }
    Partition partition;
    partition.number = static_cast<int>(at);
    partition.first = GetBe32(block.data() + 8);
    partition.count = GetBe32(block.data() + 12);
    partition.name = FieldText(block.data() + 16, 32);
    partition.type = FieldText(block.data() + 48, 32);
    partition.status = GetBe32(block.data() + 0x58);
    if (IsApmHousekeeping(partition.type)) partition.contents = PartitionContents::kMap;
    map.partitions.push_back(std::move(partition));
    entries = at;
  }
  MapCheck(image, map, entries + 1, doubt).ByType().Run();
  return map;
}

// `slots` partitions of `size` blocks from `start`, the last one short
// where the image ends; numbered on from `number`.
std::vector<Partition> CffaSlots(BlockDevice& image, uint32_t start, uint32_t size,
                                 int slots, int number) {
  std::vector<Partition> found;
  const uint32_t image_blocks = image.block_count();
  for (int i = 0; i < slots && start < image_blocks; ++i, start += size) {
    Partition partition;
    partition.number = number + i;
    partition.first = start;
    partition.count = partition.blocks = std::min(size, image_blocks - start);
    Probe(image, partition);
    found.push_back(std::move(partition));
    if (image_blocks - start <= size) break;
  }
  return found;
}

int VolumesIn(const std::vector<Partition>& partitions) {
  return static_cast<int>(
      std::count_if(partitions.begin(), partitions.end(), [](const auto& p) {
        return p.contents == PartitionContents::kProdos ||
               p.contents == PartitionContents::kHfs;
      }));
}

std::optional<PartitionMap> ReadCffa(BlockDevice& image) {
  if (image.block_count() <= kCffaSlot) return std::nullopt;
  PartitionMap map;
  map.layout = PartitionLayout::kCffa;
  map.partitions = CffaSlots(image, 0, kCffaSlot, 4, 1);
  if (VolumesIn(map.partitions) == 0) return std::nullopt;
  const uint32_t rest = 4 * kCffaSlot;
  if (rest < image.block_count()) {
    // Past the fourth slot: four more slots, or the GS/OS driver's two
    // large partitions. The reading that finds more volumes wins; on a tie
    // the large one only when it holds HFS, the one file system that needs
    // it (a ProDOS volume fits a slot, and a slot bounds it tighter).
    std::vector<Partition> eight = CffaSlots(image, rest, kCffaSlot, kCffaSlots - 4, 5);
    std::vector<Partition> four = CffaSlots(image, rest, kCffaLarge, 2, 5);
    const int in_eight = VolumesIn(eight), in_four = VolumesIn(four);
    const bool hfs = std::any_of(four.begin(), four.end(), [](const auto& p) {
      return p.contents == PartitionContents::kHfs;
    });
    map.cffa_large = in_four > in_eight || (in_four == in_eight && hfs);
    auto& more = map.cffa_large ? four : eight;
    map.partitions.insert(map.partitions.end(), more.begin(), more.end());
  }
  MapCheck(image, map, 0, false).Run();
  return map;
}

std::optional<PartitionMap> ReadMicroDrive(BlockDevice& image) {
  Block block;
  if (!ReadBlock(image, 0, block) || GetLe16(block.data()) != 0xCCCA ||
      GetLe32(block.data() + 0x20) != kMicroDriveFirstStart)
    return std::nullopt;
  PartitionMap map;
  map.layout = PartitionLayout::kMicroDrive;
  bool doubt = false;
  const std::size_t sets[2][3] = {{0x0C, 0x20, 0x40}, {0x0D, 0x80, 0xA0}};
  for (const auto& set : sets) {
    int count = block[set[0]];
    if (count > kMicroDriveSet) {
      map.problems.push_back("the map gives " + std::to_string(count) +
                             " partitions in a set of at most 8: 8 read, read-only");
      count = kMicroDriveSet;
      doubt = true;
    }
    for (int i = 0; i < count; ++i) {
      Partition partition;
      partition.number = static_cast<int>(map.partitions.size()) + 1;
      partition.first = GetLe32(block.data() + set[1] + 4 * i);
      // The high byte switches drives in a two-drive configuration.
      partition.count = GetLe32(block.data() + set[2] + 4 * i) & 0x00FFFFFF;
      map.partitions.push_back(std::move(partition));
    }
  }
  if (map.partitions.empty()) map.problems.push_back("the map lists no partitions");
  MapCheck(image, map, 1, doubt).Run();
  return map;
}

std::optional<PartitionMap> ReadFocusDrive(BlockDevice& image) {
  Block block;
  const std::size_t signature = std::strlen(kFocusDriveSignature);
  if (!ReadBlock(image, 0, block) ||
      std::memcmp(block.data(), kFocusDriveSignature, signature) != 0)
    return std::nullopt;
  PartitionMap map;
  map.layout = PartitionLayout::kFocusDrive;
  bool doubt = false;
  int count = block[0x0F];
  if (count > kFocusDriveMax) {
    map.problems.push_back("the map gives " + std::to_string(count) +
                           " partitions, at most 30: 30 read, read-only");
    count = kFocusDriveMax;
    doubt = true;
  }
  if (count == 0) map.problems.push_back("the map lists no partitions");
  // Names in blocks 1 and 2, 32 bytes each; the first 32 bytes hold other
  // things, partition 1's name follows them.
  std::array<uint8_t, 1024> names{};
  if (count > 0 && (image.block_count() < 3 || !image.Read(1, 2, names.data()))) {
    map.problems.push_back("the names in blocks 1 and 2 can't be read");
    names.fill(0);
  }
  for (int i = 0; i < count; ++i) {
    Partition partition;
    partition.number = i + 1;
    partition.first = GetLe32(block.data() + 0x20 + 16 * i);
    partition.count = GetLe32(block.data() + 0x24 + 16 * i);
    partition.name = FieldText(names.data() + 32 * (i + 1), 32);
    map.partitions.push_back(std::move(partition));
  }
  MapCheck(image, map, 3, doubt).Run();
  return map;
}

}  // namespace

const Partition* PartitionMap::Number(int number) const {
  for (const Partition& partition : partitions) {
    if (partition.number == number) return &partition;
  }
  return nullptr;
}

PartitionMap ReadPartitionMap(BlockDevice& image) {
  // The maps by their signatures first; CFFA, which has none, by probing.
  for (auto* reader : {ReadApm, ReadMicroDrive, ReadFocusDrive, ReadCffa}) {
    if (std::optional<PartitionMap> map = reader(image)) return std::move(*map);
  }
  return PartitionMap{};
}

std::string LayoutName(PartitionLayout layout) {
  switch (layout) {
    case PartitionLayout::kApm:
      return "Apple Partition Map";
    case PartitionLayout::kCffa:
      return "CFFA";
    case PartitionLayout::kMicroDrive:
      return "MicroDrive";
    case PartitionLayout::kFocusDrive:
      return "FocusDrive";
    case PartitionLayout::kNone:
      break;
  }
  return "no partitions";
}

std::string DescribePlace(const PartitionMap& map, const Partition& partition) {
  return LayoutName(map.layout) + " partition " + std::to_string(partition.number) +
         " of " + std::to_string(map.partitions.size()) + ", " +
         (partition.blocks == 0 ? "no blocks" : Range(partition.first, partition.blocks));
}

std::optional<uint16_t> ProdosVolumeAt(BlockDevice& image, uint32_t first,
                                       uint32_t count) {
  Block block;
  if (count <= 2 || uint64_t{first} + 2 >= image.block_count() ||
      !ReadBlock(image, first + 2, block))
    return std::nullopt;
  // No previous block, storage type $F, a name, a size.
  const uint8_t* header = block.data() + 4;
  const uint16_t total = GetLe16(header + 0x25);
  if (GetLe16(block.data()) != 0 || (header[0] >> 4) != 0xF || (header[0] & 0x0F) == 0 ||
      total == 0)
    return std::nullopt;
  return total;
}

std::optional<std::string> VolumeOverrunNote(int number, uint32_t volume_blocks,
                                             uint32_t partition_blocks) {
  if (volume_blocks <= partition_blocks) return std::nullopt;
  return "partition " + std::to_string(number) + ": its volume claims " +
         std::to_string(volume_blocks) + " blocks, the partition holds " +
         std::to_string(partition_blocks) + ": read-only";
}

}  // namespace prodos
