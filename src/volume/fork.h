// A fork's bytes on the volume: the one place that knows the seedling,
// sapling and tree layouts, sparse blocks and the extended key block.
// Export, show and copy read through it; the file-system layer writes
// through it; the scan and the freeing of an entry ask it which blocks a
// fork owns.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "volume/structures.h"

namespace prodos {

class Volume;

// A fork as a directory entry (or an extended file's mini-entry) has it.
struct Fork {
  uint8_t storage = 0;  // seedling, sapling or tree
  uint16_t key = 0;
  uint32_t eof = 0;
};
inline Fork ForkOf(const DirEntry& entry) {
  return Fork{entry.storage_type(), entry.key_pointer(), entry.eof()};
}

// An extended file's forks, from the mini-entries of its key block (the
// data fork at byte 0, the resource fork at 256): storage type, key block,
// blocks_used and EOF each. A fork of storage type 0 is none.
struct ForkEntry {
  Fork fork;
  uint16_t blocks_used = 0;
};
inline constexpr std::size_t kDataMiniEntry = 0;
inline constexpr std::size_t kResourceMiniEntry = 0x100;
// The Finder information of an extended key block: bytes 8 to 43, two
// entries of 18 bytes (size, type, 16 bytes of data).
inline constexpr std::size_t kFinderInfoAt = 8;
inline constexpr std::size_t kFinderInfoSize = 36;
using FinderInfo = std::array<uint8_t, kFinderInfoSize>;
// The Finder information as GS/OS passes it (FInfo then FXInfo, 16 bytes
// each) in the layout of an extended key block, and back (std::nullopt
// when the block holds neither entry).
using FinderData = std::array<uint8_t, 32>;
FinderInfo FinderInfoOf(const FinderData& data);
std::optional<FinderData> FinderDataOf(const FinderInfo& info);
ForkEntry MiniEntryAt(const BlockBuffer& key_block, std::size_t at);
void StoreMiniEntry(BlockBuffer& key_block, std::size_t at, const ForkEntry& entry);
struct ExtendedForks {
  ForkEntry data;
  ForkEntry resource;
};
ExtendedForks ExtendedForksOf(const BlockBuffer& key_block);

// The forks of a file entry, read the one way: the entry itself for a
// seedling, sapling or tree; the key block's mini-entries (and its Finder
// information) for an extended file, whose resource fork is there when its
// storage type is one a fork has.
struct FileForks {
  Fork data;
  std::optional<Fork> resource;
  uint16_t data_blocks_used = 0;
  uint16_t resource_blocks_used = 0;
  std::optional<FinderInfo> finder_info;  // an extended file's
};
// A key block that can't be read throws VolumeError.
FileForks ReadFileForks(const Volume& volume, const DirEntry& entry);

// The fork's data blocks in file order, as many as its EOF needs (a sapling
// never more than its 256 pointers, a tree never more than 128 index
// blocks); 0 stands for a block of zero bytes. Reads the index blocks only;
// one that cannot be read throws VolumeError.
std::vector<uint16_t> ForkDataBlocks(const Volume& volume, const Fork& fork);

// The same for a fork that may be damaged: an index block that can't be
// read gives kNoBlock for each of its pointers and is listed; `index`
// lists the fork's index blocks (the key block of a sapling or tree
// included), so that a data pointer into them can be told.
inline constexpr uint16_t kNoBlock = 0xFFFF;  // no volume has block 65535
struct ForkMap {
  std::vector<uint16_t> data;
  std::vector<uint16_t> index;
  std::vector<uint16_t> unreadable_index;
};
ForkMap MapFork(const Volume& volume, const Fork& fork);

// All the fork's bytes, its EOF long (holes as zero bytes).
std::vector<uint8_t> ReadForkBytes(const Volume& volume, const Fork& fork);

// Exchanges the low and the high byte of every pointer of an index block
// that is not 0: how ProDOS leaves the index blocks of a file it deleted.
// Done twice, the block is as it was.
void SwapPointerHalves(BlockBuffer& index_block);

// Reads index block `block` into `buffer`; false when it cannot.
using IndexReader = std::function<bool(uint16_t block, BlockBuffer& buffer)>;

// Every block the fork owns, whatever its EOF: the key block, the index
// blocks and every pointer other than 0 they hold (0-255 of an index block,
// 0-127 of a master index block, as ProDOS frees them).
struct OwnedBlocks {
  std::vector<uint16_t> blocks;      // in the order met, key block first
  std::vector<uint16_t> index;       // the index blocks among them (key included)
  std::vector<uint16_t> outside;     // pointers at or past total_blocks, left out
  std::vector<uint16_t> unreadable;  // index blocks that could not be read
  // A tree's master index pointers 128-255 that are not 0 (an EOF of 3
  // bytes needs 128 index blocks at most): not followed.
  std::vector<uint16_t> past_master;
};
OwnedBlocks ForkOwnedBlocks(const IndexReader& read, const Fork& fork,
                            uint32_t total_blocks);

// The data blocks a new fork leaves as holes (pointer 0, read as 512 zero
// bytes): true at k for a hole. Empty: none, and the fork no larger than a
// file without holes can be. Block 0 is never a hole.
using ForkHoles = std::vector<bool>;

// How a fork of `size` bytes is laid out: its data blocks, those that are
// not holes, and a tree's index blocks that hold a pointer at all.
struct ForkShape {
  uint8_t storage;
  uint32_t data_blocks;
  uint32_t blocks_used;  // data, index and master index blocks
};
// Whether data block k is one of the holes (block 0 never is).
inline bool IsHole(const ForkHoles& holes, uint32_t k) {
  return k > 0 && k < holes.size() && holes[k];
}
// `storage_hint`: the kind a copy's source has, kept at the exact limits.
ForkShape ShapeOf(uint64_t size, const ForkHoles& holes = {}, uint8_t storage_hint = 0);

}  // namespace prodos
