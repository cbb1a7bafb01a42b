#include "write/partitioned_media.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "formats/byte_fields.h"
#include "write/format_volume.h"

namespace prodos {
namespace {

// pmPartStatus as Mac OS sets it: the map valid and allocated; a volume
// valid, allocated, readable, writable and mounted at startup.
constexpr uint32_t kApmMapStatus = 0x00000003;
constexpr uint32_t kApmVolumeStatus = 0x40000033;
constexpr uint32_t kMicroDriveHeads = 16;
constexpr uint32_t kMicroDriveSectors = 32;

void PutText(uint8_t* field, const std::string& text, std::size_t size) {
  std::memcpy(field, text.data(), std::min(text.size(), size));
}

BlockBuffer ApmEntry(uint32_t entries, uint32_t first, uint32_t count,
                     const std::string& name, const std::string& type, uint32_t status) {
  BlockBuffer block{};
  PutBe16(block.data(), 0x504D);  // "PM"
  PutBe32(block.data() + 4, entries);
  PutBe32(block.data() + 8, first);
  PutBe32(block.data() + 12, count);
  PutText(block.data() + 16, name, 32);
  PutText(block.data() + 48, type, 32);
  PutBe32(block.data() + 0x54, count);  // the data area: the whole partition
  PutBe32(block.data() + 0x58, status);
  return block;
}

// Block 0 and the map entries of an APM disk.
void WriteApmMap(const MediaPlan& plan,
                 const std::function<void(uint32_t, const BlockBuffer&)>& write) {
  BlockBuffer block{};
  PutBe16(block.data(), 0x4552);  // "ER", no drivers
  PutBe16(block.data() + 2, 512);
  PutBe32(block.data() + 4, static_cast<uint32_t>(plan.image_blocks));
  write(0, block);
  const auto entries = static_cast<uint32_t>(plan.partitions.size() + 1);
  write(1, ApmEntry(entries, 1, kApmMapBlocks, "Apple", "Apple_partition_map",
                    kApmMapStatus));
  uint32_t at = 2;
  for (const MediaPartition& partition : plan.partitions) {
    write(at++, ApmEntry(entries, partition.first, partition.count, partition.name,
                         "Apple_PRODOS", kApmVolumeStatus));
  }
}

// Block 0 of a MicroDrive card: every partition in the first set.
void WriteMicroDriveMap(const MediaPlan& plan,
                        const std::function<void(uint32_t, const BlockBuffer&)>& write) {
  BlockBuffer block{};
  PutLe16(block.data(), 0xCCCA);
  // A geometry that never claims more than the image holds.
  const uint64_t cylinders =
      std::max<uint64_t>(1, plan.image_blocks / (kMicroDriveHeads * kMicroDriveSectors));
  PutLe16(block.data() + 2, static_cast<uint16_t>(std::min<uint64_t>(cylinders, 0xFFFF)));
  PutLe16(block.data() + 6, kMicroDriveHeads);
  PutLe16(block.data() + 8, kMicroDriveSectors);
  block[0x0C] = static_cast<uint8_t>(plan.partitions.size());
  for (std::size_t i = 0; i < plan.partitions.size(); ++i) {
    PutLe32(block.data() + 0x20 + 4 * i, plan.partitions[i].first);
    PutLe32(block.data() + 0x40 + 4 * i, plan.partitions[i].count);
  }
  write(0, block);
}

bool ParseCount(const std::string& text, int& count) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + kMaxMediaPartitions)
    return false;
  count = text[0] - '0';
  return true;
}

}  // namespace

std::optional<MediaLayout> ParseMediaLayout(const std::string& text) {
  std::string lower;
  for (char c : text)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto colon = lower.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string kind = lower.substr(0, colon);
  MediaLayout layout;
  if (!ParseCount(lower.substr(colon + 1), layout.partitions)) return std::nullopt;
  if (kind == "apm") {
    layout.kind = MediaKind::kApm;
  } else if (kind == "microdrive") {
    layout.kind = MediaKind::kMicroDrive;
  } else if (kind == "cffa" && (layout.partitions == 4 || layout.partitions == 8)) {
    layout.kind = MediaKind::kCffa;
  } else {
    return std::nullopt;
  }
  return layout;
}

std::optional<MediaPlan> PlanMedia(const MediaLayout& layout, uint32_t volume_blocks,
                                   const std::string& name, std::string& error) {
  if (volume_blocks < kMinVolumeBlocks || volume_blocks > kMaxVolumeBlocks) {
    error = "BLOCKS must be " + std::to_string(kMinVolumeBlocks) + " to " +
            std::to_string(kMaxVolumeBlocks);
    return std::nullopt;
  }
  if (layout.partitions < 1 || layout.partitions > kMaxMediaPartitions ||
      (layout.kind == MediaKind::kCffa && layout.partitions != 4 &&
       layout.partitions != 8)) {
    error = "no such layout";
    return std::nullopt;
  }
  // The volumes are NAME1 to NAMEn: room for the digit.
  if (!IsValidProdosName(name + "1")) {
    error = "NAME must be a letter, then letters, digits and dots; at most 14";
    return std::nullopt;
  }
  MediaPlan plan;
  plan.layout = layout;
  const bool cffa = layout.kind == MediaKind::kCffa;
  const uint32_t size = cffa ? kCffaSlotBlocks : volume_blocks;
  uint32_t at = layout.kind == MediaKind::kApm          ? 1 + kApmMapBlocks
                : layout.kind == MediaKind::kMicroDrive ? kMicroDriveFirstBlock
                                                        : 0;
  for (int i = 1; i <= layout.partitions; ++i, at += size) {
    plan.partitions.push_back(
        {at, size, static_cast<uint16_t>(volume_blocks), name + std::to_string(i)});
  }
  plan.image_blocks = at;
  return plan;
}

void WriteMedia(const MediaPlan& plan, const DateTime& created,
                const std::function<void(uint32_t, const BlockBuffer&)>& write) {
  if (plan.layout.kind == MediaKind::kApm) WriteApmMap(plan, write);
  if (plan.layout.kind == MediaKind::kMicroDrive) WriteMicroDriveMap(plan, write);
  for (const MediaPartition& partition : plan.partitions) {
    FormatBlankVolume(partition.volume_blocks, partition.name, created,
                      [&](uint16_t block, const BlockBuffer& data) {
                        write(partition.first + block, data);
                      });
  }
}

}  // namespace prodos
