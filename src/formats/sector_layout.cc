#include "formats/sector_layout.h"

#include <algorithm>
#include <cstring>

#include "formats/byte_fields.h"
#include "formats/image_table.h"

namespace prodos {
namespace {

// Physical sector of each logical sector of a track. DOS 3.3 interleaves
// its 256-byte sectors one way, ProDOS (which reads a block as two sectors)
// another; an image in DOS order stores the sectors by their DOS number.
constexpr int kDosToPhysical[16] = {0, 13, 11, 9, 7, 5, 3, 1, 14, 12, 10, 8, 6, 4, 2, 15};
constexpr int kProdosToPhysical[16] = {0, 2, 4, 6, 8, 10, 12, 14,
                                       1, 3, 5, 7, 9, 11, 13, 15};

int DosSectorOfPhysical(int physical) {
  for (int s = 0; s < 16; ++s) {
    if (kDosToPhysical[s] == physical) return s;
  }
  return 0;
}

bool IsNameChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
}

}  // namespace

std::array<int, 2> DosSectorsOfBlock(int block_in_track) {
  // ProDOS block k of a track is its logical sectors 2k and 2k + 1.
  return {DosSectorOfPhysical(kProdosToPhysical[2 * block_in_track]),
          DosSectorOfPhysical(kProdosToPhysical[2 * block_in_track + 1])};
}

BlockPieces PiecesOfBlock(const ImageLayout& layout, uint32_t block) {
  if (layout.order == SectorOrder::kProdos) {
    return {1,
            {layout.data_offset + uint64_t{block} * kImageBlockSize, 0},
            {0, 0},
            {kImageBlockSize, 0}};
  }
  const uint64_t track = block / 8;
  const auto sectors = DosSectorsOfBlock(block % 8);
  return {2,
          {layout.data_offset + (track * 16 + sectors[1]) * 256,
           layout.data_offset + (track * 16 + sectors[0]) * 256},
          {256, 0},
          {256, 256}};
}

std::optional<TwoImgHeader> Parse2mgHeader(const uint8_t* header, std::size_t size,
                                           uint64_t file_size) {
  if (size < k2mgHeaderSize || std::memcmp(header, "2IMG", 4) != 0) return std::nullopt;
  TwoImgHeader h;
  std::memcpy(h.creator, header + 4, 4);
  h.format = GetLe32(header + 12);
  h.flags = GetLe32(header + 16);
  h.blocks = GetLe32(header + 20);
  h.data_offset = GetLe32(header + 24);
  h.data_length = GetLe32(header + 28);
  if (h.data_offset == 0) h.data_offset = GetLe16(header + 8);  // the header length
  // Some writers give the block count and leave the length 0.
  if (h.format == 1 && h.data_length == 0)
    h.data_length = uint64_t{h.blocks} * kImageBlockSize;
  if (h.format > 2 || h.data_offset + h.data_length > file_size) return std::nullopt;
  h.locked = (h.flags & 0x80000000u) != 0;
  return h;
}

bool LooksLikeProdosRoot(const uint8_t* block, uint64_t blocks) {
  // The volume directory header's fields at their offsets in the block.
  const uint8_t* header = block + 4;
  const int name_length = header[0] & 0x0F;
  if (GetLe16(block) != 0 || (header[0] >> 4) != 0xF) return false;
  if (name_length == 0 || header[1] < 'A' || header[1] > 'Z') return false;
  for (int i = 0; i < name_length; ++i) {
    if (!IsNameChar(header[1 + i])) return false;
  }
  const uint16_t bit_map = GetLe16(header + 0x23);
  const uint16_t total = GetLe16(header + 0x25);
  return header[0x1F] == 0x27 && header[0x20] == 13 && total != 0 && total <= blocks &&
         bit_map > 2 && bit_map < blocks;
}

std::optional<ImageLayout> DetectPlainLayout(const uint8_t* file, uint64_t size,
                                             bool dos_by_name) {
  ImageProbe probe;
  probe.head = std::span<const uint8_t>(file, static_cast<std::size_t>(size));
  probe.file_size = size;
  probe.dos_by_name = dos_by_name;
  return LocatePlainImage(probe);
}

std::array<uint8_t, k2mgHeaderSize> Make2mgHeader(uint16_t blocks, uint32_t format) {
  std::array<uint8_t, k2mgHeaderSize> header{};
  std::memcpy(header.data(), "2IMG", 4);
  std::memcpy(header.data() + 4, "PDSH", 4);  // creator: prodos-shell
  header[8] = k2mgHeaderSize;
  header[10] = 1;  // version
  PutLe32(header.data() + 12, format);
  PutLe32(header.data() + 20, format == 1 ? blocks : 0);
  PutLe32(header.data() + 24, k2mgHeaderSize);
  PutLe32(header.data() + 28, uint32_t{blocks} * kImageBlockSize);
  return header;
}

}  // namespace prodos
