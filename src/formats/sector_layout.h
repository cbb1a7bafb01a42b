// Where a plain image keeps its blocks: raw ProDOS order, DOS 3.3 sector
// order (5.25" disks as .do/.dsk), or either inside a 2MG container. The
// mapping alone, over bytes: the host file and the device live in volume/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace prodos {

inline constexpr uint64_t kDiskIISize = 143'360;  // 35 tracks of 16 sectors of 256 bytes
inline constexpr std::size_t k2mgHeaderSize = 64;
inline constexpr std::size_t kImageBlockSize = 512;

enum class SectorOrder { kProdos, kDos };

struct ImageLayout {
  SectorOrder order = SectorOrder::kProdos;
  uint64_t data_offset = 0;  // where block 0 begins
  // Bytes of the data area; blocks beyond it do not exist. 0: up to the
  // end of the file (raw images).
  uint64_t data_length = 0;
  bool is_2mg = false;
  bool locked = false;  // the 2MG "locked" flag
};

// The two DOS 3.3 sectors (in file order within their track) that hold the
// two halves of ProDOS block `block % 8` of a track, derived from the
// physical interleave of both systems.
std::array<int, 2> DosSectorsOfBlock(int block_in_track);

// Where the bytes of block `block` lie: up to two runs of 256 bytes in DOS
// order, one run of 512 in ProDOS order; `at` is where each run's bytes sit
// in the block. The runs come in the order a block is written: in DOS
// order its second half first. A stop between the two writes then leaves
// the first half old, and in a directory block that is the half that
// brings an entry to life (its storage type and name): the entry in the
// seventh slot, whose key pointer straddles byte 256, never points through
// a new low byte and an old high byte at another file's block.
struct BlockPieces {
  int count;
  uint64_t offset[2];
  std::size_t at[2];
  std::size_t size[2];
};
BlockPieces PiecesOfBlock(const ImageLayout& layout, uint32_t block);

// A 2MG header as the file's first bytes say it.
struct TwoImgHeader {
  uint32_t format = 0;  // 0 DOS order, 1 ProDOS order, 2 nibbles
  uint32_t flags = 0;
  uint32_t blocks = 0;
  uint64_t data_offset = 0;
  uint64_t data_length = 0;
  bool locked = false;
  char creator[5] = {};
};
// std::nullopt when `header` (the first `size` bytes of a file of
// `file_size`) is no 2MG header whose data lies inside the file.
std::optional<TwoImgHeader> Parse2mgHeader(const uint8_t* header, std::size_t size,
                                           uint64_t file_size);

// Whether `block` (512 bytes) reads as a ProDOS volume directory's key
// block for a volume of at most `blocks` blocks.
bool LooksLikeProdosRoot(const uint8_t* block, uint64_t blocks);

// How a whole file held in memory keeps its blocks, by its content (the
// table's rows read in place): a 2MG header (DOS or ProDOS order), a Disk
// II image whose block 2 reads as a volume only in DOS order (or in both
// and `dos_by_name`, a ".do" name), else raw blocks. std::nullopt for a 2MG
// of nibbles or one whose header is wrong.
std::optional<ImageLayout> DetectPlainLayout(const uint8_t* file, uint64_t size,
                                             bool dos_by_name);

// A 2MG header for a ProDOS-order image of `blocks` blocks.
std::array<uint8_t, k2mgHeaderSize> Make2mgHeader(uint16_t blocks, uint32_t format);

}  // namespace prodos
