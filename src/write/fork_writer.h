// Writing a fork: where its bytes come from, the blocks it gets, and the
// order they are written in (data and index blocks while nothing points at
// them). Only the file system (write/file_system.h) calls it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "volume/fork.h"

namespace prodos {

class Volume;
class BlockWriter;
class BitmapTransaction;

// Where a new fork's bytes come from: it supplies bytes, the fork code
// writes them.
class ForkSource {
 public:
  virtual ~ForkSource() = default;
  virtual uint64_t size() const = 0;
  // The `bytes` bytes at `offset` (inside size()); false when the source no
  // longer holds them (it changed while it was read).
  virtual bool Read(uint64_t offset, uint8_t* into, std::size_t bytes) = 0;
  // Data blocks `first` to `first + count - 1` whole, into count * 512
  // bytes at `into` (inside size() but for the last block's end): the
  // bytes past size() are zero. False as Read.
  virtual bool ReadBlocks(uint32_t first, uint32_t count, uint8_t* into);
  // After every byte went in: false when the source turned out to hold
  // more than size().
  virtual bool EndsThere() { return true; }
  // The bytes whole in memory, when they are (written straight from there).
  virtual std::optional<std::span<const uint8_t>> InMemory() const {
    return std::nullopt;
  }
  // A host descriptor the kernel can copy from, or -1.
  virtual int native_handle() const { return -1; }

  // The data blocks the fork leaves as holes (none unless set): their
  // bytes are never read.
  const ForkHoles& holes() const { return holes_; }
  // The storage kind the bytes had where they come from (0: none).
  virtual uint8_t storage_hint() const { return 0; }
  void LeaveHoles(ForkHoles holes) { holes_ = std::move(holes); }

 private:
  ForkHoles holes_;
};

// Sets the source's holes to each data block of 512 zero bytes after the
// first (as ProDOS leaves them); a source of no more than a block gets
// none, but is marked as one that may have them. Reads the source once;
// false when it could not.
bool FindZeroBlocks(ForkSource& source);

// Bytes at hand.
class BytesSource : public ForkSource {
 public:
  explicit BytesSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, uint8_t* into, std::size_t bytes) override;
  std::optional<std::span<const uint8_t>> InMemory() const override { return bytes_; }

 private:
  std::span<const uint8_t> bytes_;
};

// A fork of a volume as the source of a new fork: a data block that is a
// hole there is a hole in the new one (the first block always written).
// Its index blocks are read when it is made: one that cannot be throws
// VolumeError; so does a data block that cannot be read.
class VolumeForkSource : public ForkSource {
 public:
  VolumeForkSource(const Volume& volume, const Fork& fork);
  uint64_t size() const override { return eof_; }
  bool Read(uint64_t offset, uint8_t* into, std::size_t bytes) override;
  // Each run of blocks that lie one after another on the volume in one
  // read, the block the EOF falls in among them.
  bool ReadBlocks(uint32_t first, uint32_t count, uint8_t* into) override;
  uint8_t storage_hint() const override { return storage_; }

 private:
  const Volume& volume_;
  uint32_t eof_;
  uint8_t storage_;
  std::vector<uint16_t> blocks_;  // 0 for a hole
};

// The blocks a new fork gets.
struct ForkPlan {
  ForkShape shape{};
  ForkHoles holes;
  uint16_t key = 0;
  std::vector<uint16_t> index;  // tree: the index blocks, 0 for one all holes
  std::vector<uint16_t> data;   // sapling and tree: the data blocks, 0 for a hole
};
// Allocates the blocks after the key block, which the caller has taken:
// for a sapling each data block that is not a hole, for a tree each index
// block just before its first data block. With the search hint they come
// in ascending order.
void AllocateForkBlocks(BitmapTransaction& blocks, ForkPlan& plan);
// Every block of the plan, key block first, holes left out.
std::vector<uint16_t> PlanBlocks(const ForkPlan& plan);

// Writes the source's bytes into the plan's data blocks (whole blocks, the
// last one filled up with zero bytes) and the index blocks. Nothing on
// disk points at any of them until the file's entry is written, after the
// bitmap: a source read through a buffer has its data and index blocks
// gathered into runs of consecutive blocks, one write each; bytes in
// memory or in a host file go in first, the index blocks after them.
// False when the source did not hold size() bytes: what was written by
// then lies in blocks that stay free.
bool WriteFork(BlockWriter& writer, const ForkPlan& plan, ForkSource& source);

}  // namespace prodos
