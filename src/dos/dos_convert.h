// The one place DOS files and ProDOS files turn into each other: the type
// a DOS file has on the ProDOS side and its contents without DOS's header,
// and the DOS file a ProDOS file becomes. Both ways go through here, for
// export, show, copy and import alike.
//
//   DOS          ProDOS             contents on the ProDOS side
//   T  $00       TXT $04            to the first $00, unless non-zero bytes
//                                   follow (random-access text: its sectors
//                                   to the last non-zero byte, holes as zeros)
//   I  $01       INT $FA            after the 2-byte length
//   A  $02       BAS $FC aux $0801  after the 2-byte length
//   B  $04       BIN $06 aux load   after the 2-byte address and length
//   S  $08       $F2                all its sectors
//   R  $10       REL $FE            all its sectors
//   $20          $F3                all its sectors
//   $40          $F4                all its sectors
// Back: TXT, INT, BAS, BIN, $F2, REL, $F3, $F4 to those types (a header
// written for I, A and B), any other type to S with its bytes as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dos/dos_layout.h"
#include "dos/dos_volume.h"

namespace prodos {

inline constexpr uint8_t kProdosTxt = 0x04;
inline constexpr uint8_t kProdosBin = 0x06;
inline constexpr uint8_t kProdosS = 0xF2;
inline constexpr uint8_t kProdosNewA = 0xF3;
inline constexpr uint8_t kProdosNewB = 0xF4;
inline constexpr uint8_t kProdosInt = 0xFA;
inline constexpr uint8_t kProdosBas = 0xFC;
inline constexpr uint8_t kProdosRel = 0xFE;
inline constexpr uint16_t kApplesoftStart = 0x0801;
// The most an A, I or B file's 2-byte length can say.
inline constexpr std::size_t kMaxDosLength = 65'535;

// A DOS file's contents as the ProDOS file it converts to.
struct ProdosContents {
  uint8_t file_type = 0;
  uint16_t aux_type = 0;
  std::vector<uint8_t> data;
  // The header says more bytes than the sectors hold: `data` is what they
  // hold.
  bool short_of_length = false;
};
// From the type byte and every sector of the file (holes as zeros).
ProdosContents ProdosContentsOf(uint8_t type_byte, std::span<const uint8_t> sectors);

// The ProDOS type a DOS type byte converts to. A B file's aux type is its
// load address, which ProdosContentsOf reads from its first bytes (0 here).
struct ProdosTypeOfDos {
  uint8_t file_type = 0;
  uint16_t aux_type = 0;
};
ProdosTypeOfDos ProdosTypeOf(uint8_t type_byte);

// A DOS file as a ProDOS file, read from its volume.
struct DosAsProdos {
  std::string name;  // a valid ProDOS name, lower-case letters as the DOS name had them
  bool locked = false;
  ProdosContents contents;
  // What could not be read (see DosFileData): with keep_going, zeros there.
  std::vector<DosTs> unreadable;
  bool map_whole = true;
  bool complete() const { return unreadable.empty() && map_whole; }
};
DosAsProdos ReadAsProdos(const DosVolume& volume, const DosEntry& entry, bool keep_going);

// What a new DOS file holds.
struct DosFileForm {
  uint8_t type_byte = kDosSpecial;  // the lock bit included
  std::vector<uint8_t> bytes;       // DOS's header included
  // Whole sectors of zeros become holes (text files, whose random-access
  // form has them); other files keep every sector, as DOS's loaders stop
  // at a hole.
  bool holes = false;
};
// The DOS file of a ProDOS file's type and data; std::nullopt when it
// cannot be one (an I, A or B file over 65,535 bytes).
std::optional<DosFileForm> DosFormOf(uint8_t file_type, uint16_t aux_type,
                                     std::span<const uint8_t> data, bool locked);

}  // namespace prodos
