#include "formats/track_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "formats/gcr.h"
#include "formats/gcr_disk.h"
#include "formats/track_writer.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;

// Sector s of the test tracks: a pattern that differs from sector to sector.
Bytes SectorData(int s, std::size_t size = 256) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i)
    data[i] = static_cast<uint8_t>(i * 3 + s * 17 + 1);
  return data;
}

struct BuiltTrack {
  Bytes bits;
  uint32_t bit_count;
};

BuiltTrack Track525(int sync_bits, int lead = 40) {
  std::vector<Bytes> data;
  const uint8_t* sectors[16];
  for (int s = 0; s < 16; ++s) data.push_back(SectorData(s));
  for (int s = 0; s < 16; ++s) sectors[s] = data[s].data();
  BitWriter w;
  WriteTrack525(w, 254, 17, sectors, sync_bits, lead);
  return {w.bytes(), w.bit_count()};
}

// The same track turned so that it starts `by` bits later.
BuiltTrack Rotate(const BuiltTrack& t, uint32_t by) {
  BuiltTrack out{Bytes(t.bits.size(), 0), t.bit_count};
  for (uint32_t i = 0; i < t.bit_count; ++i) {
    const uint32_t from = (i + by) % t.bit_count;
    if ((t.bits[from >> 3] >> (7 - (from & 7))) & 1) out.bits[i >> 3] |= 0x80 >> (i & 7);
  }
  return out;
}

void ExpectAllSectors(const BuiltTrack& t) {
  const TrackBits bits{t.bits.data(), t.bit_count};
  const TrackScan scan = ScanTrack(bits, TrackFormat::k525);
  ASSERT_EQ(scan.sectors.size(), 16u);
  for (const TrackSector& s : scan.sectors) {
    EXPECT_EQ(s.volume, 254);
    EXPECT_EQ(s.track, 17);
    ASSERT_TRUE(s.data_good) << int(s.sector);
    uint8_t out[256];
    ASSERT_TRUE(DecodeSectorData(bits, TrackFormat::k525, s.data_bit, out));
    EXPECT_EQ(Bytes(out, out + 256), SectorData(s.sector));
  }
}

TEST(TrackBits, ReadsTracksOfEverySyncLength) {
  for (int sync_bits : {8, 9, 10}) {
    SCOPED_TRACE(sync_bits);
    ExpectAllSectors(Track525(sync_bits));
  }
}

TEST(TrackBits, AStartInsideAByteDoesNotLoseTheFraming) {
  // Turned by a few bits, the track's bit 0 falls inside a byte: the
  // latch reads garbage at first, and the sync bytes put it right.
  const BuiltTrack track = Track525(10);
  for (uint32_t by : {1u, 3u, 7u, 13u, 101u, 2000u}) {
    SCOPED_TRACE(by);
    ExpectAllSectors(Rotate(track, by));
  }
}

TEST(TrackBits, ASectorAcrossTheEndOfTheTrackIsReadAndWritten) {
  BuiltTrack straight = Track525(10);
  const TrackBits straight_bits{straight.bits.data(), straight.bit_count};
  const TrackScan before = ScanTrack(straight_bits, TrackFormat::k525);
  ASSERT_EQ(before.sectors.size(), 16u);
  // Turn the track so that sector 5's data field begins 1000 bits before
  // the end: its 2,744 bits run across it.
  const TrackSector& five = before.sectors[5];
  ASSERT_EQ(five.sector, 5);
  const uint32_t by = (five.data_bit + 1000) % straight.bit_count;
  BuiltTrack t = Rotate(straight, by);
  ExpectAllSectors(t);

  const TrackBits bits{t.bits.data(), t.bit_count};
  const TrackScan scan = ScanTrack(bits, TrackFormat::k525);
  const TrackSector* wrapped = nullptr;
  for (const auto& s : scan.sectors) {
    if (s.sector == 5) wrapped = &s;
  }
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->data_bit, t.bit_count - 1000);

  // Written in place: the new data reads back, the track keeps its length,
  // and no bit outside the field's two byte ranges changes.
  Bytes fresh = SectorData(99);
  uint8_t old[kNibbles525];
  uint32_t positions[kNibbles525];
  ASSERT_TRUE(ReadDiskBytes(bits, wrapped->data_bit, kNibbles525, old, positions));
  const auto nibbles = Encode62Sector256(fresh.data());
  Bytes after = t.bits;
  WriteDiskBytes(after.data(), t.bit_count, positions, nibbles.data(), kNibbles525);
  const auto ranges = CoveredBytes(t.bit_count, positions, kNibbles525);
  ASSERT_EQ(ranges.size(), 2u);
  for (uint32_t i = 0; i < after.size(); ++i) {
    bool inside = false;
    for (const auto& [first, end] : ranges) inside = inside || (i >= first && i < end);
    if (!inside) {
      EXPECT_EQ(after[i], t.bits[i]) << i;
    }
  }
  const TrackBits after_bits{after.data(), t.bit_count};
  uint8_t out[256];
  ASSERT_TRUE(DecodeSectorData(after_bits, TrackFormat::k525, wrapped->data_bit, out));
  EXPECT_EQ(Bytes(out, out + 256), fresh);
  // The other sectors are untouched and the scan still finds them all.
  EXPECT_EQ(ScanTrack(after_bits, TrackFormat::k525).sectors.size(), 16u);
}

TEST(TrackBits, ABadDataChecksumSpoilsThatSectorOnly) {
  BuiltTrack t = Track525(10);
  TrackBits bits{t.bits.data(), t.bit_count};
  const TrackScan scan = ScanTrack(bits, TrackFormat::k525);
  uint8_t old[kNibbles525];
  uint32_t positions[kNibbles525];
  ASSERT_TRUE(ReadDiskBytes(bits, scan.sectors[9].data_bit, kNibbles525, old, positions));
  // Another valid disk byte in the middle of sector 9's data.
  const uint8_t other = DiskByte62(static_cast<uint8_t>(ValueOfDiskByte62(old[200]) ^ 1));
  WriteDiskBytes(t.bits.data(), t.bit_count, positions + 200, &other, 1);
  const TrackScan damaged = ScanTrack(bits, TrackFormat::k525);
  ASSERT_EQ(damaged.sectors.size(), 16u);
  for (const auto& s : damaged.sectors)
    EXPECT_EQ(s.data_good, s.sector != 9) << int(s.sector);
}

TEST(TrackBits, AMissingAddressFieldLosesItsSector) {
  BuiltTrack t = Track525(10);
  TrackBits bits{t.bits.data(), t.bit_count};
  const TrackScan scan = ScanTrack(bits, TrackFormat::k525);
  // The address prolog's $D5 of sector 3 becomes another disk byte.
  const uint8_t other = 0x97;
  WriteDiskBytes(t.bits.data(), t.bit_count, &scan.sectors[3].address_bit, &other, 1);
  const TrackScan damaged = ScanTrack(bits, TrackFormat::k525);
  EXPECT_EQ(damaged.sectors.size(), 15u);
  for (const auto& s : damaged.sectors) EXPECT_NE(s.sector, 3);
}

TEST(TrackBits, AWrongAddressChecksumOrEpilogLosesItsSector) {
  for (int field : {10, 11}) {  // the checksum's second byte; the epilog's $DE
    BuiltTrack t = Track525(10);
    TrackBits bits{t.bits.data(), t.bit_count};
    const TrackScan scan = ScanTrack(bits, TrackFormat::k525);
    uint8_t address[14];
    uint32_t positions[14];
    ASSERT_TRUE(ReadDiskBytes(bits, scan.sectors[4].address_bit, 14, address, positions));
    const uint8_t other = field == 10 ? static_cast<uint8_t>(address[10] ^ 0x01) : 0xDF;
    WriteDiskBytes(t.bits.data(), t.bit_count, positions + field, &other, 1);
    EXPECT_EQ(ScanTrack(bits, TrackFormat::k525).sectors.size(), 15u) << field;
  }
}

// A 5.25" address field of volume 254, and a data field of `data` (its
// checksum nibble spoiled unless `good`), as the formatter lays them.
void Address525(BitWriter& w, uint8_t track, uint8_t sector) {
  for (uint8_t b : {0xD5, 0xAA, 0x96}) w.Byte(b);
  for (uint8_t f :
       {uint8_t{254}, track, sector, static_cast<uint8_t>(254 ^ track ^ sector)}) {
    w.Byte(Encode44(f)[0]);
    w.Byte(Encode44(f)[1]);
  }
  for (uint8_t b : {0xDE, 0xAA, 0xEB}) w.Byte(b);
}
void Data525(BitWriter& w, const Bytes& data, bool good = true) {
  for (uint8_t b : {0xD5, 0xAA, 0xAD}) w.Byte(b);
  auto nibbles = Encode62Sector256(data.data());
  if (!good)
    nibbles[342] = DiskByte62(static_cast<uint8_t>(ValueOfDiskByte62(nibbles[342]) ^ 1));
  for (uint8_t n : nibbles) w.Byte(n);
  for (uint8_t b : {0xDE, 0xAA, 0xEB}) w.Byte(b);
}

const TrackSector* SectorNumbered(const TrackScan& scan, int sector) {
  for (const TrackSector& s : scan.sectors) {
    if (s.sector == sector) return &s;
  }
  return nullptr;
}

TEST(TrackBits, AnAddressFieldWithNoDataBeforeTheNextHasNone) {
  // Sector 0's address, then sector 1's address and data a few syncs on:
  // sector 1's data is not sector 0's.
  BitWriter w;
  w.Syncs(40, 10);
  Address525(w, 17, 0);
  w.Syncs(5, 10);
  Address525(w, 17, 1);
  w.Syncs(5, 10);
  Data525(w, SectorData(1));
  w.Syncs(200, 10);
  const TrackScan scan = ScanTrack({w.bytes().data(), w.bit_count()}, TrackFormat::k525);
  ASSERT_NE(SectorNumbered(scan, 0), nullptr);
  ASSERT_NE(SectorNumbered(scan, 1), nullptr);
  EXPECT_FALSE(SectorNumbered(scan, 0)->has_data);
  EXPECT_TRUE(SectorNumbered(scan, 1)->data_good);
}

TEST(TrackBits, AGoodCopyOfASectorReplacesABadOne) {
  BitWriter w;
  w.Syncs(40, 10);
  for (bool good : {false, true}) {
    Address525(w, 17, 5);
    w.Syncs(5, 10);
    Data525(w, SectorData(good ? 5 : 6), good);
    w.Syncs(20, 10);
  }
  w.Syncs(200, 10);
  const TrackScan scan = ScanTrack({w.bytes().data(), w.bit_count()}, TrackFormat::k525);
  ASSERT_EQ(scan.sectors.size(), 1u);
  EXPECT_TRUE(scan.sectors[0].data_good);
  EXPECT_EQ(Bytes(scan.sectors[0].data.begin(), scan.sectors[0].data.begin() + 256),
            SectorData(5));
}

TEST(TrackBits, AWrongDataEpilogLeavesTheDataReadableButNotGood) {
  BuiltTrack t = Track525(10);
  TrackBits bits{t.bits.data(), t.bit_count};
  const TrackSector sector = ScanTrack(bits, TrackFormat::k525).sectors[6];
  uint8_t field[kNibbles525 + 1];
  uint32_t positions[kNibbles525 + 1];
  ASSERT_TRUE(ReadDiskBytes(bits, sector.data_bit, kNibbles525 + 1, field, positions));
  ASSERT_EQ(field[kNibbles525], 0xDE);
  const uint8_t other = 0xDF;
  WriteDiskBytes(t.bits.data(), t.bit_count, positions + kNibbles525, &other, 1);
  const TrackScan rescan = ScanTrack(bits, TrackFormat::k525);
  const TrackSector* damaged = SectorNumbered(rescan, 6);
  ASSERT_NE(damaged, nullptr);
  EXPECT_TRUE(damaged->data_decodes);
  EXPECT_FALSE(damaged->data_good);
}

// A 3.5" track 0, side 0: its sector `s`'s address field bytes from the
// prolog on, where each lies, and the scan of it.
struct Track35 {
  BuiltTrack track;
  uint8_t address[10];
  uint32_t positions[10];
};
Track35 TrackZero35(int s) {
  std::vector<Bytes> data;
  std::vector<const uint8_t*> sectors;
  for (int i = 0; i < 12; ++i) data.push_back(SectorData(i, 524));
  for (int i = 0; i < 12; ++i) sectors.push_back(data[i].data());
  BitWriter w;
  WriteTrack35(w, 0, 0, 0x22, sectors.data());
  Track35 t{{w.bytes(), w.bit_count()}, {}, {}};
  const TrackBits bits{t.track.bits.data(), t.track.bit_count};
  const TrackScan scan = ScanTrack(bits, TrackFormat::k35);  // `sector` points into it
  const TrackSector* sector = SectorNumbered(scan, s);
  EXPECT_NE(sector, nullptr);
  if (sector != nullptr)
    ReadDiskBytes(bits, sector->address_bit, 10, t.address, t.positions);
  return t;
}

TEST(TrackBits, ThreeAndAHalfInchFieldsThatLieLoseTheirSector) {
  // Address bytes: D5 AA 96, track, sector, side, format, checksum, DE AA.
  const struct {
    const char* what;
    int at;
    uint8_t value;
  } kCases[] = {
      {"a wrong checksum", 7, 0x97},
      // Invalid disk bytes both, whose values (-1) would XOR right.
      {"format and checksum no disk bytes", 6, 0xAA},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Track35 t = TrackZero35(0);
    WriteDiskBytes(t.track.bits.data(), t.track.bit_count, t.positions + c.at, &c.value,
                   1);
    if (c.at == 6)
      WriteDiskBytes(t.track.bits.data(), t.track.bit_count, t.positions + 7, &c.value,
                     1);
    const TrackScan scan =
        ScanTrack({t.track.bits.data(), t.track.bit_count}, TrackFormat::k35);
    EXPECT_EQ(scan.sectors.size(), 11u);
    EXPECT_EQ(SectorNumbered(scan, 0), nullptr);
  }
  // A data field that names another sector is not this one's.
  Track35 t = TrackZero35(3);
  const TrackBits bits{t.track.bits.data(), t.track.bit_count};
  const TrackSector sector = *SectorNumbered(ScanTrack(bits, TrackFormat::k35), 3);
  uint32_t number_at = 0;
  uint8_t number;
  ASSERT_TRUE(ReadDiskBytes(bits, sector.data_bit - 8, 1, &number, &number_at));
  ASSERT_EQ(ValueOfDiskByte62(number), 3);
  const uint8_t other = DiskByte62(4);
  WriteDiskBytes(t.track.bits.data(), t.track.bit_count, &number_at, &other, 1);
  EXPECT_FALSE(SectorNumbered(ScanTrack(bits, TrackFormat::k35), 3)->has_data);
}

TEST(TrackBits, AThirteenSectorTrackIsNamedAsSuch) {
  BitWriter w;
  w.Syncs(40, 9);
  for (int s = 0; s < 13; ++s) {
    for (uint8_t b : {0xD5, 0xAA, 0xB5}) w.Byte(b);
    for (uint8_t f : {uint8_t{254}, uint8_t{0}, static_cast<uint8_t>(s),
                      static_cast<uint8_t>(254 ^ s)}) {
      w.Byte(Encode44(f)[0]);
      w.Byte(Encode44(f)[1]);
    }
    for (uint8_t b : {0xDE, 0xAA, 0xEB}) w.Byte(b);
    w.Syncs(400, 9);  // DOS 3.2's formatter writes no data fields
  }
  const TrackScan scan = ScanTrack({w.bytes().data(), w.bit_count()}, TrackFormat::k525);
  EXPECT_TRUE(scan.sectors.empty());
  EXPECT_EQ(scan.thirteen_sector_marks, 13);
}

TEST(TrackBits, ThreeAndAHalfInchTracksReadWithTheirTags) {
  for (int track : {0, 20, 47, 64, 79}) {
    for (int side : {0, 1}) {
      const int n = SectorsOnTrack35(track);
      std::vector<Bytes> data;
      std::vector<const uint8_t*> sectors;
      for (int s = 0; s < n; ++s) data.push_back(SectorData(s + track, 524));
      for (int s = 0; s < n; ++s) sectors.push_back(data[s].data());
      BitWriter w;
      WriteTrack35(w, static_cast<uint8_t>(track), side, 0x22, sectors.data());
      const TrackBits bits{w.bytes().data(), w.bit_count()};
      const TrackScan scan = ScanTrack(bits, TrackFormat::k35);
      ASSERT_EQ(static_cast<int>(scan.sectors.size()), n);
      for (const auto& s : scan.sectors) {
        EXPECT_EQ(s.track, track);
        EXPECT_EQ((s.side & 0x20) != 0, side == 1);
        EXPECT_EQ(s.format, 0x22);
        ASSERT_TRUE(s.data_good);
        uint8_t out[524];
        ASSERT_TRUE(DecodeSectorData(bits, TrackFormat::k35, s.data_bit, out));
        EXPECT_EQ(Bytes(out, out + 524), data[s.sector]);
      }
    }
  }
}

TEST(TrackBits, InterleaveAsTheDriveSpecificationListsIt) {
  EXPECT_EQ(Interleave35(12), (std::vector<int>{0, 6, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11}));
  EXPECT_EQ(Interleave35(11), (std::vector<int>{0, 6, 1, 7, 2, 8, 3, 9, 4, 10, 5}));
  EXPECT_EQ(Interleave35(10), (std::vector<int>{0, 5, 1, 6, 2, 7, 3, 8, 4, 9}));
  EXPECT_EQ(Interleave35(8), (std::vector<int>{0, 4, 1, 5, 2, 6, 3, 7}));
}

TEST(TrackBits, EmptyAndTinyTracksEndTheScan) {
  const uint8_t zeros[64] = {};
  EXPECT_TRUE(ScanTrack({zeros, 0}, TrackFormat::k525).sectors.empty());
  EXPECT_TRUE(ScanTrack({zeros, 512}, TrackFormat::k525).sectors.empty());
  const uint8_t ones[2] = {0xFF, 0xFF};
  EXPECT_TRUE(ScanTrack({ones, 3}, TrackFormat::k35).sectors.empty());
  uint8_t out[8];
  EXPECT_FALSE(ReadDiskBytes({zeros, 512}, 0, 4, out, nullptr));
  EXPECT_FALSE(ReadDiskBytes({zeros, 0}, 0, 4, out, nullptr));
}

// The latch as the hardware shifts it, one bit at a time: the reading that
// ReadDiskBytes must give, however it gets there.
struct SlowRead {
  bool ok = false;
  Bytes values;
  std::vector<uint32_t> positions;
  uint32_t span = 0;
};

SlowRead ReadBitByBit(const Bytes& bits, uint32_t bit_count, uint32_t start, int count) {
  SlowRead r;
  if (count == 0) {
    r.ok = true;
    return r;
  }
  if (bit_count == 0) return r;
  uint64_t budget = uint64_t{bit_count} * 2 + uint64_t(count) * 16;
  uint32_t at = start % bit_count;
  uint64_t read = 0, first = 0;
  for (int i = 0; i < count; ++i) {
    int latch = 0;
    while (!(latch & 0x80)) {
      if (budget == 0) return r;
      --budget;
      const int bit = (bits[at >> 3] >> (7 - (at & 7))) & 1;
      if (latch == 0 && bit == 1) {
        r.positions.push_back(at);
        if (i == 0) first = read;
      }
      if (latch != 0 || bit == 1) latch = (latch << 1) | bit;
      ++read;
      if (++at == bit_count) at = 0;
    }
    r.values.push_back(static_cast<uint8_t>(latch));
  }
  r.ok = true;
  r.span = static_cast<uint32_t>(std::min<uint64_t>(read - first, bit_count));
  return r;
}

void ExpectSameReading(const Bytes& bits, uint32_t bit_count, uint32_t start, int count) {
  SCOPED_TRACE(testing::Message()
               << "bits " << bit_count << " start " << start << " count " << count);
  const SlowRead want = ReadBitByBit(bits, bit_count, start, count);
  Bytes values(count + 1, 0);
  std::vector<uint32_t> positions(count + 1, 0);
  uint32_t span = 12345;
  const bool ok = ReadDiskBytes({bits.data(), bit_count}, start, count, values.data(),
                                positions.data(), &span);
  ASSERT_EQ(ok, want.ok);
  if (!ok) return;
  values.resize(count);
  positions.resize(count);
  EXPECT_EQ(values, want.values);
  EXPECT_EQ(positions, want.positions);
  EXPECT_EQ(span, want.span);
}

TEST(TrackBits, TheLatchReadsAsTheBitsShiftIn) {
  std::mt19937 random(7);
  auto random_bits = [&](uint32_t bit_count, int ones_in_eight) {
    Bytes bits((bit_count + 7) / 8, 0);
    for (uint32_t i = 0; i < bit_count; ++i) {
      if (static_cast<int>(random() % 8) < ones_in_eight) bits[i >> 3] |= 0x80 >> (i & 7);
    }
    return bits;
  };
  // Lengths around the word the latch takes at once, tracks shorter than a
  // byte, long ones; few ones (long runs of zeros, the budget running out)
  // to all ones.
  const uint32_t kLengths[] = {1, 3, 7, 8, 9, 63, 64, 65, 71, 72, 100, 130, 1000, 51090};
  for (uint32_t length : kLengths) {
    for (int ones : {0, 1, 4, 7, 8}) {
      const Bytes bits = random_bits(length, ones);
      for (int trial = 0; trial < 6; ++trial) {
        const uint32_t start = static_cast<uint32_t>(random());
        const int count = static_cast<int>(random() % 700);
        ExpectSameReading(bits, length, start, count);
      }
      ExpectSameReading(bits, length, length - 1, 40);
    }
  }
  // A track whose only one bit is its last: every byte is read across the
  // end, two laps of budget giving out at once.
  Bytes lone(16, 0);
  lone[15] = 0x01;
  ExpectSameReading(lone, 128, 0, 3);
  // Real tracks, from every bit of a few bytes and across the end.
  const BuiltTrack track = Track525(10);
  for (uint32_t start = 0; start < 24; ++start)
    ExpectSameReading(track.bits, track.bit_count, start, kNibbles525);
  ExpectSameReading(track.bits, track.bit_count, track.bit_count - 100, 800);
}

TEST(TrackBits, TheScanKeepsWhatTheBitsDecodeTo) {
  // Every sector found with a data field carries what DecodeSectorData
  // makes of the bits, on damaged and turned tracks as on good ones.
  std::mt19937 random(11);
  std::vector<BuiltTrack> tracks = {Track525(10), Track525(8)};
  tracks.push_back(Rotate(tracks[0], 3000));
  for (int damage = 0; damage < 8; ++damage) {
    BuiltTrack t = tracks[0];
    for (int flips = 0; flips < 1 + damage * 5; ++flips) {
      const uint32_t at = static_cast<uint32_t>(random() % t.bit_count);
      t.bits[at >> 3] ^= static_cast<uint8_t>(0x80 >> (at & 7));
    }
    tracks.push_back(t);
  }
  // Shorter than a data field: whatever the scan finds runs round the
  // track more than once.
  BuiltTrack short_track = tracks[0];
  short_track.bit_count = 2400;
  tracks.push_back(short_track);
  int checked = 0, spoiled = 0;
  for (const BuiltTrack& t : tracks) {
    const TrackBits bits{t.bits.data(), t.bit_count};
    for (const TrackSector& s : ScanTrack(bits, TrackFormat::k525).sectors) {
      if (!s.has_data) continue;
      uint8_t out[256];
      uint32_t span = 0;
      const bool decodes =
          DecodeSectorData(bits, TrackFormat::k525, s.data_bit, out, &span);
      ASSERT_EQ(s.data_decodes, decodes) << int(s.sector);
      EXPECT_FALSE(s.data_good && !decodes);
      if (!decodes) {
        ++spoiled;
        continue;
      }
      ++checked;
      EXPECT_EQ(Bytes(s.data.begin(), s.data.begin() + 256), Bytes(out, out + 256));
      EXPECT_EQ(s.data_span, span);
    }
  }
  EXPECT_GT(checked, 80);
  EXPECT_GT(spoiled, 0);  // the damage reached some data fields
}

TEST(TrackBits, AFieldLongerThanItsTrackCoversAllOfIt) {
  // 30 bytes of eight ones each round a track of 100 bits: 240 bits, so
  // every byte of the track is written, though the last byte begins only
  // 32 bits after the first.
  const Bytes ones(13, 0xFF);
  uint8_t values[30];
  uint32_t positions[30];
  ASSERT_TRUE(ReadDiskBytes({ones.data(), 100}, 0, 30, values, positions));
  ASSERT_EQ(positions[29], 32u);
  const auto ranges = CoveredBytes(100, positions, 30);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0], (std::pair<uint32_t, uint32_t>{0, 13}));
  // Within one turn the range is the field's own.
  const auto part = CoveredBytes(100, positions, 4);
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(part[0], (std::pair<uint32_t, uint32_t>{0, 4}));
}

TEST(TrackBits, TheBitWriterLaysBitsAsOneAtATime) {
  // Against a writer of single bits: bytes and syncs of every length, at
  // every alignment.
  std::mt19937 random(5);
  for (int trial = 0; trial < 20; ++trial) {
    BitWriter w;
    std::vector<int> want;  // one entry a bit
    auto push = [&](uint8_t value, int zeros) {
      for (int i = 7; i >= 0; --i) want.push_back((value >> i) & 1);
      for (int z = 0; z < zeros; ++z) want.push_back(0);
    };
    for (int step = 0; step < 200; ++step) {
      if (random() % 3 == 0) {
        const int count = static_cast<int>(random() % 4);
        const int bits = 8 + static_cast<int>(random() % 3);
        w.Syncs(count, bits);
        for (int i = 0; i < count; ++i) push(0xFF, bits - 8);
      } else {
        const uint8_t value = static_cast<uint8_t>(random());
        w.Byte(value);
        push(value, 0);
      }
    }
    ASSERT_EQ(w.bit_count(), want.size());
    Bytes expected((want.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (want[i]) expected[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
    }
    EXPECT_EQ(w.bytes(), expected);
    const uint32_t bit_count = w.bit_count();
    EXPECT_EQ(w.TakeBytes(), expected);
    EXPECT_GT(bit_count, 0u);
    EXPECT_EQ(w.bit_count(), 0u);
    EXPECT_TRUE(w.bytes().empty());
  }
}

}  // namespace
}  // namespace prodos
