// Blank partitioned media for newvol --partitions and prodos-mkvol
// --partitions: the layout parsed, the image's file made of the media
// writer's blocks.
#include <algorithm>
#include <cstring>
#include <utility>

#include "formats/gzip.h"
#include "formats/image_table.h"
#include "host/words.h"
#include "shell/image_commands.h"
#include "volume/structures.h"
#include "write/format_volume.h"

namespace prodos {
namespace {

constexpr std::size_t kBlockBytes = 512;

std::string LayoutWords(const MediaLayout& layout) {
  switch (layout.kind) {
    case MediaKind::kApm:
      return "Apple Partition Map disk";
    case MediaKind::kCffa:
      return "CFFA card";
    case MediaKind::kMicroDrive:
      return "MicroDrive card";
  }
  return "";
}

// Every block of the media that is not zero, by number, ascending.
std::vector<std::pair<uint32_t, BlockBuffer>> MediaBlocks(const MediaPlan& plan,
                                                          const DateTime& when,
                                                          const uint8_t* boot) {
  std::vector<std::pair<uint32_t, BlockBuffer>> blocks;
  WriteMedia(plan, when,
             [&](uint32_t block, const BlockBuffer& data) { blocks.emplace_back(block, data); });
  if (boot != nullptr) {
    for (const MediaPartition& partition : plan.partitions) {
      for (uint32_t i = 0; i < 2; ++i) {
        BlockBuffer data{};
        std::memcpy(data.data(), boot + i * kBlockBytes, kBlockBytes);
        blocks.emplace_back(partition.first + i, data);
      }
    }
  }
  // The last write of a block is the one that stands.
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<uint32_t, BlockBuffer>> last;
  for (auto& block : blocks) {
    if (!last.empty() && last.back().first == block.first) {
      last.back() = std::move(block);
    } else {
      last.push_back(std::move(block));
    }
  }
  return last;
}

}  // namespace

std::optional<BlankMedia> ParseBlankMedia(const std::string& layout,
                                          const std::vector<std::string>& words,
                                          std::string& error) {
  const auto parsed = ParseMediaLayout(layout);
  if (!parsed) {
    error = "\"" + layout +
            "\" is not a layout: apm:N, cffa:4, cffa:8 or microdrive:N (N from 1 to " +
            std::to_string(kMaxMediaPartitions) + ")";
    return std::nullopt;
  }
  // The format as for a single volume; the size and name are the media's.
  const auto format = ParseBlankVolume({words.at(0)}, error);
  if (!format) return std::nullopt;
  uint32_t blocks = kDefaultPartitionBlocks;
  if (words.size() >= 2) {
    const std::string& typed = words[1];
    const bool digits = !typed.empty() && typed.size() <= 9 &&
                        std::all_of(typed.begin(), typed.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    blocks = digits ? static_cast<uint32_t>(std::stoul(typed)) : 0;
  }
  const std::string name = UpperText(words.size() >= 3 ? words[2] : "BLANK");
  auto plan = PlanMedia(*parsed, blocks, name, error);
  if (!plan) {
    if (words.size() >= 2 && error.starts_with("BLOCKS"))
      error += ", not \"" + words[1] + "\"";
    return std::nullopt;
  }
  return BlankMedia{format->format, std::move(*plan)};
}

std::optional<MediaFile> BlankMediaFile(const BlankMedia& media, const DateTime& when,
                                        const uint8_t* boot, std::string& error) {
  const auto blocks = MediaBlocks(media.plan, when, boot);
  MediaFile file;
  if (media.format.kind == ImageKind::kRaw && !media.format.gzip) {
    file.size = media.plan.image_blocks * kBlockBytes;
    for (const auto& [block, data] : blocks)
      file.pieces.emplace_back(uint64_t{block} * kBlockBytes,
                               std::vector<uint8_t>(data.begin(), data.end()));
    return file;
  }
  if (media.format.kind != ImageKind::kRaw && media.plan.image_blocks > kMaxVolumeBlocks) {
    error = "the format holds at most " + std::to_string(kMaxVolumeBlocks) +
            " blocks; the media has " + std::to_string(media.plan.image_blocks) +
            ": name it .hdv or .hdv.gz";
    return std::nullopt;
  }
  std::vector<uint8_t> whole(media.plan.image_blocks * kBlockBytes, 0);
  for (const auto& [block, data] : blocks)
    std::copy(data.begin(), data.end(), whole.begin() + std::size_t{block} * kBlockBytes);
  if (media.format.kind == ImageKind::kRaw) {
    // Compressed blocks: past the largest volume too, as a card's are.
    file.pieces.emplace_back(0, Gzip(whole));
    file.size = file.pieces.back().second.size();
    return file;
  }
  EncodeResult encoded = EncodeImage(media.format, whole);
  if (!encoded.ok) {
    error = encoded.error;
    return std::nullopt;
  }
  file.size = encoded.bytes.size();
  file.pieces.emplace_back(0, std::move(encoded.bytes));
  return file;
}

std::string DescribeBlankMedia(const BlankMedia& media) {
  const MediaPlan& plan = media.plan;
  const std::size_t count = plan.partitions.size();
  const MediaPartition& first = plan.partitions.front();
  std::string text = LayoutWords(plan.layout) + ", " + std::to_string(count) +
                     (count == 1 ? " partition of " : " partitions of ") +
                     std::to_string(first.count) + " blocks, " +
                     (count == 1 ? "volume /" : "volumes /") + first.name;
  if (count > 1) text += " to /" + plan.partitions.back().name;
  return text + " of " + std::to_string(first.volume_blocks) + " blocks, " +
         std::to_string(plan.image_blocks) + " blocks in all";
}

}  // namespace prodos
