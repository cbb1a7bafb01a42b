#include "volume/bitmap.h"

#include <algorithm>
#include <memory>

#include "volume/volume.h"

namespace prodos {
namespace {
constexpr uint8_t kMasks[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
}

BitPosition BitOf(uint16_t block) {
  return BitPosition{block >> 12, (block >> 3) & 0x1FF, kMasks[block & 7]};
}

void LoadBitmap(Volume& volume) {
  auto bitmap = std::make_unique<VolumeBitmap>();
  bitmap->start_block = volume.volume_header.bit_map_pointer();
  bitmap->total_blocks = volume.volume_header.total_blocks();
  bitmap->block_count = static_cast<uint16_t>((bitmap->total_blocks + 4095) / 4096);
  bitmap->search_hint = 0;
  bitmap->changed = false;
  for (int i = 0; i < bitmap->block_count; ++i) {
    BlockBuffer block;
    ReadBlock(volume, static_cast<uint16_t>(bitmap->start_block + i), block);
    std::copy(block.begin(), block.end(), bitmap->bits.begin() + i * 512);
  }
  // Whole bytes are counted, so stray set bits beyond the last block of the
  // last byte count as free too.
  unsigned free = 0;
  unsigned examined = 0;
  std::size_t byte = 0;
  do {
    free += static_cast<unsigned>(__builtin_popcount(bitmap->bits[byte++]));
    examined += 8;
  } while (examined < bitmap->total_blocks && byte < bitmap->bits.size());
  bitmap->free_blocks = static_cast<uint16_t>(free);
  bitmap->alloc_limit = bitmap->total_blocks;
  if (volume.layout.data_length != 0) {
    bitmap->alloc_limit = static_cast<uint32_t>(
        std::min<uint64_t>(bitmap->alloc_limit, volume.layout.data_length / kBlockSize));
  }
  volume.bitmap = std::move(bitmap);
  for (uint32_t b = 0; b < volume.bitmap->alloc_limit; ++b) {
    if (IsBlockFree(volume, static_cast<uint16_t>(b))) ++volume.bitmap->usable_free;
  }
}

void FlushBitmap(Volume& volume) {
  VolumeBitmap& bitmap = *volume.bitmap;
  if (!bitmap.changed) return;
  for (int i = 0; i < bitmap.block_count; ++i) {
    BlockBuffer block;
    std::copy(bitmap.bits.begin() + i * 512, bitmap.bits.begin() + (i + 1) * 512,
              block.begin());
    WriteBlock(volume, static_cast<uint16_t>(bitmap.start_block + i), block);
  }
  bitmap.changed = false;
}

bool IsBlockFree(const Volume& volume, uint16_t block) {
  BitPosition at = BitOf(block);
  return (volume.bitmap->bits[at.bitmap_block * 512 + at.byte_index] & at.mask) != 0;
}

uint16_t FindFreeBlock(Volume& volume) {
  VolumeBitmap& bitmap = *volume.bitmap;
  for (uint32_t b = bitmap.search_hint; b < bitmap.alloc_limit; ++b) {
    if (IsBlockFree(volume, static_cast<uint16_t>(b))) {
      bitmap.search_hint = static_cast<uint16_t>(b);
      return static_cast<uint16_t>(b);
    }
  }
  FatalVolumeError(3);
}

void MarkBlock(Volume& volume, uint16_t block, bool free) {
  VolumeBitmap& bitmap = *volume.bitmap;
  if (IsBlockFree(volume, block) == free) FatalVolumeError(4);
  BitPosition at = BitOf(block);
  uint8_t& byte = bitmap.bits[at.bitmap_block * 512 + at.byte_index];
  bitmap.changed = true;
  if (free) {
    byte |= at.mask;
    if (block < bitmap.search_hint) bitmap.search_hint = block;
    ++bitmap.free_blocks;
    if (block < bitmap.alloc_limit) ++bitmap.usable_free;
  } else {
    byte &= static_cast<uint8_t>(~at.mask);
    --bitmap.free_blocks;
    if (block < bitmap.alloc_limit) --bitmap.usable_free;
  }
}

}  // namespace prodos
