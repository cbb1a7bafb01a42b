#include "device/partition_restore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "device/partition_map.h"

namespace prodos {
namespace {

constexpr std::size_t kBlockBytes = 512;
constexpr uint32_t kHeaderBlock = 2;
// Blocks compared and written at a time.
constexpr uint32_t kChunk = 256;

bool IsZero(const uint8_t* data, std::size_t bytes) {
  return std::all_of(data, data + bytes, [](uint8_t b) { return b == 0; });
}

// Writes `count` blocks of `wanted` from `first` of the partition where
// they differ from what it holds now, skipping block 2; runs of differing
// blocks go out in one write each. False with `failed` set when a write
// fails; a block that can't be read is written.
bool WriteChanged(BlockDevice& partition, uint32_t first, uint32_t count,
                  const uint8_t* wanted, RestorePlan& plan) {
  std::vector<uint8_t> now(std::size_t{count} * kBlockBytes);
  const bool known = partition.Read(first, count, now.data());
  auto differs = [&](uint32_t i) {
    if (first + i == kHeaderBlock) return false;
    const std::size_t at = std::size_t{i} * kBlockBytes;
    return !known || std::memcmp(now.data() + at, wanted + at, kBlockBytes) != 0;
  };
  for (uint32_t i = 0; i < count;) {
    if (!differs(i)) {
      ++i;
      continue;
    }
    uint32_t end = i + 1;
    while (end < count && differs(end)) ++end;
    if (!partition.Write(first + i, end - i, wanted + std::size_t{i} * kBlockBytes)) {
      plan.status = RestoreStatus::kUnwritable;
      plan.block = first + i;
      return false;
    }
    plan.written += end - i;
    i = end;
  }
  return true;
}

bool WriteBlock(BlockDevice& partition, uint32_t block, const uint8_t* data,
                RestorePlan& plan) {
  if (partition.Write(block, 1, data)) {
    ++plan.written;
    return true;
  }
  plan.status = RestoreStatus::kUnwritable;
  plan.block = block;
  return false;
}

}  // namespace

RestorePlan PlanRestore(BlockDevice& source, BlockDevice& partition) {
  RestorePlan plan;
  plan.partition_blocks = partition.block_count();
  const std::optional<uint16_t> total = ProdosVolumeAt(source, 0, source.block_count());
  if (!total) {
    plan.status = RestoreStatus::kNoVolume;
    return plan;
  }
  plan.volume_blocks = *total;
  if (plan.volume_blocks <= kHeaderBlock) {
    plan.status = RestoreStatus::kNoVolume;  // no room even for its header
    return plan;
  }
  std::array<uint8_t, kBlockBytes> header{};
  if (source.Read(kHeaderBlock, 1, header.data())) {
    const std::size_t length = header[4] & 0x0F;
    plan.volume_name.assign(header.begin() + 5, header.begin() + 5 + length);
  }
  if (plan.volume_blocks > source.block_count()) {
    plan.status = RestoreStatus::kSourceShort;
  } else if (plan.volume_blocks > plan.partition_blocks) {
    plan.status = RestoreStatus::kTooLarge;
  } else if (partition.read_only()) {
    plan.status = RestoreStatus::kReadOnly;
  }
  return plan;
}

RestorePlan RestoreVolume(BlockDevice& source, BlockDevice& partition) {
  RestorePlan plan = PlanRestore(source, partition);
  if (plan.status != RestoreStatus::kDone) return plan;
  const uint32_t total = plan.volume_blocks;
  std::vector<uint8_t> volume(std::size_t{total} * kBlockBytes);
  for (uint32_t at = 0; at < total; at += kChunk) {
    const uint32_t count = std::min(kChunk, total - at);
    if (!source.Read(at, count, volume.data() + std::size_t{at} * kBlockBytes)) {
      for (uint32_t i = at; i < at + count; ++i) {
        if (!source.Read(i, 1, volume.data() + std::size_t{i} * kBlockBytes)) {
          plan.status = RestoreStatus::kUnreadable;
          plan.block = i;
          return plan;
        }
      }
    }
  }
  // The old header goes first: from here on the partition holds no volume
  // until the new header lands, last.
  std::array<uint8_t, kBlockBytes> old{};
  const std::array<uint8_t, kBlockBytes> zero{};
  if ((!partition.Read(kHeaderBlock, 1, old.data()) || !IsZero(old.data(), old.size())) &&
      !WriteBlock(partition, kHeaderBlock, zero.data(), plan))
    return plan;
  for (uint32_t at = 0; at < total; at += kChunk) {
    const uint32_t count = std::min(kChunk, total - at);
    if (!WriteChanged(partition, at, count, volume.data() + std::size_t{at} * kBlockBytes,
                      plan))
      return plan;
  }
  const std::vector<uint8_t> zeros(std::size_t{kChunk} * kBlockBytes, 0);
  for (uint64_t at = total; at < plan.partition_blocks; at += kChunk) {
    const auto count =
        static_cast<uint32_t>(std::min<uint64_t>(kChunk, plan.partition_blocks - at));
    if (!WriteChanged(partition, static_cast<uint32_t>(at), count, zeros.data(), plan))
      return plan;
  }
  WriteBlock(partition, kHeaderBlock, volume.data() + kHeaderBlock * kBlockBytes, plan);
  return plan;
}

}  // namespace prodos
