// A fork's bytes on the volume: the one place that knows the seedling,
// sapling and tree layouts and sparse blocks. Export reads through it,
// import writes through it, the scan and the freeing of an entry ask it
// which blocks a fork owns.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "volume/structures.h"

namespace prodos {

struct Volume;

// A fork as a directory entry (or an extended file's mini-entry) has it.
struct Fork {
  uint8_t storage = 0;  // seedling, sapling or tree
  uint16_t key = 0;
  uint32_t eof = 0;
};
inline Fork ForkOf(const DirEntry& entry) {
  return Fork{entry.storage_type(), entry.key_pointer(), entry.eof()};
}
bool IsForkStorage(uint8_t storage);

// An extended file's forks, from the mini-entries of its key block (the
// data fork at byte 0, the resource fork at 256): storage type, key block,
// blocks_used and EOF each. A fork of storage type 0 is none.
struct ForkEntry {
  Fork fork;
  uint16_t blocks_used = 0;
};
ForkEntry MiniEntryAt(const BlockBuffer& key_block, std::size_t at);
void StoreMiniEntry(BlockBuffer& key_block, std::size_t at, const ForkEntry& entry);
struct ExtendedForks {
  ForkEntry data;
  ForkEntry resource;
};
// Reads the extended key block; a block that cannot be read is a fatal
// volume error.
ExtendedForks ReadExtendedForks(const Volume& volume, uint16_t key);

// The data fork of a file entry: the entry itself for a seedling, sapling
// or tree, the first mini-entry for an extended file.
Fork DataForkOf(const Volume& volume, const DirEntry& entry);

// The fork's data blocks in file order, as many as its EOF needs (a sapling
// never more than its 256 pointers, a tree never more than 128 index
// blocks); 0 stands for a block of zero bytes. Reads the index blocks only;
// one that cannot be read is a fatal volume error.
std::vector<uint16_t> ForkDataBlocks(const Volume& volume, const Fork& fork);

// All the fork's bytes, its EOF long (holes as zero bytes).
std::vector<uint8_t> ReadForkBytes(const Volume& volume, const Fork& fork);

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
};
OwnedBlocks ForkOwnedBlocks(const IndexReader& read, const Fork& fork,
                            uint32_t total_blocks);

// How a fork of `size` bytes is laid out without holes.
struct ForkShape {
  uint8_t storage;
  uint32_t data_blocks;
  uint32_t blocks_used;  // data, index and master index blocks
};
ForkShape ShapeOf(uint64_t size);

// The blocks a new fork gets.
struct ForkPlan {
  ForkShape shape{};
  uint16_t key = 0;
  std::vector<uint16_t> index;  // tree: the index blocks
  std::vector<uint16_t> data;   // sapling and tree: the data blocks
};
// Allocates the blocks after the key block, which the caller has taken:
// for a sapling each data block, for a tree each index block just before
// its first data block. With the search hint they come in ascending order.
void AllocateForkBlocks(Volume& volume, ForkPlan& plan);
// Every block of the plan, key block first.
std::vector<uint16_t> PlanBlocks(const ForkPlan& plan);
// Where a new fork's bytes come from.
class ForkSource {
 public:
  virtual ~ForkSource() = default;
  virtual uint64_t size() const = 0;
  // Writes the bytes into the plan's data blocks: whole blocks, the last one
  // filled up with zero bytes. False when the source turns out not to hold
  // size() bytes (it changed while it was read).
  virtual bool WriteData(const Volume& volume, const ForkPlan& plan) = 0;
  // A sapling whose data blocks follow its index block on the volume, as
  // allocation hands them out: index and data in one write. False, and
  // nothing written, for any other layout or a source that cannot.
  virtual bool WriteWithIndex(const Volume&, const ForkPlan&) { return false; }
};

// Bytes at hand, written in runs of consecutive blocks.
class BytesSource : public ForkSource {
 public:
  explicit BytesSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool WriteData(const Volume& volume, const ForkPlan& plan) override;
  bool WriteWithIndex(const Volume& volume, const ForkPlan& plan) override;

 private:
  std::span<const uint8_t> bytes_;
};

// The runs of consecutive data blocks of a plan for `size` bytes: `run`
// gets the first block, the index of its first data block and the bytes
// of the run (whole blocks but for the last run, which may end inside its
// last block).
void ForEachDataRun(
    const ForkPlan& plan, uint64_t size,
    const std::function<void(uint16_t first, uint32_t k, uint64_t bytes)>& run);

// The index blocks of a sapling or tree (the key block last); a seedling
// has none.
void WriteForkIndex(const Volume& volume, const ForkPlan& plan);

}  // namespace prodos
