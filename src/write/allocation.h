// Block allocation: the one place that changes the volume bitmap. The
// writer (write/file_system.h) holds the only allocator of a volume.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "volume/bitmap.h"

namespace prodos {

class BlockWriter;

class BlockAllocator {
 public:
  BlockAllocator(VolumeBitmap& bitmap, BlockWriter& writer)
      : bitmap_(bitmap), writer_(writer) {}

  const VolumeBitmap& bitmap() const { return bitmap_; }
  // The lowest free, unreserved block at or above the search hint and below
  // the allocation limit; VolumeError kNoFreeBlock when there is none.
  uint16_t FindFree();
  // Marks a block used (free false) or free; VolumeError kBadMark when it
  // already is. A block marked used is reserved, one marked free no longer.
  void Mark(uint16_t block, bool free);
  // Writes the bitmap blocks that changed since they were last written.
  void Flush();
  // After a repair: every block the new scan found owned is reserved.
  void ReserveOwned(const std::bitset<65536>& owned) { bitmap_.ReserveOwned(owned); }

 private:
  friend class BitmapTransaction;
  VolumeBitmap& bitmap_;
  BlockWriter& writer_;
};

// The blocks one change takes: undone in memory unless the change commits
// (nothing on disk points at them yet), so that a change stopped by a
// failing write or a source that changed leaves them free.
class BitmapTransaction {
 public:
  explicit BitmapTransaction(BlockAllocator& allocator);
  ~BitmapTransaction();
  BitmapTransaction(const BitmapTransaction&) = delete;
  BitmapTransaction& operator=(const BitmapTransaction&) = delete;
  uint16_t Allocate();
  void Commit() { committed_ = true; }

 private:
  BlockAllocator& allocator_;
  VolumeBitmap& bitmap_;
  std::vector<uint16_t> taken_;
  std::bitset<kMaxBitmapBlocks> dirty_;
  bool changed_;
  uint64_t flushes_;
  bool committed_ = false;
};

}  // namespace prodos
