// The volume bitmap as read at open (a set bit is a free block), and what
// allocation may hand out. Anyone may read it; only the writer's allocator
// (write/allocation.h) changes it, and only the volume reserves blocks in it
// at open.
//
// Allocation never trusts the bitmap alone: blocks 0 and 1, the volume
// directory, the bitmap's own blocks and every block the scan at open found
// owned are reserved, and no block at or past the end of the image is ever
// handed out, whatever the bitmap says.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>

namespace prodos {

class Volume;
class BlockAllocator;
class BitmapTransaction;

inline constexpr int kMaxBitmapBlocks = 16;

struct BitPosition {
  int bitmap_block;  // 0 to 15
  int byte_index;    // 0 to 511
  uint8_t mask;
};
BitPosition BitOf(uint16_t block);

class VolumeBitmap {
 public:
  // Bit 7 of the first byte is block 0.
  bool IsFree(uint32_t block) const {
    return (bits_[block >> 3] & (0x80u >> (block & 7))) != 0;
  }
  // Not handed out whatever its bit says.
  bool IsReserved(uint32_t block) const { return reserved_.test(block); }

  uint16_t start_block() const { return start_block_; }
  uint16_t block_count() const { return block_count_; }
  uint16_t total_blocks() const { return total_blocks_; }
  // Counted a whole byte at a time, so stray set bits beyond the last block
  // of the last byte count too. 32 bits: a 65535-block bitmap of all 0xFF
  // holds 65536 set bits.
  uint32_t free_blocks() const { return free_blocks_; }
  // Free, unreserved blocks below the allocation limit: what a new file can
  // have.
  uint32_t usable_free() const { return usable_free_; }
  // Blocks below this can be handed out: total_blocks, or fewer when the
  // image holds fewer.
  uint32_t alloc_limit() const { return alloc_limit_; }
  // Changed in memory and not yet written.
  bool changed() const { return changed_; }
  bool dirty(int bitmap_block) const { return dirty_.test(bitmap_block); }
  // The bitmap's blocks as they stand in memory.
  std::span<const uint8_t> bits() const { return bits_; }

 private:
  friend class Volume;
  friend class BlockAllocator;
  friend class BitmapTransaction;

  // The bitmap the volume's header names, read through the volume (a
  // block the image can't give reads as all used: nothing is handed out on
  // a guess, and the scan notes it).
  void Load(const Volume& volume);
  void CountFree();
  // Reserves every block set in `owned`, and blocks 0 and 1; recounts what
  // can be handed out.
  void ReserveOwned(const std::bitset<65536>& owned);
  void RecountUsable();

  uint16_t start_block_ = 0;
  uint16_t block_count_ = 0;
  uint16_t total_blocks_ = 0;
  uint32_t free_blocks_ = 0;
  uint16_t search_hint_ = 0;
  std::array<uint8_t, kMaxBitmapBlocks * 512> bits_{};
  bool changed_ = false;
  std::bitset<kMaxBitmapBlocks> dirty_;
  std::bitset<65536> reserved_;
  uint32_t alloc_limit_ = 0;
  uint32_t usable_free_ = 0;
  // Counts the flushes, so that an undo can tell whether its blocks went out.
  uint64_t flushes_ = 0;
};

}  // namespace prodos
