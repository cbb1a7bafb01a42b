// The blocks of a disk kept as tracks of bits (WOZ) or bytes (.nib): where
// each block's sectors lie, read and written through track_bits. The
// tracks live in the container's file bytes; a write re-encodes the data
// fields of the block's sectors in place and names the bytes it changed.
// Each sector is decoded once, when the disk is scanned, and kept: reads
// come from there, and a write decodes what it left in the bits.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/disk_container.h"
#include "formats/track_bits.h"

namespace prodos {

// Where one track's bits lie in the file; absent tracks have bit_count 0.
struct TrackPlace {
  uint64_t offset = 0;
  uint32_t bit_count = 0;
};

enum class GcrKind { k525, k35 };

// Sectors a 3.5" track holds in its speed zone (12 outside, 8 inside).
int SectorsOnTrack35(int track);

// The physical sector of each ProDOS half-block on a 5.25" track: block k
// of the track is sectors kProdosPhysical[2k] and [2k + 1].
inline constexpr int kProdosPhysical[16] = {0, 2, 4, 6, 8, 10, 12, 14,
                                            1, 3, 5, 7, 9, 11, 13, 15};

class GcrDisk {
 public:
  // 5.25": `tracks` indexed by track (35 are used); 3.5": by track * 2 +
  // side, 80 tracks of `sides` sides.
  GcrDisk(GcrKind kind, int sides, std::vector<TrackPlace> tracks);

  // Finds every sector in `file`; call once before anything else.
  void Scan(const std::vector<uint8_t>& file);

  uint32_t block_count() const;
  bool ReadBlock(const std::vector<uint8_t>& file, uint32_t block, uint8_t* out) const;
  // The ranges of `file` changed go to `changes`.
  bool WriteBlock(std::vector<uint8_t>& file, uint32_t block, const uint8_t* in,
                  std::vector<ByteRange>& changes);

  std::vector<uint32_t> UnreadableBlocks() const;
  // Sectors found with a right address field, and the 13-sector marks.
  int sectors_found() const { return sectors_found_; }
  int thirteen_sector_marks() const { return thirteen_sector_marks_; }
  int sides() const { return sides_; }
  // Where each track lies in the file, as given.
  const std::vector<TrackPlace>& tracks() const { return tracks_; }

 private:
  struct Slot {
    int place = -1;  // index into tracks_, -1: not found
    uint32_t data_bit = 0;
    bool has_data = false;
    bool good = false;
    // The data field decodes as kept in decoded_, its disk bytes covering
    // `span` bits from data_bit on. Not kept: decoded from the bits.
    bool kept = false;
    uint32_t span = 0;
  };
  // The slots of a block's sectors: two on 5.25", one on 3.5".
  int SlotsOfBlock(uint32_t block, int slots[2]) const;
  TrackBits BitsOf(const std::vector<uint8_t>& file, int place) const;
  uint8_t* DecodedOf(int slot) { return decoded_.data() + sector_size_ * slot; }
  // The bytes of the file a slot's data field covers: one range, or two
  // when it runs across the end of its track.
  int FieldBytes(const Slot& slot, ByteRange ranges[2]) const;
  // Slots whose fields share bytes with `changed` are no longer kept.
  void Forget(const ByteRange& changed);

  GcrKind kind_;
  int sides_;
  std::vector<TrackPlace> tracks_;
  std::vector<Slot> slots_;       // 5.25": track * 16 + sector; 3.5": block order
  std::vector<int> first_slot_;   // 3.5": first slot of track * 2 + side
  std::size_t sector_size_;       // 256 or 524
  std::vector<uint8_t> decoded_;  // sector_size_ bytes a slot
  int sectors_found_ = 0;
  int thirteen_sector_marks_ = 0;
};

}  // namespace prodos
