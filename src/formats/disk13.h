// DOS 3.2's 13-sector 5.25" disks: address fields D5 AA B5, data fields
// in 5-and-3 code, sectors numbered as DOS reads them (no interleave in
// software: the formatter spreads them round the track). Held as track
// bits (WOZ), track bytes (.nib) or plain sectors (.d13, track by track,
// 256 bytes a sector), behind the container interface of the other
// images. Its "blocks" are the sectors two by two in track order (block b
// is sectors 2b and 2b + 1 counted track * 13 + sector), so that a disk
// of sectors rides on the block devices and their write-back; the last
// block's second half is no sector (reads zeros, writes are dropped).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/disk_container.h"
#include "formats/gcr_disk.h"
#include "formats/track_bits.h"
#include "formats/track_writer.h"

namespace prodos {

inline constexpr int kTracks13 = 35;
inline constexpr int kSectors13 = 13;
inline constexpr uint64_t kD13Size = uint64_t{kTracks13} * kSectors13 * 256;  // 116,480
inline constexpr uint32_t kBlocks13 = (kTracks13 * kSectors13 + 1) / 2;       // 228

// The order a DOS 3.2 formatter lays the sectors round a track.
inline constexpr int kPhysicalOrder13[kSectors13] = {0, 10, 7,  4, 1, 11, 8,
                                                     5, 2,  12, 9, 6, 3};

// The block of a 13-sector disk that holds sector (track, sector), and
// which half of it.
struct HalfBlock {
  uint32_t block = 0;
  int half = 0;
};
inline HalfBlock PlaceOfSector13(int track, int sector) {
  const int index = track * kSectors13 + sector;
  return {static_cast<uint32_t>(index / 2), index % 2};
}

// One sector of a 13-sector track as its address field names it.
struct Sector13 {
  uint8_t volume = 0;
  uint8_t track = 0;
  uint8_t sector = 0;
  uint32_t address_bit = 0;    // the $D5 of the address prolog
  uint32_t after_address = 0;  // the bit after the address epilog's third byte
  // Bits from after_address to the next address prolog on the track: the
  // room a data field written anew may take.
  uint32_t room = 0;
  bool has_data = false;      // a data prolog follows the address field
  uint32_t data_bit = 0;      // the first of the 411 data disk bytes
  bool data_decodes = false;  // checksum right
  bool data_good = false;     // and the epilog's DE AA follow
};

// Every sector whose address field (with a right checksum and epilog)
// begins in the track's bits; each sector number once, the first copy
// whose data reads.
std::vector<Sector13> ScanTrack13(const TrackBits& track);

// The 256 bytes of a data field from `data_bit` on.
bool DecodeSector13(const TrackBits& track, uint32_t data_bit, uint8_t* out);

// A 13-sector track laid as DOS 3.2's formatter and its writes leave it:
// sectors in kPhysicalOrder13, each an address field, 10 syncs and (when
// sectors[s] is not null) its data field, then `gap` syncs. `sync_bits`
// 8 gives a byte-aligned (.nib) track.
void WriteTrack13(BitWriter& out, uint8_t volume, uint8_t track,
                  const uint8_t* const sectors[kSectors13], int sync_bits, int gap);

// A .nib file (35 tracks of 6656 bytes) of a .d13's sectors; `written[t *
// 13 + s]` false leaves that sector as the formatter does, without a data
// field (empty: every sector written).
std::vector<uint8_t> EncodeNib13(const std::vector<uint8_t>& d13,
                                 const std::vector<bool>& written = {});

class Disk13Image : public DiskContainer {
 public:
  enum class Kind { kSectors, kNibbles, kWoz };

  // A .d13 file; nullptr when its length is not 116,480.
  static std::unique_ptr<Disk13Image> FromD13(std::vector<uint8_t> file);
  // A disk of tracks: `tracks` indexed by track (35 are used), in the bytes
  // of a .nib (kNibbles: whole bytes, syncs written as 8 bits) or a WOZ
  // file (kWoz: syncs of 9 bits; Finish() brings its CRC32 up to date).
  // `description` and `fields` are the container's, for the open line and
  // stat.
  static std::unique_ptr<Disk13Image> FromTracks(
      std::vector<uint8_t> file, std::vector<TrackPlace> tracks, Kind kind,
      std::string description, std::vector<std::pair<std::string, std::string>> fields);

  // One 256-byte sector. A sector whose address field is there but whose
  // data field was never written (DOS 3.2's INIT writes address fields
  // only) reads as zeros; writing it lays a data field after its address
  // field, where the track leaves room before the next.
  bool ReadSector(int track, int sector, uint8_t* out);
  bool WriteSector(int track, int sector, const uint8_t* in);

  uint32_t block_count() const override { return kBlocks13; }
  bool ReadBlock(uint32_t block, uint8_t* out) override;
  bool WriteBlock(uint32_t block, const uint8_t* in) override;
  bool writes_in_place() const override { return true; }
  std::vector<ByteRange> TakeChanges() override { return std::exchange(changes_, {}); }
  void Finish() override;
  const std::vector<uint8_t>& bytes() const override { return file_; }
  bool write_protected() const override { return write_protected_; }
  // The container's flag (a WOZ header's, a locked 2MG's) on the disk.
  void set_write_protected(bool protect) { write_protected_ = protect; }
  std::string Describe() const override { return description_; }
  std::vector<std::pair<std::string, std::string>> Fields() const override {
    return fields_;
  }
  // Blocks with a sector whose address field was not found or whose data
  // field does not decode.
  std::vector<uint32_t> UnreadableBlocks() const override;

  Kind kind() const { return kind_; }
  // Address fields found (455 on a whole disk; all for a .d13).
  int sectors_found() const;

 private:
  Disk13Image(std::vector<uint8_t> file, Kind kind);
  TrackBits BitsOf(int track) const;
  void ScanTrack(int track);
  const Sector13* Find(int track, int sector) const;
  bool WriteNewField(int track, const Sector13& at, const uint8_t* in);
  void TrackChanged(int track);

  std::vector<uint8_t> file_;
  Kind kind_;
  std::vector<TrackPlace> tracks_;
  std::vector<std::vector<Sector13>> found_;  // a track's sectors
  std::string description_;
  std::vector<std::pair<std::string, std::string>> fields_;
  std::vector<ByteRange> changes_;
  bool write_protected_ = false;
};

}  // namespace prodos
