#include "formats/disk13.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/byte_fields.h"
#include "formats/gcr53.h"
#include "formats/nibble_image.h"
#include "formats/woz.h"

namespace prodos {
namespace {

std::vector<uint8_t> PatternD13() {
  std::vector<uint8_t> d13(kD13Size);
  for (std::size_t i = 0; i < d13.size(); ++i)
    d13[i] = static_cast<uint8_t>((i / 256) * 3 + i % 251);
  return d13;
}

std::vector<TrackPlace> NibPlaces(uint64_t offset = 0) {
  std::vector<TrackPlace> places;
  for (int t = 0; t < kTracks13; ++t)
    places.push_back({offset + uint64_t(t) * kNibTrackSize, kNibTrackSize * 8});
  return places;
}

std::unique_ptr<Disk13Image> FromNib(std::vector<uint8_t> nib) {
  return Disk13Image::FromTracks(std::move(nib), NibPlaces(), Disk13Image::Kind::kNibbles,
                                 "nibble image (.nib)", {});
}

const uint8_t* SectorOf(const std::vector<uint8_t>& d13, int t, int s) {
  return d13.data() + std::size_t(256) * (t * kSectors13 + s);
}

TEST(Disk13, ANibbleImageReadsAsItsSectors) {
  const auto d13 = PatternD13();
  auto image = FromNib(EncodeNib13(d13));
  EXPECT_EQ(image->sectors_found(), 455);
  EXPECT_TRUE(image->UnreadableBlocks().empty());
  for (int t = 0; t < kTracks13; ++t) {
    for (int s = 0; s < kSectors13; ++s) {
      uint8_t out[256];
      ASSERT_TRUE(image->ReadSector(t, s, out));
      ASSERT_EQ(0, memcmp(out, SectorOf(d13, t, s), 256)) << t << " " << s;
    }
  }
}

TEST(Disk13, TracksLaySectorsInTheFormattersOrder) {
  BitWriter w;
  uint8_t sector[256] = {};
  const uint8_t* sectors[kSectors13];
  for (auto& p : sectors) p = sector;
  WriteTrack13(w, 254, 3, sectors, 9, 20);
  const std::vector<uint8_t> bits = w.bytes();
  const auto found = ScanTrack13({bits.data(), w.bit_count()});
  ASSERT_EQ(found.size(), 13u);
  for (int i = 0; i < kSectors13; ++i) {
    EXPECT_EQ(found[i].sector, kPhysicalOrder13[i]);
    EXPECT_EQ(found[i].track, 3);
    EXPECT_EQ(found[i].volume, 254);
    EXPECT_TRUE(found[i].data_good);
  }
}

// The blocks are the sectors two by two in track order.
TEST(Disk13, BlocksArePairsOfSectors) {
  const auto d13 = PatternD13();
  auto image = Disk13Image::FromD13(d13);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->block_count(), 228u);
  EXPECT_EQ(PlaceOfSector13(0, 1).block, 0u);
  EXPECT_EQ(PlaceOfSector13(0, 1).half, 1);
  EXPECT_EQ(PlaceOfSector13(1, 0).block, 6u);
  EXPECT_EQ(PlaceOfSector13(1, 0).half, 1);
  uint8_t block[512];
  ASSERT_TRUE(image->ReadBlock(6, block));
  EXPECT_EQ(0, memcmp(block, SectorOf(d13, 0, 12), 256));
  EXPECT_EQ(0, memcmp(block + 256, SectorOf(d13, 1, 0), 256));
  ASSERT_TRUE(image->ReadBlock(227, block));  // T34 S12 and no sector
  EXPECT_EQ(0, memcmp(block, SectorOf(d13, 34, 12), 256));
  for (int i = 256; i < 512; ++i) ASSERT_EQ(block[i], 0);
  EXPECT_FALSE(image->ReadBlock(228, block));
  EXPECT_EQ(Disk13Image::FromD13(std::vector<uint8_t>(kD13Size - 256)), nullptr);
}

TEST(Disk13, WritesReachTheNibblesAndNothingElse) {
  const auto d13 = PatternD13();
  auto image = FromNib(EncodeNib13(d13));
  const std::vector<uint8_t> before = image->bytes();
  uint8_t data[256];
  for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(255 - i);
  ASSERT_TRUE(image->WriteSector(17, 5, data));
  const auto changes = image->TakeChanges();
  ASSERT_FALSE(changes.empty());
  for (const ByteRange& r : changes) {
    EXPECT_GE(r.offset, uint64_t{17} * kNibTrackSize);
    EXPECT_LE(r.offset + r.length, uint64_t{18} * kNibTrackSize);
  }
  EXPECT_EQ(image->bytes().size(), before.size());
  // A fresh look at the file finds the new sector and the others as they were.
  auto again = FromNib(image->bytes());
  for (int s = 0; s < kSectors13; ++s) {
    uint8_t out[256];
    ASSERT_TRUE(again->ReadSector(17, s, out));
    EXPECT_EQ(0, memcmp(out, s == 5 ? data : SectorOf(d13, 17, s), 256)) << s;
  }
}

// DOS 3.2's INIT writes address fields only: such a sector reads as zeros
// and a write lays its data field where the track leaves room.
TEST(Disk13, ASectorNeverWrittenGetsItsDataField) {
  const auto d13 = PatternD13();
  std::vector<bool> written(455, true);
  for (int s = 0; s < kSectors13; ++s) written[20 * kSectors13 + s] = false;
  auto image = FromNib(EncodeNib13(d13, written));
  EXPECT_TRUE(image->UnreadableBlocks().empty());
  uint8_t out[256];
  ASSERT_TRUE(image->ReadSector(20, 4, out));
  for (uint8_t b : out) ASSERT_EQ(b, 0);
  // The block holding T20 S3 and S4 is written with S3 as it reads: only
  // S4 gets a data field.
  const HalfBlock place = PlaceOfSector13(20, 4);
  uint8_t block[512];
  ASSERT_TRUE(image->ReadBlock(place.block, block));
  for (int i = 0; i < 256; ++i)
    block[256 * place.half + i] = static_cast<uint8_t>(i ^ 0x5A);
  ASSERT_TRUE(image->WriteBlock(place.block, block));
  auto again = FromNib(image->bytes());
  ASSERT_TRUE(again->ReadSector(20, 4, out));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], i ^ 0x5A);
  const auto scan =
      ScanTrack13({again->bytes().data() + 20 * kNibTrackSize, kNibTrackSize * 8});
  int with_data = 0;
  for (const Sector13& s : scan) with_data += s.has_data;
  EXPECT_EQ(with_data, 1);
  EXPECT_EQ(scan.size(), 13u);
}

TEST(Disk13, ABadDataFieldIsUnreadable) {
  const auto d13 = PatternD13();
  std::vector<uint8_t> nib = EncodeNib13(d13);
  // The data of the first sector on track 2 (sector 0): its prolog comes
  // after the address field and 10 syncs.
  const std::size_t track = 2 * kNibTrackSize;
  std::size_t at = track;
  while (!(nib[at] == 0xD5 && nib[at + 1] == 0xAA && nib[at + 2] == 0xAD)) ++at;
  nib[at + 3 + 50] =
      DiskByte53(static_cast<uint8_t>(ValueOfDiskByte53(nib[at + 53]) ^ 1));
  auto image = FromNib(nib);
  uint8_t out[256];
  EXPECT_FALSE(image->ReadSector(2, 0, out));
  EXPECT_TRUE(image->ReadSector(2, 1, out));
  const auto unreadable = image->UnreadableBlocks();
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0], PlaceOfSector13(2, 0).block);
}

TEST(Disk13, AWozImageGetsItsCrcOnFinish) {
  // Tracks of 9-bit syncs, as bits: a stand-in file with the tracks at
  // 512-byte places and room for the header's CRC.
  const auto d13 = PatternD13();
  std::vector<uint8_t> file(1536, 0);
  std::memcpy(file.data(), "WOZ2\xFF\x0A\x0D\x0A", 8);
  std::vector<TrackPlace> places;
  for (int t = 0; t < kTracks13; ++t) {
    BitWriter w;
    const uint8_t* sectors[kSectors13];
    for (int s = 0; s < kSectors13; ++s) sectors[s] = SectorOf(d13, t, s);
    w.Syncs(40, 9);
    WriteTrack13(w, 254, static_cast<uint8_t>(t), sectors, 9, 30);
    std::vector<uint8_t> bits = w.bytes();
    places.push_back({file.size(), w.bit_count()});
    bits.resize((bits.size() + 511) / 512 * 512, 0);
    file.insert(file.end(), bits.begin(), bits.end());
  }
  auto image = Disk13Image::FromTracks(file, places, Disk13Image::Kind::kWoz,
                                       "WOZ 2, 5.25 inch", {});
  EXPECT_EQ(image->sectors_found(), 455);
  uint8_t data[256] = {1, 2, 3};
  ASSERT_TRUE(image->WriteSector(30, 12, data));
  image->Finish();
  EXPECT_EQ(GetLe32(image->bytes().data() + 8), WozCrc(image->bytes()));
  uint8_t out[256];
  ASSERT_TRUE(image->ReadSector(30, 12, out));
  EXPECT_EQ(0, memcmp(out, data, 256));
  EXPECT_EQ(image->Describe(), "WOZ 2, 5.25 inch");
}

}  // namespace
}  // namespace prodos
