// The volume bitmap, held whole in memory while the image is open. A set bit
// is a free block.
#pragma once

#include <array>
#include <cstdint>

namespace prodos {

struct Volume;

inline constexpr int kMaxBitmapBlocks = 16;

struct VolumeBitmap {
  uint16_t start_block = 0;
  uint16_t block_count = 0;
  uint16_t total_blocks = 0;
  uint16_t free_blocks = 0;
  uint16_t search_hint = 0;
  std::array<uint8_t, kMaxBitmapBlocks * 512> bits{};
  bool changed = false;
  // Free blocks below total_blocks exactly, kept beside free_blocks (which
  // counts whole bytes) so that import can tell whether a file fits.
  uint32_t usable_free = 0;
  // Blocks below this are handed out: total_blocks, or fewer when the image
  // holds fewer (a 2MG or Disk II image whose volume claims more), so that
  // an import never writes outside the image's data.
  uint32_t alloc_limit = 0;
};

struct BitPosition {
  int bitmap_block;  // 0 to 15
  int byte_index;    // 0 to 511
  uint8_t mask;
};
BitPosition BitOf(uint16_t block);

void LoadBitmap(Volume& volume);
void FlushBitmap(Volume& volume);
bool IsBlockFree(const Volume& volume, uint16_t block);
// The lowest free block at or above the search hint; a fatal error 3 when
// there is none.
uint16_t FindFreeBlock(Volume& volume);
// Marks a block used (free false) or free; a fatal error 4 when it already is.
void MarkBlock(Volume& volume, uint16_t block, bool free);

}  // namespace prodos
