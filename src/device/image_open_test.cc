#include "device/image_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <random>

#include "formats/byte_fields.h"
#include "formats/disk_copy.h"
#include "formats/gzip.h"
#include "formats/image_encode.h"
#include "formats/woz.h"
#include "host/host_system.h"
#include "host/memory_host.h"
#include "support/image_test_files.h"
#include "device/container_device.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ReadFileBytes;
using testing::SampleVolume;
using testing::WriteFileBytes;

Bytes Encode(const char* name, const Bytes& volume) {
  const EncodeResult result = EncodeImage(*FormatForName(name), volume);
  EXPECT_TRUE(result.ok) << result.error;
  return result.bytes;
}

void ExpectDeviceBlocks(BlockDevice& device, const Bytes& volume) {
  ASSERT_EQ(device.block_count() * 512u, volume.size());
  Bytes blocks(volume.size());
  ASSERT_TRUE(device.Read(0, device.block_count(), blocks.data()));
  EXPECT_EQ(blocks, volume);
}

TEST(OpenImage, EveryFormatIsRecognisedByItsContent) {
  testing::ImageTempDir dir;
  const Bytes small = SampleVolume(280), large = SampleVolume(1600);
  const struct {
    const char* encode_as;
    const Bytes* volume;
    const char* description;
    bool image_device;
  } kCases[] = {
      {"a.po", &small, "ProDOS-order image", true},
      {"a.do", &small, "DOS-order image", true},
      {"a.2mg", &large, "2MG, ProDOS order", true},
      {"a.woz", &small, "WOZ 2, 5.25 inch", false},
      {"a.woz", &large, "WOZ 2, 3.5 inch", false},
      {"a.nib", &small, "nibble image (.nib)", false},
      {"a.dc42", &large, "DiskCopy 4.2, 800K", false},
      {"a.po.gz", &small, "gzip of a ProDOS-order image", false},
      {"a.2mg.gz", &large, "gzip of a 2MG, ProDOS order", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.description);
    // Under a name that says nothing: the content decides.
    const std::string path = dir.Path("image.bin");
    WriteFileBytes(path, Encode(c.encode_as, *c.volume));
    OpenedImage image = OpenImage(PosixHost(), path, false);
    ASSERT_EQ(image.status, OpenedImage::Status::kOpened) << image.what;
    EXPECT_EQ(image.description, c.description);
    EXPECT_EQ(dynamic_cast<ImageDevice*>(image.device.get()) != nullptr, c.image_device);
    EXPECT_TRUE(image.notes.empty());
    EXPECT_TRUE(image.unreadable.empty());
    EXPECT_FALSE(image.device->read_only());
    const auto entry = PosixHost().Look(path);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(image.device->IsHostFile(entry->device, entry->inode));
    ExpectDeviceBlocks(*image.device, *c.volume);
    image.device->Close();
  }
}

TEST(OpenImage, FloptoolImagesOpenWithEveryBlock) {
  if (!testing::HaveFloptool()) GTEST_SKIP() << "floptool is not installed";
  testing::ImageTempDir dir;
  const struct {
    uint16_t blocks;
    const char* from;
    const char* to;
    const char* description;
  } kCases[] = {
      {280, "a2_16sect_prodos", "woz", "WOZ 2.1, 5.25 inch"},
      {800, "apple_gcr", "woz", "WOZ 2.1, 3.5 inch"},
      {1600, "apple_gcr", "woz", "WOZ 2.1, 3.5 inch"},
      {1600, "apple_gcr", "dc42", "DiskCopy 4.2, 800K"},
      {800, "apple_gcr", "dc42", "DiskCopy 4.2, 400K"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.to) + " " + std::to_string(c.blocks));
    const Bytes volume = SampleVolume(c.blocks);
    WriteFileBytes(dir.Path("in.po"), volume);
    std::remove(dir.Path("out").c_str());
    ASSERT_TRUE(testing::Floptool(c.from, c.to, dir.Path("in.po"), dir.Path("out")));
    OpenedImage image = OpenImage(PosixHost(), dir.Path("out"), true);
    ASSERT_EQ(image.status, OpenedImage::Status::kOpened) << image.what;
    EXPECT_EQ(image.description, c.description);
    EXPECT_TRUE(image.notes.empty());
    EXPECT_TRUE(image.warnings.empty());
    ExpectDeviceBlocks(*image.device, volume);
  }
}

TEST(OpenImage, LocksAndReadOnlyFiles) {
  testing::ImageTempDir dir;
  const std::string path = dir.Path("disk.woz");
  WriteFileBytes(path, Encode("a.woz", SampleVolume(280)));
  {
    auto holder = PosixHost().Open(path, HostSystem::Access::kRead);
    ASSERT_TRUE(holder->TryLock(true));
    EXPECT_EQ(OpenImage(PosixHost(), path, false).status, OpenedImage::Status::kInUse);
    EXPECT_EQ(OpenImage(PosixHost(), path, true).status, OpenedImage::Status::kInUse);
  }
  {
    OpenedImage reader = OpenImage(PosixHost(), path, true);
    ASSERT_EQ(reader.status, OpenedImage::Status::kOpened);
    EXPECT_EQ(OpenImage(PosixHost(), path, true).status,
              OpenedImage::Status::kOpened);  // readers share
    EXPECT_EQ(OpenImage(PosixHost(), path, false).status, OpenedImage::Status::kInUse);
  }
  chmod(path.c_str(), 0444);
  OpenedImage image = OpenImage(PosixHost(), path, false);
  ASSERT_EQ(image.status, OpenedImage::Status::kOpened);
  EXPECT_TRUE(image.device->read_only());
}

TEST(OpenImage, ContainerProblemsOpenReadOnlyOrNotAtAll) {
  testing::ImageTempDir dir;
  const Bytes volume = SampleVolume(1600);
  // A DiskCopy data checksum that does not match: read-only, with a note.
  Bytes dc = Encode("a.dc42", volume);
  dc[kDiskCopyHeaderSize + 77] ^= 1;
  WriteFileBytes(dir.Path("bad.dc42"), dc);
  OpenedImage bad = OpenImage(PosixHost(), dir.Path("bad.dc42"), false);
  ASSERT_EQ(bad.status, OpenedImage::Status::kOpened);
  EXPECT_EQ(bad.notes.size(), 1u);
  EXPECT_TRUE(bad.device->read_only());
  EXPECT_EQ(bad.read_only_reason, "its container has a problem (below)");

  // A write-protected WOZ: read-only. A stale CRC: writable, a warning.
  Bytes woz = Encode("a.woz", SampleVolume(280));
  woz[22] = 1;
  PutLe32(woz.data() + 8, WozCrc(woz));
  WriteFileBytes(dir.Path("wp.woz"), woz);
  OpenedImage protected_image = OpenImage(PosixHost(), dir.Path("wp.woz"), false);
  ASSERT_EQ(protected_image.status, OpenedImage::Status::kOpened);
  EXPECT_TRUE(protected_image.device->read_only());
  EXPECT_EQ(protected_image.read_only_reason, "write-protected in its WOZ header");
  // Asked for: that is the reason, whatever else there is.
  WriteFileBytes(dir.Path("wp2.woz"), woz);
  EXPECT_EQ(OpenImage(PosixHost(), dir.Path("wp2.woz"), true).read_only_reason,
            "opened with -r");
  woz[22] = 0;
  WriteFileBytes(dir.Path("crc.woz"), woz);
  OpenedImage stale = OpenImage(PosixHost(), dir.Path("crc.woz"), false);
  ASSERT_EQ(stale.status, OpenedImage::Status::kOpened);
  EXPECT_FALSE(stale.device->read_only());
  EXPECT_EQ(stale.read_only_reason, "");
  EXPECT_EQ(stale.warnings.size(), 1u);
  EXPECT_TRUE(stale.notes.empty());
  stale.device->Close();

  // A track missing: opened, its blocks named.
  woz[88 + 4 * 34] = 0xFF;
  WriteFileBytes(dir.Path("hole.woz"), woz);
  OpenedImage hole = OpenImage(PosixHost(), dir.Path("hole.woz"), true);
  ASSERT_EQ(hole.status, OpenedImage::Status::kOpened);
  EXPECT_EQ(hole.unreadable.size(), 8u);
  EXPECT_EQ(hole.unreadable.front(), 272u);
  Bytes block(512);
  EXPECT_FALSE(hole.device->Read(275, 1, block.data()));

  // No track at all: not a ProDOS disk, and the tracks say why.
  std::memset(woz.data() + 88, 0xFF, 160);
  WriteFileBytes(dir.Path("none.woz"), woz);
  OpenedImage none = OpenImage(PosixHost(), dir.Path("none.woz"), false);
  EXPECT_EQ(none.status, OpenedImage::Status::kNotProdos);
  EXPECT_EQ(none.what, "WOZ image with no readable 16-sector tracks");
  EXPECT_EQ(none.device, nullptr);

  // A WOZ header with nothing sane behind it; a cut gzip file.
  Bytes broken = Encode("a.woz", SampleVolume(280));
  broken.resize(200);
  WriteFileBytes(dir.Path("broken.woz"), broken);
  EXPECT_EQ(OpenImage(PosixHost(), dir.Path("broken.woz"), false).status,
            OpenedImage::Status::kUnsupported);
  Bytes gz = Encode("a.po.gz", SampleVolume(280));
  gz.resize(gz.size() - 20);
  WriteFileBytes(dir.Path("cut.po.gz"), gz);
  OpenedImage cut = OpenImage(PosixHost(), dir.Path("cut.po.gz"), false);
  EXPECT_EQ(cut.status, OpenedImage::Status::kUnsupported);
  EXPECT_FALSE(cut.what.empty());
}

// The seeds the damaged copies are made from.
Bytes FuzzSeed(const std::string& kind) {
  const Bytes small = SampleVolume(280);
  if (kind == "woz1") {
    // A WOZ 1 file: the same tracks in fixed records.
    Bytes woz2 = Encode("a.woz", small);
    Bytes out(woz2.begin(), woz2.begin() + 256);
    std::memcpy(out.data(), "WOZ1", 4);
    for (int t = 0; t < 35; ++t) {
      const uint8_t* e = woz2.data() + 256 + t * 8;
      Bytes record(6656, 0);
      const uint32_t bits = GetLe32(e + 4);
      std::memcpy(record.data(), woz2.data() + GetLe16(e) * 512, (bits + 7) / 8);
      PutLe16(record.data() + 6648, static_cast<uint16_t>(bits));
      out.insert(out.end(), record.begin(), record.end());
    }
    PutLe32(out.data() + 252, 35 * 6656);
    return out;
  }
  if (kind == "woz35") return Encode("a.woz", SampleVolume(800));
  if (kind == "dc42") return Encode("a.dc42", SampleVolume(800));
  return Encode(("a." + kind).c_str(), small);
}

struct FuzzCase {
  const char* kind;
  int rounds;
};

class DamagedContainers : public ::testing::TestWithParam<FuzzCase> {};

// Damaged copies of every container, opened and read whole: no crash, no
// hang, nothing read out of bounds (the sanitizer builds check).
TEST_P(DamagedContainers, NeverCrash) {
  testing::ImageTempDir dir;
  const std::string kind = GetParam().kind;
  const bool gzip = kind.size() > 3 && kind.compare(kind.size() - 3, 3, ".gz") == 0;
  const Bytes seed = FuzzSeed(kind);
  // Damage to a gzip file is mostly caught by its CRC: the image inside
  // is damaged too, then compressed whole.
  Bytes inner;
  std::string error;
  if (gzip) {
    ASSERT_TRUE(Gunzip(seed.data(), seed.size(), kMaxInflated, inner, error));
  }
  std::mt19937 rng(20261224);
  const std::string path = dir.Path("fuzz");
  int opened = 0;
  for (int round = 0; round < GetParam().rounds; ++round) {
    const int style = round % 4;
    Bytes file = gzip && style != 0 ? inner : seed;
    const int flips = 1 + static_cast<int>(rng() % 24);
    // Headers and tables mostly, where a wrong value steers the reader.
    const std::size_t limit =
        style == 0 ? file.size() : std::min<std::size_t>(file.size(), 1600);
    for (int i = 0; i < flips; ++i) file[rng() % limit] = static_cast<uint8_t>(rng());
    if (style == 2) file.resize(rng() % file.size());
    if (style == 3) {
      // Lengths and offsets at their largest.
      const std::size_t at = rng() % limit;
      for (std::size_t i = at; i < at + 4 && i < file.size(); ++i) file[i] = 0xFF;
    }
    if (gzip && style != 0) file = Gzip(file);
    WriteFileBytes(path, file);
    OpenedImage image = OpenImage(PosixHost(), path, round % 2 == 0);
    if (image.status != OpenedImage::Status::kOpened) continue;
    ++opened;
    Bytes block(512);
    for (uint32_t b = 0; b < image.device->block_count(); ++b)
      image.device->Read(b, 1, block.data());
    if (!image.device->read_only()) {
      for (uint32_t b = 0; b < image.device->block_count(); b += 37)
        image.device->Write(b, 1, block.data());
    }
    image.device->Close();
  }
  // The damage reached the readers, not only the recognisers.
  EXPECT_GT(opened, GetParam().rounds / 8);
}

// Track images take longest to read: fewer rounds of them.
constexpr FuzzCase kFuzzCases[] = {{"woz", 300},   {"woz1", 300},   {"woz35", 60},
                                   {"nib", 300},   {"nib.gz", 200}, {"dc42", 800},
                                   {"po.gz", 800}, {"2mg.gz", 400}};

INSTANTIATE_TEST_SUITE_P(Seeds, DamagedContainers, ::testing::ValuesIn(kFuzzCases),
                         [](const auto& info) {
                           std::string name = info.param.kind;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace prodos

namespace prodos {
namespace {

// Past the largest volume a gzip stream must hold partitioned media: a
// CFFA card of a full slot and a short one opens whole, the same number of
// zero bytes is named as larger than any volume.
TEST(OpenImage, AGzipStreamPastAnyVolumeOpensOnlyAsMedia) {
  constexpr uint32_t kBlocks = 65536 + 300;
  Bytes card(std::size_t{kBlocks} * 512, 0);
  const Bytes first = testing::FixtureVolume(65535, "ONE").bytes();
  const Bytes second = testing::FixtureVolume(300, "TWO").bytes();
  std::copy(first.begin(), first.end(), card.begin());
  std::copy(second.begin(), second.end(), card.begin() + 65536 * 512);
  MemoryHost host;
  host.AddFile("/work/card.hdv.gz", Gzip(card));
  host.AddFile("/work/zeros.po.gz", Gzip(Bytes(card.size(), 0)));
  OpenedImage opened = OpenImage(host, "/work/card.hdv.gz", true);
  ASSERT_EQ(opened.status, OpenedImage::Status::kOpened) << opened.what;
  ExpectDeviceBlocks(*opened.device, card);
  const OpenedImage zeros = OpenImage(host, "/work/zeros.po.gz", true);
  EXPECT_EQ(zeros.status, OpenedImage::Status::kNotProdos);
  EXPECT_EQ(zeros.what, kGzipTooLarge);
  EXPECT_EQ(zeros.device, nullptr);
}

}  // namespace
}  // namespace prodos
