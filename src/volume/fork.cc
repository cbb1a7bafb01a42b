#include "volume/fork.h"

#include <algorithm>

#include "volume/volume.h"

namespace prodos {
namespace {

constexpr uint32_t kIndexPointers = 256;
constexpr uint32_t kMasterPointers = 128;  // 128 x 256 blocks: the largest file

void WriteLastBlock(const Volume& volume, uint16_t block, std::span<const uint8_t> data,
                    std::size_t offset) {
  BlockBuffer buffer{};
  std::size_t count = std::min(kBlockSize, data.size() - std::min(offset, data.size()));
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer.begin());
  WriteBlock(volume, block, buffer);
}

}  // namespace

bool IsForkStorage(uint8_t storage) {
  return storage == kSeedling || storage == kSapling || storage == kTree;
}

ForkEntry MiniEntryAt(const BlockBuffer& key_block, std::size_t at) {
  ForkEntry entry;
  entry.fork.storage = key_block[at] & 0x0F;
  entry.fork.key = GetWord(key_block, at + 1);
  entry.blocks_used = GetWord(key_block, at + 3);
  entry.fork.eof = static_cast<uint32_t>(key_block[at + 5] | (key_block[at + 6] << 8) |
                                         (key_block[at + 7] << 16));
  return entry;
}

void StoreMiniEntry(BlockBuffer& key_block, std::size_t at, const ForkEntry& entry) {
  key_block[at] = entry.fork.storage;
  PutWord(key_block, at + 1, entry.fork.key);
  PutWord(key_block, at + 3, entry.blocks_used);
  key_block[at + 5] = entry.fork.eof & 0xFF;
  key_block[at + 6] = (entry.fork.eof >> 8) & 0xFF;
  key_block[at + 7] = (entry.fork.eof >> 16) & 0xFF;
}

ExtendedForks ReadExtendedForks(const Volume& volume, uint16_t key) {
  BlockBuffer block;
  ReadBlock(volume, key, block);
  return ExtendedForks{MiniEntryAt(block, 0), MiniEntryAt(block, 0x100)};
}

Fork DataForkOf(const Volume& volume, const DirEntry& entry) {
  if (entry.storage_type() == 0x5)
    return ReadExtendedForks(volume, entry.key_pointer()).data.fork;
  return ForkOf(entry);
}

std::vector<uint16_t> ForkDataBlocks(const Volume& volume, const Fork& fork) {
  const uint32_t data_blocks = (fork.eof + 511) / 512;
  std::vector<uint16_t> pointers;
  switch (fork.storage) {
    case kSeedling:
      pointers.push_back(fork.key);
      break;
    case kSapling: {
      BlockBuffer index;
      ReadBlock(volume, fork.key, index);
      const uint32_t count = std::min(data_blocks, kIndexPointers);
      for (uint32_t k = 0; k < count; ++k) pointers.push_back(IndexPointer(index, k));
      break;
    }
    case kTree: {
      BlockBuffer master, index;
      ReadBlock(volume, fork.key, master);
      const uint32_t count = std::min(data_blocks, kMasterPointers * kIndexPointers);
      for (uint32_t first = 0; first < count; first += kIndexPointers) {
        const uint32_t in_index = std::min(kIndexPointers, count - first);
        const uint16_t index_block = IndexPointer(master, first / kIndexPointers);
        if (index_block == 0) {  // 256 blocks of zero bytes
          pointers.insert(pointers.end(), in_index, 0);
          continue;
        }
        ReadBlock(volume, index_block, index);
        for (uint32_t k = 0; k < in_index; ++k)
          pointers.push_back(IndexPointer(index, k));
      }
      break;
    }
    default:
      break;
  }
  return pointers;
}

std::vector<uint8_t> ReadForkBytes(const Volume& volume, const Fork& fork) {
  const std::vector<uint16_t> blocks = ForkDataBlocks(volume, fork);
  std::vector<uint8_t> bytes(std::max<std::size_t>(blocks.size() * kBlockSize, fork.eof),
                             0);
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (blocks[k] != 0) ReadBlocks(volume, blocks[k], 1, bytes.data() + k * kBlockSize);
  }
  bytes.resize(fork.eof);
  return bytes;
}

OwnedBlocks ForkOwnedBlocks(const IndexReader& read, const Fork& fork,
                            uint32_t total_blocks) {
  OwnedBlocks owned;
  auto take = [&](uint16_t block) {
    if (block >= total_blocks) {
      owned.outside.push_back(block);
      return false;
    }
    owned.blocks.push_back(block);
    return true;
  };
  // The pointers of one index block, those of a master index block read
  // the same way one level down.
  auto index_block = [&](uint16_t block, uint32_t pointers, bool master,
                         auto& self) -> void {
    owned.index.push_back(block);
    BlockBuffer buffer;
    if (!read(block, buffer)) {
      owned.unreadable.push_back(block);
      return;
    }
    for (uint32_t i = 0; i < pointers; ++i) {
      const uint16_t p = IndexPointer(buffer, i);
      if (p == 0 || !take(p)) continue;
      if (master) self(p, kIndexPointers, false, self);
    }
  };
  if (!take(fork.key)) return owned;
  if (fork.storage == kSapling) index_block(fork.key, kIndexPointers, false, index_block);
  if (fork.storage == kTree) index_block(fork.key, kMasterPointers, true, index_block);
  return owned;
}

ForkShape ShapeOf(uint64_t size) {
  const uint32_t data_blocks = static_cast<uint32_t>((size + 511) / 512);
  if (size < 512) return {kSeedling, data_blocks, 1};
  if (size < 131072) return {kSapling, data_blocks, data_blocks + 1};
  return {kTree, data_blocks, data_blocks + (data_blocks + 255) / 256 + 1};
}

void AllocateForkBlocks(Volume& volume, ForkPlan& plan) {
  if (plan.shape.storage == kSeedling) return;
  plan.data.resize(plan.shape.data_blocks);
  for (uint32_t k = 0; k < plan.shape.data_blocks; ++k) {
    if (plan.shape.storage == kTree && k % kIndexPointers == 0)
      plan.index.push_back(AllocateBlock(volume));
    plan.data[k] = AllocateBlock(volume);
  }
}

std::vector<uint16_t> PlanBlocks(const ForkPlan& plan) {
  std::vector<uint16_t> blocks{plan.key};
  blocks.insert(blocks.end(), plan.index.begin(), plan.index.end());
  blocks.insert(blocks.end(), plan.data.begin(), plan.data.end());
  return blocks;
}

void ForEachDataRun(
    const ForkPlan& plan, uint64_t size,
    const std::function<void(uint16_t first, uint32_t k, uint64_t bytes)>& run) {
  if (plan.shape.storage == kSeedling) {
    run(plan.key, 0, size);
    return;
  }
  const std::size_t count = plan.data.size();
  std::size_t k = 0;
  while (k < count) {
    std::size_t length = 1;
    while (k + length < count &&
           plan.data[k + length] == static_cast<uint32_t>(plan.data[k]) + length)
      ++length;
    const uint64_t start = uint64_t{k} * kBlockSize;
    const uint64_t bytes =
        std::min<uint64_t>(uint64_t{length} * kBlockSize, size - start);
    run(plan.data[k], static_cast<uint32_t>(k), bytes);
    k += length;
  }
}

bool BytesSource::WriteData(const Volume& volume, const ForkPlan& plan) {
  ForEachDataRun(plan, bytes_.size(), [&](uint16_t first, uint32_t k, uint64_t bytes) {
    const std::size_t start = std::size_t{k} * kBlockSize;
    const std::size_t whole = bytes / kBlockSize;
    if (whole > 0)
      WriteBlocks(volume, first, static_cast<uint32_t>(whole), bytes_.data() + start);
    if (bytes % kBlockSize != 0 || bytes == 0) {
      // The last block on its own, with zero bytes after the data.
      WriteLastBlock(volume, static_cast<uint16_t>(first + whole), bytes_,
                     start + whole * kBlockSize);
    }
  });
  return true;
}

bool BytesSource::WriteWithIndex(const Volume& volume, const ForkPlan& plan) {
  if (plan.shape.storage != kSapling || plan.data.empty()) return false;
  for (std::size_t k = 0; k < plan.data.size(); ++k) {
    if (plan.data[k] != static_cast<uint32_t>(plan.key) + 1 + k) return false;
  }
  const std::size_t blocks = 1 + plan.data.size();
  if (blocks > 64) return false;  // a small file's worth, on the stack's side of things
  std::vector<uint8_t> together(blocks * kBlockSize, 0);
  for (std::size_t k = 0; k < plan.data.size(); ++k) {
    together[k] = static_cast<uint8_t>(plan.data[k] & 0xFF);
    together[256 + k] = static_cast<uint8_t>(plan.data[k] >> 8);
  }
  std::copy(bytes_.begin(), bytes_.end(), together.begin() + kBlockSize);
  WriteBlocks(volume, plan.key, static_cast<uint32_t>(blocks), together.data());
  return true;
}

void WriteForkIndex(const Volume& volume, const ForkPlan& plan) {
  BlockBuffer index{};
  if (plan.shape.storage == kSapling) {
    for (uint32_t i = 0; i < plan.data.size(); ++i)
      SetIndexPointer(index, i, plan.data[i]);
    WriteBlock(volume, plan.key, index);
    return;
  }
  if (plan.shape.storage != kTree) return;
  BlockBuffer master{};
  for (std::size_t i = 0; i < plan.index.size(); ++i) {
    index.fill(0);
    const std::size_t end = std::min(plan.data.size(), (i + 1) * kIndexPointers);
    for (std::size_t j = i * kIndexPointers; j < end; ++j)
      SetIndexPointer(index, j % kIndexPointers, plan.data[j]);
    WriteBlock(volume, plan.index[i], index);
    SetIndexPointer(master, i, plan.index[i]);
  }
  WriteBlock(volume, plan.key, master);
}


}  // namespace prodos
