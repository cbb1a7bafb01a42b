#include "dos/dos_layout.h"

#include "formats/byte_fields.h"

namespace prodos {

uint8_t DosTypeOf(uint8_t type_byte) {
  for (uint8_t bit = 0x40; bit != 0; bit >>= 1) {
    if (type_byte & bit) return bit;
  }
  return kDosText;
}

char DosTypeLetter(uint8_t type_byte) {
  switch (DosTypeOf(type_byte)) {
    case kDosInteger:
      return 'I';
    case kDosApplesoft:
    case kDosNewA:
      return 'A';
    case kDosBinary:
    case kDosNewB:
      return 'B';
    case kDosSpecial:
      return 'S';
    case kDosRelocatable:
      return 'R';
    default:
      return 'T';
  }
}

bool VtocSectorFree(const DosSector& vtoc, int sectors_per_track, int track, int sector) {
  if (track < 0 || track >= kMaxDosTracks) return false;
  const uint32_t word = GetBe32(vtoc.data() + kVtocBitmap + 4 * track);
  return (word >> (32 - sectors_per_track + sector)) & 1;
}

void SetVtocSectorFree(DosSector& vtoc, int sectors_per_track, int track, int sector,
                       bool free) {
  if (track < 0 || track >= kMaxDosTracks) return;
  uint8_t* at = vtoc.data() + kVtocBitmap + 4 * track;
  const uint32_t bit = uint32_t{1} << (32 - sectors_per_track + sector);
  const uint32_t word = GetBe32(at);
  PutBe32(at, free ? word | bit : word & ~bit);
}

std::string SectorName(DosTs ts) {
  return "T" + std::to_string(ts.track) + " S" + std::to_string(ts.sector);
}

bool LooksLikeVtoc(const DosSector& vtoc, int sectors_per_track, std::string* why) {
  auto fail = [&](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  if (GetLe16(vtoc.data() + kVtocBytesPerSector) != 256)
    return fail("its VTOC names no sectors of 256 bytes");
  if (vtoc[kVtocSectors] != sectors_per_track)
    return fail("its VTOC says " + std::to_string(vtoc[kVtocSectors]) +
                " sectors a track, the disk has " + std::to_string(sectors_per_track));
  if (vtoc[kVtocPairsPerList] != kPairsPerList)
    return fail("its VTOC says " + std::to_string(vtoc[kVtocPairsPerList]) +
                " pairs a T/S list, not 122");
  if (vtoc[kVtocTracks] <= kVtocTrack || vtoc[kVtocTracks] > kMaxDosTracks)
    return fail("its VTOC says " + std::to_string(vtoc[kVtocTracks]) + " tracks");
  return true;
}

}  // namespace prodos
