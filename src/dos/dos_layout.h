// The structures of a DOS 3.3 or 3.2 disk, as fields over 256-byte
// sectors: the VTOC at track 17 sector 0, the catalog sectors it leads to,
// each entry of 35 bytes, and the track/sector lists of each file
// (Beneath Apple DOS; formats.md, section 16).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace prodos {

using DosSector = std::array<uint8_t, 256>;

// A track/sector pair: where a sector is, or (track 0) no sector.
struct DosTs {
  uint8_t track = 0;
  uint8_t sector = 0;
  bool operator==(const DosTs&) const = default;
  bool none() const { return track == 0; }
};

inline constexpr int kVtocTrack = 17;
inline constexpr int kMaxDosTracks = 50;  // the VTOC's bitmap holds 50 tracks

// VTOC fields.
inline constexpr int kVtocCatalogTrack = 0x01;  // and +$02 its sector
inline constexpr int kVtocRelease = 0x03;
inline constexpr int kVtocVolume = 0x06;
inline constexpr int kVtocPairsPerList = 0x27;
inline constexpr int kVtocLastTrack = 0x30;
inline constexpr int kVtocDirection = 0x31;
inline constexpr int kVtocTracks = 0x34;
inline constexpr int kVtocSectors = 0x35;
inline constexpr int kVtocBytesPerSector = 0x36;  // two bytes, little-endian
inline constexpr int kVtocBitmap = 0x38;          // four bytes a track

// Catalog sectors: the next one at +$01/+$02 (track 0 ends the chain),
// seven entries from +$0B.
inline constexpr int kCatalogNext = 0x01;
inline constexpr int kFirstEntry = 0x0B;
inline constexpr int kDosEntrySize = 35;
inline constexpr int kEntriesPerSector = 7;
// Entry fields: the T/S list (track 0: never used; $FF: deleted, the old
// track then in the name's last byte), type, name, sector count.
inline constexpr int kEntryTsTrack = 0x00;
inline constexpr int kEntryTsSector = 0x01;
inline constexpr int kEntryType = 0x02;
inline constexpr int kEntryName = 0x03;
inline constexpr int kNameLength = 30;
inline constexpr int kEntryDeletedTrack = kEntryName + kNameLength - 1;  // +$20
inline constexpr int kEntrySectors = 0x21;
inline constexpr uint8_t kDeletedMark = 0xFF;

// T/S list sectors: the next list at +$01/+$02, the file's sector number of
// the first pair at +$05, 122 pairs from +$0C.
inline constexpr int kListNext = 0x01;
inline constexpr int kListOffset = 0x05;
inline constexpr int kFirstPair = 0x0C;
inline constexpr int kPairsPerList = 122;

// Type bytes: bit 7 locks the file; one of the others says its type.
inline constexpr uint8_t kDosLocked = 0x80;
inline constexpr uint8_t kDosText = 0x00;         // T
inline constexpr uint8_t kDosInteger = 0x01;      // I
inline constexpr uint8_t kDosApplesoft = 0x02;    // A
inline constexpr uint8_t kDosBinary = 0x04;       // B
inline constexpr uint8_t kDosSpecial = 0x08;      // S
inline constexpr uint8_t kDosRelocatable = 0x10;  // R
inline constexpr uint8_t kDosNewA = 0x20;         // shown as A
inline constexpr uint8_t kDosNewB = 0x40;         // shown as B

// The type a type byte stands for: its highest type bit (the one CATALOG
// names), the lock bit left out; 0 for a text file.
uint8_t DosTypeOf(uint8_t type_byte);
// The letter CATALOG shows for it: T, I, A, B, S, R, and A and B for $20
// and $40.
char DosTypeLetter(uint8_t type_byte);

// A track's bitmap bits in the VTOC: a 32-bit big-endian word whose top
// bits are its sectors, the highest sector first; 1 = free.
bool VtocSectorFree(const DosSector& vtoc, int sectors_per_track, int track, int sector);
void SetVtocSectorFree(DosSector& vtoc, int sectors_per_track, int track, int sector,
                       bool free);

inline DosTs PairAt(const uint8_t* p) { return {p[0], p[1]}; }
inline void PutPair(uint8_t* p, DosTs ts) {
  p[0] = ts.track;
  p[1] = ts.sector;
}

// "T17 S0": how a sector is named in messages.
std::string SectorName(DosTs ts);

// Whether a sector reads as a VTOC of a disk of `sectors_per_track`
// sectors: 256 bytes a sector, that many sectors a track, 122 pairs a T/S
// list, 18 to 50 tracks; `why` (may be null) says what it lacks.
bool LooksLikeVtoc(const DosSector& vtoc, int sectors_per_track, std::string* why);

}  // namespace prodos
