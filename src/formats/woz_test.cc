#include "formats/woz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "formats/byte_fields.h"
#include "formats/container_open.h"
#include "formats/gcr.h"
#include "formats/track_writer.h"
#include "support/exact_bytes.h"
#include "support/image_test_files.h"
#include "test_support.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ExactCopy;
using testing::Floptool;
using testing::HaveFloptool;
using testing::ReadFileBytes;
using testing::SampleVolume;
using testing::WriteFileBytes;

std::unique_ptr<WozImage> OpenWoz(Bytes file) {
  std::string error;
  auto woz = WozImage::Open(std::move(file), error);
  EXPECT_NE(woz, nullptr) << error;
  return woz;
}

void ExpectBlocks(DiskContainer& image, const Bytes& blocks) {
  ASSERT_EQ(image.block_count() * 512u, blocks.size());
  uint8_t block[512];
  for (uint32_t b = 0; b < image.block_count(); ++b) {
    ASSERT_TRUE(image.ReadBlock(b, block)) << b;
    ASSERT_EQ(std::memcmp(block, blocks.data() + b * 512, 512), 0) << b;
  }
}

// A WOZ 2 file of 5.25" tracks `tracks` (bits, bit count), TMAP one to one.
Bytes WozOfTracks(const std::vector<std::pair<Bytes, uint32_t>>& tracks) {
  Bytes file = EncodeWoz(Bytes(280 * 512, 0));
  file.resize(1536);
  std::memset(file.data() + 256, 0, 1280);
  std::memset(file.data() + 88, 0xFF, 160);
  uint16_t block = 3;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    file[88 + t * 4] = static_cast<uint8_t>(t);
    Bytes bits = tracks[t].first;
    const uint16_t n = static_cast<uint16_t>((bits.size() + 511) / 512);
    bits.resize(n * 512u, 0);
    PutLe16(file.data() + 256 + t * 8, block);
    PutLe16(file.data() + 258 + t * 8, n);
    PutLe32(file.data() + 260 + t * 8, tracks[t].second);
    file.insert(file.end(), bits.begin(), bits.end());
    block = static_cast<uint16_t>(block + n);
  }
  PutLe32(file.data() + 252, static_cast<uint32_t>(file.size() - 256));
  PutLe32(file.data() + 8, WozCrc(file));
  return file;
}

TEST(Woz, EncodedImagesReadBackEveryBlock) {
  for (uint16_t blocks : {280, 800, 1600}) {
    SCOPED_TRACE(blocks);
    const Bytes volume = SampleVolume(blocks);
    auto woz = OpenWoz(EncodeWoz(volume));
    ASSERT_NE(woz, nullptr);
    ExpectBlocks(*woz, volume);
    EXPECT_TRUE(woz->UnreadableBlocks().empty());
    EXPECT_TRUE(woz->Warnings().empty());
    EXPECT_EQ(woz->Describe(), blocks == 280 ? "WOZ 2, 5.25 inch" : "WOZ 2, 3.5 inch");
    EXPECT_EQ(woz->info().creator, "prodos-shell");
    EXPECT_EQ(woz->info().sides, blocks == 1600 ? 2 : 1);
    EXPECT_EQ(woz->info().bit_timing, blocks == 280 ? 32 : 16);
    EXPECT_FALSE(woz->write_protected());
  }
}

// The volume sizes a WOZ holds, and floptool's name for their raw form.
constexpr struct {
  uint16_t blocks;
  const char* raw_format;
} kFloptoolCases[] = {{280, "a2_16sect_prodos"}, {800, "apple_gcr"}, {1600, "apple_gcr"}};

TEST(Woz, FloptoolReadsWhatWeWrite) {
  if (!HaveFloptool()) GTEST_SKIP() << "floptool is not installed";
  const testing::ImageTempDir folder;
  const std::string& dir = folder.path();
  for (const auto& c : kFloptoolCases) {
    SCOPED_TRACE(c.blocks);
    const Bytes volume = SampleVolume(c.blocks);
    WriteFileBytes(dir + "/ours.woz", EncodeWoz(volume));
    ASSERT_TRUE(Floptool("woz", c.raw_format, dir + "/ours.woz", dir + "/back.po"));
    EXPECT_EQ(ReadFileBytes(dir + "/back.po"), volume);
    std::remove((dir + "/back.po").c_str());
  }
}

TEST(Woz, WeReadWhatFloptoolWrites) {
  if (!HaveFloptool()) GTEST_SKIP() << "floptool is not installed";
  const testing::ImageTempDir folder;
  const std::string& dir = folder.path();
  for (const auto& c : kFloptoolCases) {
    SCOPED_TRACE(c.blocks);
    const Bytes volume = SampleVolume(c.blocks);
    WriteFileBytes(dir + "/in.po", volume);
    ASSERT_TRUE(Floptool(c.raw_format, "woz", dir + "/in.po", dir + "/theirs.woz"));
    auto woz = OpenWoz(ReadFileBytes(dir + "/theirs.woz"));
    ASSERT_NE(woz, nullptr);
    ExpectBlocks(*woz, volume);
    EXPECT_TRUE(woz->Warnings().empty());  // their CRC32 is ours
    // A block written here reads back through floptool.
    Bytes changed = volume;
    for (int i = 0; i < 512; ++i) changed[7 * 512 + i] = static_cast<uint8_t>(i ^ 0x5A);
    ASSERT_TRUE(woz->WriteBlock(7, changed.data() + 7 * 512));
    woz->Finish();
    WriteFileBytes(dir + "/theirs.woz", woz->bytes());
    std::remove((dir + "/back.po").c_str());
    ASSERT_TRUE(Floptool("woz", c.raw_format, dir + "/theirs.woz", dir + "/back.po"));
    EXPECT_EQ(ReadFileBytes(dir + "/back.po"), changed);
    std::remove((dir + "/back.po").c_str());
  }
}

TEST(Woz, AWriteChangesOnlyItsDataFieldsAndFinishSetsTheCrc) {
  for (uint16_t blocks : {280, 1600}) {
    SCOPED_TRACE(blocks);
    const Bytes volume = SampleVolume(blocks);
    const Bytes original = EncodeWoz(volume);
    auto woz = OpenWoz(original);
    const Bytes fresh = testing::Pattern(512, 77);
    const uint32_t block = blocks == 280 ? 100 : 1234;
    ASSERT_TRUE(woz->WriteBlock(block, fresh.data()));
    const std::vector<ByteRange> changes = woz->TakeChanges();
    ASSERT_EQ(changes.size(), blocks == 280 ? 2u : 1u);
    const Bytes& now = woz->bytes();
    ASSERT_EQ(now.size(), original.size());
    std::vector<bool> inside(now.size(), false);
    for (const ByteRange& r : changes) {
      // About one data field each: 343 or 703 disk bytes.
      EXPECT_LE(r.length, blocks == 280 ? 345u : 705u);
      for (uint64_t i = r.offset; i < r.offset + r.length; ++i) inside[i] = true;
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (!inside[i]) {
        ASSERT_EQ(now[i], original[i]) << i;
      }
    }
    EXPECT_TRUE(woz->TakeChanges().empty());
    woz->Finish();
    const auto crc = woz->TakeChanges();
    ASSERT_EQ(crc.size(), 1u);
    EXPECT_EQ(crc[0].offset, 8u);
    EXPECT_EQ(GetLe32(woz->bytes().data() + 8), WozCrc(woz->bytes()));
    Bytes expected = volume;
    std::memcpy(expected.data() + block * 512, fresh.data(), 512);
    auto again = OpenWoz(woz->bytes());
    ExpectBlocks(*again, expected);
  }
}

TEST(Woz, AWrongCrcIsAWarningAndWriteProtectIsKept) {
  Bytes file = EncodeWoz(SampleVolume(280));
  file[8] ^= 0xFF;
  auto woz = OpenWoz(file);
  EXPECT_EQ(woz->Warnings().size(), 1u);
  EXPECT_TRUE(woz->Notes().empty());
  file[8] ^= 0xFF;
  file[22] = 1;  // INFO write protected
  PutLe32(file.data() + 8, WozCrc(file));
  woz = OpenWoz(file);
  EXPECT_TRUE(woz->write_protected());
  EXPECT_TRUE(woz->Warnings().empty());
  // A CRC of 0 means none was computed: no warning either.
  PutLe32(file.data() + 8, 0);
  EXPECT_TRUE(OpenWoz(file)->Warnings().empty());
}

// The same disk as WOZ 1: fixed 6656-byte TRK records.
Bytes WozOneOf(const Bytes& woz2) {
  Bytes out(woz2.begin(), woz2.begin() + 256);
  std::memcpy(out.data(), "WOZ1", 4);
  out[20] = 1;  // INFO version
  std::memset(out.data() + 20 + 37, 0, 23);
  for (int t = 0; t < 35; ++t) {
    const uint8_t* e = woz2.data() + 256 + t * 8;
    const uint32_t bits = GetLe32(e + 4);
    Bytes record(6656, 0);
    std::memcpy(record.data(), woz2.data() + GetLe16(e) * 512, (bits + 7) / 8);
    PutLe16(record.data() + 6646, static_cast<uint16_t>((bits + 7) / 8));
    PutLe16(record.data() + 6648, static_cast<uint16_t>(bits));
    PutLe16(record.data() + 6650, 0xFFFF);
    out.insert(out.end(), record.begin(), record.end());
  }
  PutLe32(out.data() + 252, 35 * 6656);
  PutLe32(out.data() + 8, WozCrc(out));
  return out;
}

TEST(Woz, VersionOneImagesRead) {
  const Bytes volume = SampleVolume(280);
  auto woz = OpenWoz(WozOneOf(EncodeWoz(volume)));
  ASSERT_NE(woz, nullptr);
  EXPECT_EQ(woz->Describe(), "WOZ 1, 5.25 inch");
  ExpectBlocks(*woz, volume);
}

TEST(Woz, OtherChunksAndMetaAreKeptByteForByte) {
  Bytes file = EncodeWoz(SampleVolume(280));
  const std::string meta = "title\tMy disk\nlanguage\tEnglish\n";
  auto add_chunk = [&](const char* id, const std::string& data) {
    const std::size_t at = file.size();
    file.resize(at + 8 + data.size());
    std::memcpy(file.data() + at, id, 4);
    PutLe32(file.data() + at + 4, static_cast<uint32_t>(data.size()));
    std::memcpy(file.data() + at + 8, data.data(), data.size());
  };
  add_chunk("META", meta);
  add_chunk("WXYZ", std::string("\x01\x02\x03", 3));
  PutLe32(file.data() + 8, WozCrc(file));
  auto woz = OpenWoz(file);
  ASSERT_EQ(woz->meta().size(), 2u);
  EXPECT_EQ(woz->meta()[0], (std::pair<std::string, std::string>{"title", "My disk"}));
  const Bytes fresh(512, 0x42);
  ASSERT_TRUE(woz->WriteBlock(3, fresh.data()));
  woz->Finish();
  const Bytes& now = woz->bytes();
  ASSERT_EQ(now.size(), file.size());
  const std::size_t tail = 8 + meta.size() + 8 + 3;
  EXPECT_TRUE(std::equal(now.end() - tail, now.end(), file.end() - tail));
}

TEST(Woz, DamagedHeadersAreRefusedWithAReason) {
  const Bytes good = EncodeWoz(SampleVolume(280));
  const struct {
    const char* what;
    std::size_t at;
    uint8_t value;
  } kCases[] = {{"magic", 0, 'X'},
                {"tail", 5, 0x00},
                {"INFO id", 12, 'X'},
                {"disk type", 21, 7},
                {"TRKS id", 248, 'X'}};
  for (const auto& c : kCases) {
    Bytes file = good;
    file[c.at] = c.value;
    std::string error;
    EXPECT_EQ(WozImage::Open(file, error), nullptr) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::string error;
  EXPECT_EQ(WozImage::Open(Bytes(good.begin(), good.begin() + 300), error), nullptr);
  // A file cut inside its header has no CRC to take.
  EXPECT_EQ(WozCrc(ExactCopy(Bytes(good.begin(), good.begin() + 11))), 0u);
}

// A WOZ file of the header and `chunks` (id, data) in order.
Bytes WozOfChunks(const std::vector<std::pair<std::string, Bytes>>& chunks,
                  char version = '2') {
  Bytes file = {'W', 'O', 'Z', static_cast<uint8_t>(version), 0xFF, 0x0A, 0x0D, 0x0A, 0,
                0,   0,   0};
  for (const auto& [id, data] : chunks) {
    file.insert(file.end(), id.begin(), id.end());
    const size_t at = file.size();
    file.resize(at + 4);
    PutLe32(file.data() + at, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
  }
  return file;
}

// A 5.25" WOZ 2 INFO chunk's data.
Bytes Info525() {
  Bytes info(60, 0);
  info[0] = 2;
  info[1] = 1;
  info[37] = 1;
  info[39] = 32;
  return info;
}

// The TRKS entry of track `t` in an image EncodeWoz made.
uint8_t* TrackEntry(Bytes& file, int t) { return file.data() + 256 + t * 8; }

std::vector<uint32_t> BlocksOfTrack(uint32_t track) {
  std::vector<uint32_t> blocks;
  for (uint32_t b = track * 8; b < track * 8 + 8; ++b) blocks.push_back(b);
  return blocks;
}

// One row a guard: a cut or lying file and what the guard makes of it,
// either a refusal (`error`) or an image whose lying track stays absent
// (its blocks `unreadable`). Every file is opened from a heap copy of its
// exact size, so that a read past its end shows under AddressSanitizer.
struct WozGuardCase {
  const char* what;
  std::function<Bytes()> make;
  const char* error;                 // refused with this reason, or null
  std::vector<uint32_t> unreadable;  // opened: these blocks and no others
};

std::vector<WozGuardCase> WozGuardCases() {
  static const Bytes good = EncodeWoz(SampleVolume(280));
  auto edit = [](std::function<void(Bytes&)> change) {
    return [change] {
      Bytes file = good;
      change(file);
      return file;
    };
  };
  const Bytes no_tracks(160, 0xFF), no_entries(1280, 0);
  const char* kNoHeader = "no WOZ header";
  const char* kNoChunk = "a WOZ image without its INFO, TMAP or TRKS chunk";
  return {
      {"cut inside the header",
       [] { return Bytes(good.begin(), good.begin() + 11); },
       kNoHeader,
       {}},
      {"not WOZ", edit([](Bytes& f) { f[0] = 'X'; }), kNoHeader, {}},
      {"WOZ3", edit([](Bytes& f) { f[3] = '3'; }), kNoHeader, {}},
      {"magic tail", edit([](Bytes& f) { f[5] = 0; }), kNoHeader, {}},
      {"INFO id", edit([](Bytes& f) { f[12] = 'X'; }), kNoChunk, {}},
      {"TMAP id", edit([](Bytes& f) { f[80] = 'X'; }), kNoChunk, {}},
      {"TRKS id", edit([](Bytes& f) { f[248] = 'X'; }), kNoChunk, {}},
      {"TRKS longer than the file",
       edit([](Bytes& f) { PutLe32(&f[252], 0x7FFFFFF0); }),
       kNoChunk,
       {}},
      {"1-byte INFO chunk ending the file",
       [=] {
         return WozOfChunks({{"TMAP", no_tracks}, {"TRKS", no_entries}, {"INFO", {2}}});
       },
       kNoChunk,
       {}},
      {"1-byte TMAP chunk ending the file",
       [=] {
         return WozOfChunks({{"INFO", Info525()}, {"TRKS", no_entries}, {"TMAP", {0}}});
       },
       kNoChunk,
       {}},
      {"disk type 7",
       edit([](Bytes& f) { f[21] = 7; }),
       "a WOZ image of an unknown disk type",
       {}},
      {"TRKS table cut short",
       [=] {
         return WozOfChunks(
             {{"INFO", Info525()}, {"TMAP", no_tracks}, {"TRKS", Bytes(100)}});
       },
       "a WOZ 2 image whose TRKS chunk is cut short",
       {}},
  };
}

// Tracks whose entries lie stay absent; the rest of the disk reads.
std::vector<WozGuardCase> WozTrackGuardCases() {
  static const Bytes good = EncodeWoz(SampleVolume(280));
  auto edit = [](std::function<void(Bytes&)> change) {
    return [change] {
      Bytes file = good;
      change(file);
      return file;
    };
  };
  return {
      {"track starting in the header's blocks", edit([](Bytes& f) {
         // Track 3's bits moved to block 3 (where track 0's were) and its
         // entry started a block early, at block 2 (zeros, unused TRKS
         // entries): only the start lies.
         uint8_t* zero = TrackEntry(f, 0);
         uint8_t* three = TrackEntry(f, 3);
         const size_t a = GetLe16(zero) * 512u, b = GetLe16(three) * 512u;
         std::swap_ranges(f.begin() + a, f.begin() + a + 13 * 512, f.begin() + b);
         PutLe16(zero, static_cast<uint16_t>(b / 512));
         PutLe16(three, 2);
         PutLe16(three + 2, static_cast<uint16_t>(GetLe16(three + 2) + 1));
         PutLe32(three + 4, GetLe32(three + 4) + 4096);
       }),
       nullptr, BlocksOfTrack(3)},
      {"more bits than the track's blocks", edit([](Bytes& f) {
         uint8_t* e = TrackEntry(f, 3);
         PutLe32(e + 4, GetLe16(e + 2) * 4096u + 1);
       }),
       nullptr, BlocksOfTrack(3)},
      {"track blocks past the end of the file", edit([](Bytes& f) {
         uint8_t* e = TrackEntry(f, 34);
         PutLe16(e + 2, static_cast<uint16_t>(GetLe16(e + 2) + 1));
       }),
       nullptr, BlocksOfTrack(34)},
      {"TMAP naming entry 200", edit([](Bytes& f) { f[88 + 12] = 200; }), nullptr,
       BlocksOfTrack(3)},
      {"3.5 inch TMAP naming entry 200",
       [] {
         Bytes f = EncodeWoz(SampleVolume(800));
         f[88 + 10] = 200;  // track 5, side 0: blocks 60 to 71
         return f;
       },
       nullptr,
       {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71}},
      {"WOZ 1 bit count past its record",
       [] {
         Bytes f = WozOneOf(good);
         PutLe16(f.data() + 256 + 5 * 6656 + 6648, 6646 * 8 + 1);
         return f;
       },
       nullptr, BlocksOfTrack(5)},
      {"WOZ 1 TRKS of more records than TMAP can name",
       [] {
         // 400 records: the 240 past the 160 TMAP names are passed over.
         Bytes f = WozOneOf(good);
         f.resize(f.size() + (400 - 35) * 6656, 0);
         PutLe32(f.data() + 252, 400 * 6656);
         return f;
       },
       nullptr,
       {}},
  };
}

TEST(Woz, EveryGuardRefusesItsCaseAndReadsNothingPastTheFile) {
  std::vector<WozGuardCase> cases = WozGuardCases();
  for (WozGuardCase& c : WozTrackGuardCases()) cases.push_back(std::move(c));
  for (const WozGuardCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto woz = WozImage::Open(ExactCopy(c.make()), error);
    if (c.error != nullptr) {
      EXPECT_EQ(woz, nullptr);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_NE(woz, nullptr) << error;
    EXPECT_EQ(woz->UnreadableBlocks(), c.unreadable);
    uint8_t block[512];
    for (uint32_t b = 0; b < woz->block_count(); ++b) woz->ReadBlock(b, block);
  }
}

TEST(Woz, ShortInfoAndCutChunkHeadersAreReadWithinTheFile) {
  // An INFO chunk of version 2 too short for its version 2 fields, ending
  // the file: they are not read.
  Bytes info = Info525();
  info.resize(40);
  std::string error;
  auto woz = WozImage::Open(
      ExactCopy(WozOfChunks(
          {{"TMAP", Bytes(160, 0xFF)}, {"TRKS", Bytes(1280)}, {"INFO", info}})),
      error);
  ASSERT_NE(woz, nullptr) << error;
  EXPECT_EQ(woz->info().bit_timing, 0);
  EXPECT_EQ(woz->info().sides, 1);
  // Eight bytes of a chunk header cut to five after the last chunk: no
  // chunk, and the rest of the file as it was.
  Bytes file = EncodeWoz(SampleVolume(280));
  for (uint8_t b :
       {uint8_t{'M'}, uint8_t{'E'}, uint8_t{'T'}, uint8_t{'A'}, uint8_t{0x10}})
    file.push_back(b);
  woz = WozImage::Open(ExactCopy(file), error);
  ASSERT_NE(woz, nullptr) << error;
  EXPECT_TRUE(woz->meta().empty());
  EXPECT_TRUE(woz->UnreadableBlocks().empty());
}

TEST(Woz, TrackLevelVerdicts) {
  // No tracks at all.
  Bytes empty = WozOfTracks({});
  ContainerOpen none = OpenContainer(empty, "x.woz");
  EXPECT_EQ(none.status, ContainerOpen::Status::kNotProdos);
  EXPECT_EQ(none.what, "WOZ image with no readable 16-sector tracks");

  // 35 tracks of 13 address fields with D5 AA B5.
  std::vector<std::pair<Bytes, uint32_t>> tracks;
  for (int t = 0; t < 35; ++t) {
    BitWriter w;
    for (int s = 0; s < 13; ++s) {
      w.Syncs(40, 9);
      for (uint8_t b : {0xD5, 0xAA, 0xB5}) w.Byte(b);
      for (uint8_t f : {uint8_t{254}, static_cast<uint8_t>(t), static_cast<uint8_t>(s),
                        static_cast<uint8_t>(254 ^ t ^ s)}) {
        w.Byte(Encode44(f)[0]);
        w.Byte(Encode44(f)[1]);
      }
      for (uint8_t b : {0xDE, 0xAA, 0xEB}) w.Byte(b);
      w.Syncs(400, 9);
    }
    tracks.push_back({w.bytes(), w.bit_count()});
  }
  ContainerOpen dos32 = OpenContainer(WozOfTracks(tracks), "old.woz");
  EXPECT_EQ(dos32.status, ContainerOpen::Status::kNotProdos);
  EXPECT_EQ(dos32.what, "DOS 3.2 disk (13 sectors)");
}

TEST(Woz, AMissingTrackLeavesItsBlocksUnreadable) {
  Bytes file = EncodeWoz(SampleVolume(280));
  file[88 + 12] = 0xFF;  // TMAP: track 3 is not there
  auto woz = OpenWoz(file);
  std::vector<uint32_t> expected;
  for (uint32_t b = 24; b < 32; ++b) expected.push_back(b);
  EXPECT_EQ(woz->UnreadableBlocks(), expected);
  uint8_t block[512];
  EXPECT_FALSE(woz->ReadBlock(24, block));
  EXPECT_FALSE(woz->WriteBlock(24, block));
  EXPECT_TRUE(woz->ReadBlock(23, block));
}

// --- Flux tracks ---

bool BitAt(const Bytes& bits, uint32_t i) { return (bits[i >> 3] >> (7 - (i & 7))) & 1; }

// Flux timings of a track's bits: for each 1, the ticks since the one
// before (`cell` a bit cell, the transition `jitter` ticks early and late
// by turns), a 255 for each whole 255 of them. The zeros after the last 1
// are left out.
Bytes FluxOf(const Bytes& bits, uint32_t bit_count, int cell, int jitter) {
  Bytes out;
  int64_t ticks = 0;
  bool early = true;
  for (uint32_t i = 0; i < bit_count; ++i) {
    ticks += cell;
    if (!BitAt(bits, i)) continue;
    ticks += early ? -jitter : jitter;
    early = !early;
    for (; ticks >= 255; ticks -= 255) out.push_back(255);
    out.push_back(static_cast<uint8_t>(ticks));
    ticks = 0;
  }
  return out;
}

TEST(WozFlux, TimingsMakeTheBitsTheyWereMadeFrom) {
  // Bits of every gap from none to 20 zeros (past 255 ticks), ending in a
  // 1; timings 5/16 of a cell off it either way.
  Bytes bits;
  uint32_t bit_count = 0;
  auto put = [&](bool one) {
    if (bit_count % 8 == 0) bits.push_back(0);
    if (one) bits.back() |= static_cast<uint8_t>(0x80 >> (bit_count % 8));
    ++bit_count;
  };
  for (int zeros = 0; zeros <= 20; ++zeros) {
    for (int z = 0; z < zeros; ++z) put(false);
    put(true);
  }
  for (int cell : {32, 28, 16}) {
    SCOPED_TRACE(cell);
    const Bytes flux = FluxOf(bits, bit_count, cell, cell * 5 / 16);
    uint32_t count = 0;
    const Bytes back = BitsOfFlux(flux, cell, count);
    ASSERT_EQ(count, bit_count);
    EXPECT_EQ(back, bits);
  }
  // 255 adds its ticks to the next byte's; the time after the last
  // transition is zeros.
  uint32_t count = 0;
  EXPECT_EQ(BitsOfFlux(Bytes{32, 255, 33, 32, 255}, 32, count),
            (Bytes{0x80, 0x60, 0x00}));
  EXPECT_EQ(count, 19u);
  EXPECT_EQ(BitsOfFlux(Bytes{}, 32, count), Bytes{});
  EXPECT_EQ(count, 0u);
  // No bit cell: no bits.
  EXPECT_TRUE(BitsOfFlux(Bytes{32, 32}, 0, count).empty());
  EXPECT_EQ(count, 0u);
  // More bits than any track holds: no track.
  EXPECT_TRUE(BitsOfFlux(Bytes(40000, 255), 1, count).empty());
  EXPECT_EQ(count, 0u);
}

// The 5.25" disk of `woz2` (as EncodeWoz makes it) as WOZ 2.1, each track
// `flux(t)` names recorded as timings of `cell` ticks a bit: its TRKS
// entry holds them and FLUX maps it, while TMAP maps that track to track
// 1's bits (FLUX comes first).
Bytes FluxWozOf(const Bytes& woz2, const std::function<bool(int)>& flux, int cell) {
  Bytes out(woz2.begin(), woz2.begin() + 1536);
  std::memset(out.data() + 256, 0, 1280);
  out[20] = 3;  // INFO version: 2.1
  out[20 + 39] = static_cast<uint8_t>(cell);
  uint8_t flux_map[160];
  std::memset(flux_map, 0xFF, sizeof flux_map);
  uint16_t largest = 0;
  for (int t = 0; t < 35; ++t) {
    const uint8_t* e = woz2.data() + 256 + t * 8;
    const Bytes bits(woz2.begin() + GetLe16(e) * 512,
                     woz2.begin() + GetLe16(e) * 512 + (GetLe32(e + 4) + 7) / 8);
    Bytes data = flux(t) ? FluxOf(bits, GetLe32(e + 4), cell, 9) : bits;
    const uint16_t blocks = static_cast<uint16_t>((data.size() + 511) / 512);
    PutLe16(out.data() + 256 + t * 8, static_cast<uint16_t>(out.size() / 512));
    PutLe16(out.data() + 258 + t * 8, blocks);
    PutLe32(out.data() + 260 + t * 8,
            flux(t) ? static_cast<uint32_t>(data.size()) : GetLe32(e + 4));
    if (flux(t)) {
      out[88 + t * 4] = 1;
      flux_map[t * 4] = static_cast<uint8_t>(t);
      largest = std::max(largest, blocks);
    }
    data.resize(blocks * 512u, 0);
    out.insert(out.end(), data.begin(), data.end());
  }
  PutLe32(out.data() + 252, static_cast<uint32_t>(out.size() - 256));
  PutLe16(out.data() + 20 + 46, static_cast<uint16_t>(out.size() / 512));
  PutLe16(out.data() + 20 + 48, largest);
  const Bytes head = {'F', 'L', 'U', 'X', 160, 0, 0, 0};
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), flux_map, flux_map + 160);
  PutLe32(out.data() + 8, WozCrc(out));
  return out;
}

TEST(WozFlux, FluxTracksReadAsTheBitTracksTheyWereMadeFromAndOpenReadOnly) {
  const Bytes volume = SampleVolume(280);
  const Bytes woz2 = EncodeWoz(volume);
  const auto even = [](int t) { return t % 2 == 0; };
  for (int cell : {32, 30}) {
    SCOPED_TRACE(cell);
    auto woz = OpenWoz(ExactCopy(FluxWozOf(woz2, even, cell)));
    ASSERT_NE(woz, nullptr);
    ExpectBlocks(*woz, volume);
    EXPECT_TRUE(woz->UnreadableBlocks().empty());
    EXPECT_EQ(woz->Describe(), "WOZ 2.1, 5.25 inch");
    EXPECT_TRUE(woz->write_protected());
    EXPECT_EQ(woz->Warnings(),
              std::vector<std::string>{"WOZ 2.1 with flux tracks: read only"});
    EXPECT_TRUE(woz->Notes().empty());
    const auto fields = woz->Fields();
    EXPECT_NE(std::find(fields.begin(), fields.end(),
                        std::pair<std::string, std::string>{"Flux tracks", "18"}),
              fields.end());
    const Bytes before = woz->bytes();
    EXPECT_FALSE(woz->WriteBlock(0, volume.data() + 512));
    EXPECT_EQ(woz->bytes(), before);
    EXPECT_TRUE(woz->TakeChanges().empty());
  }
  // Every track as flux; through the container opener as well.
  ContainerOpen opened = OpenContainer(FluxWozOf(
                                           woz2, [](int) { return true; }, 32),
                                       "f.woz");
  ASSERT_EQ(opened.status, ContainerOpen::Status::kOpened) << opened.what;
  ExpectBlocks(*opened.container, volume);
  EXPECT_TRUE(opened.container->write_protected());
}

TEST(WozFlux, AFluxEntryThatIsNoTrackLeavesTmapsTrack) {
  // FLUX names track 3 as entry 40, which is none: TMAP's bits are read.
  Bytes file = EncodeWoz(SampleVolume(280));
  Bytes flux(160, 0xFF);
  flux[12] = 40;
  const Bytes head = {'F', 'L', 'U', 'X', 160, 0, 0, 0};
  file.insert(file.end(), head.begin(), head.end());
  file.insert(file.end(), flux.begin(), flux.end());
  PutLe32(file.data() + 8, WozCrc(file));
  auto woz = OpenWoz(ExactCopy(file));
  ASSERT_NE(woz, nullptr);
  ExpectBlocks(*woz, SampleVolume(280));
  EXPECT_FALSE(woz->write_protected());
  EXPECT_TRUE(woz->Warnings().empty());
  // A WOZ 1 file has no flux tracks, whatever chunk it holds: its TRKS
  // (here 8 bytes) is no table of entries FLUX could name.
  flux[12] = 159;
  woz = OpenWoz(ExactCopy(WozOfChunks({{"INFO", Info525()},
                                       {"TMAP", Bytes(160, 0xFF)},
                                       {"FLUX", flux},
                                       {"TRKS", Bytes(8)}},
                                      '1')));
  ASSERT_NE(woz, nullptr);
  EXPECT_FALSE(woz->write_protected());
}

TEST(WozFlux, LyingFluxEntriesAreNoTracks) {
  const Bytes woz2 = EncodeWoz(SampleVolume(280));
  const Bytes good = FluxWozOf(
      woz2, [](int t) { return t == 3; }, 32);
  const size_t flux_map = good.size() - 160;
  auto with = [&](std::function<void(Bytes&)> change) {
    Bytes f = good;
    change(f);
    PutLe32(f.data() + 8, WozCrc(f));
    return f;
  };
  const struct {
    const char* what;
    Bytes file;
  } kCases[] = {
      {"timings past the entry's blocks", with([](Bytes& f) {
         PutLe32(&f[256 + 3 * 8 + 4], GetLe16(&f[258 + 3 * 8]) * 512 + 1);
       })},
      {"an entry in the header's blocks",
       with([](Bytes& f) { PutLe16(&f[256 + 3 * 8], 2); })},
      {"blocks past the end of the file",
       with([](Bytes& f) { PutLe16(&f[258 + 3 * 8], 0x7000); })},
      {"FLUX naming entry 200", with([&](Bytes& f) { f[flux_map + 12] = 200; })},
      {"FLUX naming entry 200, bytes past TRKS's table like track 3's entry",
       with([&](Bytes& f) {
         // A spare block ahead of the tracks holds the bytes where an
         // entry 200 would be.
         f.insert(f.begin() + 1536, 512, 0);
         for (int t = 0; t < 160; ++t) {
           uint8_t* e = &f[256 + t * 8];
           if (GetLe16(e + 2) > 0) PutLe16(e, static_cast<uint16_t>(GetLe16(e) + 1));
         }
         PutLe32(&f[252], GetLe32(&f[252]) + 512);
         std::memcpy(&f[256 + 200 * 8], &f[256 + 3 * 8], 8);
         f[flux_map + 512 + 12] = 200;
       })},
      {"timings making more bits than any track", with([](Bytes& f) {
         const uint8_t* e = &f[256 + 3 * 8];
         std::memset(&f[GetLe16(e) * 512], 255, GetLe32(e + 4));
         f[20 + 39] = 1;  // a bit cell of one tick
       })},
      {"a FLUX chunk cut short", with([](Bytes& f) { f.pop_back(); })},
      {"a FLUX chunk of 100 bytes", with([](Bytes& f) {
         PutLe32(&f[f.size() - 164], 100);
         f.resize(f.size() - 60);
       })},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto woz = OpenWoz(ExactCopy(c.file));
    ASSERT_NE(woz, nullptr);
    // Track 3 is TMAP's then: track 1's bits, whose sectors are no track
    // 3's. No flux track: the image is no read-only one.
    EXPECT_EQ(woz->UnreadableBlocks(), BlocksOfTrack(3));
    EXPECT_TRUE(woz->Warnings().empty());
    EXPECT_FALSE(woz->write_protected());
  }
}

}  // namespace
}  // namespace prodos
