#include "volume/bitmap.h"

#include <algorithm>

#include "volume/volume.h"

namespace prodos {
namespace {
constexpr uint8_t kMasks[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
}  // namespace

BitPosition BitOf(uint16_t block) {
  return BitPosition{block >> 12, (block >> 3) & 0x1FF, kMasks[block & 7]};
}

void VolumeBitmap::Load(const Volume& volume) {
  start_block_ = volume.volume_header().bit_map_pointer();
  total_blocks_ = volume.volume_header().total_blocks();
  block_count_ = static_cast<uint16_t>((total_blocks_ + 4095) / 4096);
  for (int i = 0; i < block_count_; ++i) {
    BlockBuffer block{};
    const auto at = static_cast<uint16_t>(start_block_ + i);
    if (at < total_blocks_ && !volume.TryReadKept(at, block)) block.fill(0);
    std::copy(block.begin(), block.end(), bits_.begin() + i * 512);
  }
  CountFree();
  alloc_limit_ = std::min<uint32_t>(total_blocks_, volume.image_blocks());
}

void VolumeBitmap::CountFree() {
  // Whole bytes are counted, so stray set bits beyond the last block of the
  // last byte count as free too.
  free_blocks_ = 0;
  unsigned examined = 0;
  std::size_t byte = 0;
  do {
    free_blocks_ += static_cast<unsigned>(__builtin_popcount(bits_[byte++]));
    examined += 8;
  } while (examined < total_blocks_ && byte < bits_.size());
}

void VolumeBitmap::RecountUsable() {
  // A byte at a time: most bytes are all used, or all free and reserved
  // nowhere.
  uint32_t usable = 0;
  for (uint32_t first = 0; first < alloc_limit_; first += 8) {
    const uint8_t byte = bits_[first >> 3];
    if (byte == 0) continue;
    const uint32_t end = std::min(first + 8, alloc_limit_);
    for (uint32_t b = first; b < end; ++b) {
      if ((byte & (0x80u >> (b & 7))) != 0 && !reserved_[b]) ++usable;
    }
  }
  usable_free_ = usable;
}

void VolumeBitmap::ReserveOwned(const std::bitset<65536>& owned) {
  reserved_ |= owned;
  reserved_.set(0);
  reserved_.set(1);
  RecountUsable();
}

}  // namespace prodos
