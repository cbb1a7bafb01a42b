#include "volume/fork.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "volume/volume.h"

namespace prodos {
namespace {

constexpr uint32_t kIndexPointers = 256;
constexpr uint32_t kMasterPointers = 128;  // 128 x 256 blocks: the largest file

}  // namespace

namespace {
// Each of the two entries: its length, its type (1 FInfo, 2 FXInfo), 16 bytes.
constexpr uint8_t kFinderEntrySize = 18;
}  // namespace

FinderInfo FinderInfoOf(const FinderData& data) {
  FinderInfo info{};
  for (int entry = 0; entry < 2; ++entry) {
    info[entry * kFinderEntrySize] = kFinderEntrySize;
    info[entry * kFinderEntrySize + 1] = static_cast<uint8_t>(entry + 1);
    std::copy_n(data.begin() + entry * 16, 16,
                info.begin() + entry * kFinderEntrySize + 2);
  }
  return info;
}

std::optional<FinderData> FinderDataOf(const FinderInfo& info) {
  FinderData data{};
  bool any = false;
  for (int entry = 0; entry < 2; ++entry) {
    if (info[entry * kFinderEntrySize] != kFinderEntrySize) continue;
    std::copy_n(info.begin() + entry * kFinderEntrySize + 2, 16,
                data.begin() + entry * 16);
    any = true;
  }
  if (!any) return std::nullopt;
  return data;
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

ExtendedForks ExtendedForksOf(const BlockBuffer& key_block) {
  return ExtendedForks{MiniEntryAt(key_block, kDataMiniEntry),
                       MiniEntryAt(key_block, kResourceMiniEntry)};
}

FileForks ReadFileForks(const Volume& volume, const DirEntry& entry) {
  FileForks forks;
  if (entry.storage_type() != kExtended) {
    forks.data = ForkOf(entry);
    forks.data_blocks_used = entry.blocks_used();
    return forks;
  }
  BlockBuffer key;
  volume.ReadKept(entry.key_pointer(), key);
  const ExtendedForks extended = ExtendedForksOf(key);
  forks.data = extended.data.fork;
  forks.data_blocks_used = extended.data.blocks_used;
  if (IsForkStorage(extended.resource.fork.storage)) {
    forks.resource = extended.resource.fork;
    forks.resource_blocks_used = extended.resource.blocks_used;
  }
  FinderInfo info;
  std::copy_n(key.begin() + kFinderInfoAt, kFinderInfoSize, info.begin());
  forks.finder_info = info;
  return forks;
}

ForkMap MapFork(const Volume& volume, const Fork& fork) {
  ForkMap map;
  const uint32_t data_blocks = (fork.eof + 511) / 512;
  map.data.reserve(std::min(data_blocks, kMasterPointers * kIndexPointers));
  // The pointers of one index block, up to `count` of them.
  auto index = [&](uint16_t block, uint32_t count, std::vector<uint16_t>& into) {
    map.index.push_back(block);
    BlockBuffer buffer;
    if (block >= volume.total_blocks() || !volume.TryReadKept(block, buffer)) {
      map.unreadable_index.push_back(block);
      into.insert(into.end(), count, kNoBlock);
      return;
    }
    const std::size_t at = into.size();
    into.resize(at + count);
    for (uint32_t k = 0; k < count; ++k) into[at + k] = IndexPointer(buffer, k);
  };
  switch (fork.storage) {
    case kSeedling:
      map.data.push_back(fork.key);
      break;
    case kSapling:
      index(fork.key, std::min(data_blocks, kIndexPointers), map.data);
      break;
    case kTree: {
      const uint32_t count = std::min(data_blocks, kMasterPointers * kIndexPointers);
      std::vector<uint16_t> masters;
      index(fork.key, (count + kIndexPointers - 1) / kIndexPointers, masters);
      for (uint32_t first = 0, i = 0; first < count; first += kIndexPointers, ++i) {
        const uint32_t in_index = std::min(kIndexPointers, count - first);
        const uint16_t index_block = masters[i];
        if (index_block == 0) {  // 256 blocks of zero bytes
          map.data.insert(map.data.end(), in_index, 0);
        } else if (index_block == kNoBlock) {
          map.data.insert(map.data.end(), in_index, kNoBlock);
        } else {
          index(index_block, in_index, map.data);
        }
      }
      break;
    }
    default:
      break;
  }
  return map;
}

std::vector<uint16_t> ForkDataBlocks(const Volume& volume, const Fork& fork) {
  ForkMap map = MapFork(volume, fork);
  if (!map.unreadable_index.empty()) {
    const uint16_t block = map.unreadable_index.front();
    throw VolumeError{block >= volume.total_blocks()   ? VolumeError::Kind::kOutside
                      : block >= volume.image_blocks() ? VolumeError::Kind::kPastEnd
                                                       : VolumeError::Kind::kUnreadable,
                      block};
  }
  return std::move(map.data);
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

void SwapPointerHalves(BlockBuffer& index_block) {
  for (std::size_t i = 0; i < 256; ++i) std::swap(index_block[i], index_block[256 + i]);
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
    if (master) {
      for (uint32_t i = pointers; i < kIndexPointers; ++i) {
        if (IndexPointer(buffer, i) != 0)
          owned.past_master.push_back(IndexPointer(buffer, i));
      }
    }
  };
  if (!take(fork.key)) return owned;
  if (fork.storage == kSapling) index_block(fork.key, kIndexPointers, false, index_block);
  if (fork.storage == kTree) index_block(fork.key, kMasterPointers, true, index_block);
  return owned;
}

ForkShape ShapeOf(uint64_t size, const ForkHoles& holes, uint8_t storage_hint) {
  const uint32_t data_blocks = static_cast<uint32_t>((size + 511) / 512);
  // New files take the smaller kind only below its limit; a copy keeps its
  // source's kind at the limit itself (a 512-byte seedling, a 128 KB sapling).
  if (size < 512 || (size == 512 && storage_hint == kSeedling))
    return {kSeedling, data_blocks, 1};
  const bool sapling = size < 131072 || (size == 131072 && storage_hint == kSapling);
  if (holes.empty()) {  // every data block, and for a tree an index block for each 256
    const uint32_t index =
        sapling ? 0 : (data_blocks + kIndexPointers - 1) / kIndexPointers;
    return {sapling ? kSapling : kTree, data_blocks, 1 + data_blocks + index};
  }
  uint32_t used = 1;  // the key block
  bool index_used = false;
  for (uint32_t k = 0; k < data_blocks; ++k) {
    if (k % kIndexPointers == 0) index_used = false;
    if (IsHole(holes, k)) continue;
    ++used;
    if (!index_used && !sapling) ++used;  // this range's index block
    index_used = true;
  }
  return {sapling ? kSapling : kTree, data_blocks, used};
}

}  // namespace prodos
