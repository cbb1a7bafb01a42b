#include "write/allocation.h"

#include "volume/volume.h"
#include "write/block_writer.h"

namespace prodos {

uint16_t BlockAllocator::FindFree() {
  for (uint32_t b = bitmap_.search_hint_; b < bitmap_.alloc_limit_; ++b) {
    if (bitmap_.IsFree(b) && !bitmap_.reserved_.test(b)) {
      bitmap_.search_hint_ = static_cast<uint16_t>(b);
      return static_cast<uint16_t>(b);
    }
  }
  throw VolumeError{VolumeError::Kind::kNoFreeBlock, 0};
}

void BlockAllocator::Mark(uint16_t block, bool free) {
  VolumeBitmap& map = bitmap_;
  if (map.IsFree(block) == free) throw VolumeError{VolumeError::Kind::kBadMark, block};
  const BitPosition at = BitOf(block);
  uint8_t& byte = map.bits_[at.bitmap_block * 512 + at.byte_index];
  map.changed_ = true;
  map.dirty_.set(static_cast<std::size_t>(at.bitmap_block));
  const bool counted = block < map.alloc_limit_ && !map.reserved_.test(block);
  if (free) {
    byte |= at.mask;
    map.reserved_.reset(block);
    if (block < map.search_hint_) map.search_hint_ = block;
    ++map.free_blocks_;
    if (block < map.alloc_limit_ && block > 1) ++map.usable_free_;
    if (block <= 1) map.reserved_.set(block);  // never handed out
  } else {
    byte &= static_cast<uint8_t>(~at.mask);
    if (counted) --map.usable_free_;
    map.reserved_.set(block);
    --map.free_blocks_;
  }
}

void BlockAllocator::Flush() {
  VolumeBitmap& map = bitmap_;
  if (!map.changed_) return;
  for (int i = 0; i < map.block_count_; ++i) {
    if (!map.dirty_.test(i)) continue;
    // Neighbouring changed blocks go out together.
    int run = 1;
    while (i + run < map.block_count_ && map.dirty_.test(i + run)) ++run;
    writer_.WriteRun(static_cast<uint16_t>(map.start_block_ + i),
                     static_cast<uint32_t>(run), map.bits_.data() + i * 512);
    for (int j = 0; j < run; ++j) map.dirty_.reset(i + j);
    i += run - 1;
  }
  map.changed_ = false;
  ++map.flushes_;
}

BitmapTransaction::BitmapTransaction(BlockAllocator& allocator)
    : allocator_(allocator),
      bitmap_(allocator.bitmap_),
      dirty_(bitmap_.dirty_),
      changed_(bitmap_.changed_),
      flushes_(bitmap_.flushes_) {}

BitmapTransaction::~BitmapTransaction() {
  if (committed_) return;
  for (auto it = taken_.rbegin(); it != taken_.rend(); ++it) {
    if (!bitmap_.IsFree(*it)) allocator_.Mark(*it, true);
  }
  if (bitmap_.flushes_ == flushes_) {
    // Nothing went out: the bitmap on disk is as it was.
    bitmap_.dirty_ = dirty_;
    bitmap_.changed_ = changed_;
  }
}

uint16_t BitmapTransaction::Allocate() {
  const uint16_t block = allocator_.FindFree();
  allocator_.Mark(block, false);
  taken_.push_back(block);
  return block;
}

}  // namespace prodos
