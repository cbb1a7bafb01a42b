#include "write/format_volume.h"

namespace prodos {

void FormatBlankVolume(uint16_t total_blocks, const std::string& name,
                       const DateTime& created,
                       const std::function<void(uint16_t, const BlockBuffer&)>& write) {
  const uint16_t bitmap_start = kRootBlock + kVolumeDirBlocks;
  const uint16_t bitmap_blocks = static_cast<uint16_t>((total_blocks + 4095) / 4096);

  for (uint16_t i = 0; i < kVolumeDirBlocks; ++i) {
    BlockBuffer block{};
    uint16_t number = kRootBlock + i;
    PutWord(block, 0, i == 0 ? 0 : number - 1);
    PutWord(block, 2, i + 1 == kVolumeDirBlocks ? 0 : number + 1);
    if (i == 0) {
      DirEntry header;
      header.set_storage_and_length(kVolumeHeader, 0);
      header.set_name(name);
      PutLong(header.bytes, 24, EncodeDateTime(created));
      header.bytes[30] = 0xC3;  // access: destroy, rename, write, read
      header.bytes[31] = kEntrySize;
      header.bytes[32] = 13;
      PutWord(header.bytes, 35, bitmap_start);
      PutWord(header.bytes, 37, total_blocks);
      header.StoreAt(block, kFirstSlot);
    }
    write(number, block);
  }

  const uint32_t first_free = bitmap_start + bitmap_blocks;
  for (uint16_t i = 0; i < bitmap_blocks; ++i) {
    BlockBuffer block{};
    for (uint32_t bit = 0; bit < 4096; ++bit) {
      uint32_t number = i * 4096u + bit;
      if (number >= first_free && number < total_blocks) {
        block[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
      }
    }
    write(static_cast<uint16_t>(bitmap_start + i), block);
  }
}

}  // namespace prodos
