#include "formats/nibble_image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/container_open.h"
#include "formats/gcr_disk.h"
#include "formats/sector_layout.h"
#include "formats/track_writer.h"
#include "support/exact_bytes.h"
#include "support/image_test_files.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;

void ExpectBlocks(DiskContainer& image, const Bytes& blocks) {
  ASSERT_EQ(image.block_count(), 280u);
  uint8_t block[512];
  for (uint32_t b = 0; b < 280; ++b) {
    ASSERT_TRUE(image.ReadBlock(b, block)) << b;
    ASSERT_EQ(std::memcmp(block, blocks.data() + b * 512, 512), 0) << b;
  }
}

TEST(Nibble, NibFilesReadWriteInPlaceAndFloptoolAgrees) {
  const Bytes volume = testing::SampleVolume(280);
  const Bytes file = EncodeNib(volume);
  ASSERT_EQ(file.size(), std::size_t{kNibTrackSize} * kNibTracks);
  ContainerOpen opened = OpenContainer(file, "x.nib");
  ASSERT_EQ(opened.status, ContainerOpen::Status::kOpened) << opened.what;
  EXPECT_EQ(opened.container->Describe(), "nibble image (.nib)");
  ExpectBlocks(*opened.container, volume);

  Bytes changed = volume;
  std::memset(changed.data() + 40 * 512, 0x3C, 512);
  ASSERT_TRUE(opened.container->WriteBlock(40, changed.data() + 40 * 512));
  const auto ranges = opened.container->TakeChanges();
  ASSERT_EQ(ranges.size(), 2u);
  for (const ByteRange& r : ranges) EXPECT_EQ(r.length, 343u);  // one disk byte a byte
  ExpectBlocks(*OpenContainer(opened.container->bytes(), "x.nib").container, changed);

  if (!testing::HaveFloptool()) GTEST_SKIP() << "floptool is not installed";
  testing::ImageTempDir dir;
  testing::WriteFileBytes(dir.Path("ours.nib"), opened.container->bytes());
  ASSERT_TRUE(testing::Floptool("a2_nib", "a2_16sect_prodos", dir.Path("ours.nib"),
                                dir.Path("back.po")));
  EXPECT_EQ(testing::ReadFileBytes(dir.Path("back.po")), changed);
}

Bytes Nb2Of(const Bytes& volume) {
  Bytes out;
  for (int t = 0; t < kNibTracks; ++t) {
    const uint8_t* sectors[16];
    for (int k = 0; k < 8; ++k) {
      sectors[kProdosPhysical[2 * k]] = volume.data() + (t * 8 + k) * 512;
      sectors[kProdosPhysical[2 * k + 1]] = volume.data() + (t * 8 + k) * 512 + 256;
    }
    BitWriter w;
    WriteTrack525(w, 254, static_cast<uint8_t>(t), sectors, 8, 16);
    Bytes track = w.bytes();
    track.resize(kNb2TrackSize, 0xFF);
    out.insert(out.end(), track.begin(), track.end());
  }
  return out;
}

TEST(Nibble, Nb2AndTwoImgOfNibblesRead) {
  const Bytes volume = testing::SampleVolume(280);
  ContainerOpen nb2 = OpenContainer(Nb2Of(volume), "x.nb2");
  ASSERT_EQ(nb2.status, ContainerOpen::Status::kOpened);
  EXPECT_EQ(nb2.container->Describe(), "nibble image (.nb2)");
  ExpectBlocks(*nb2.container, volume);

  const Bytes nib = EncodeNib(volume);
  auto header = Make2mgHeader(0, 2);
  header[28] = static_cast<uint8_t>(nib.size());
  header[29] = static_cast<uint8_t>(nib.size() >> 8);
  header[30] = static_cast<uint8_t>(nib.size() >> 16);
  header[31] = static_cast<uint8_t>(nib.size() >> 24);
  Bytes file(header.size() + nib.size());
  std::memcpy(file.data(), header.data(), header.size());
  std::memcpy(file.data() + header.size(), nib.data(), nib.size());
  ContainerOpen two = OpenContainer(file, "x.2mg");
  ASSERT_EQ(two.status, ContainerOpen::Status::kOpened) << two.what;
  EXPECT_EQ(two.container->Describe(), "2MG, nibble data");
  ExpectBlocks(*two.container, volume);
  const Bytes fresh(512, 7);
  ASSERT_TRUE(two.container->WriteBlock(0, fresh.data()));
  for (const ByteRange& r : two.container->TakeChanges()) EXPECT_GE(r.offset, 64u);
}

TEST(Nibble, OnlyDiskBytesOfTheRightSizeLookLikeNibbles) {
  const Bytes nib = EncodeNib(testing::SampleVolume(280));
  EXPECT_TRUE(LooksLikeNibbles(nib.data(), kNibTrackSize, nib.size()));
  EXPECT_FALSE(LooksLikeNibbles(nib.data(), kNibTrackSize, nib.size() - 1));
  // No bytes to look at: nothing says they are nibbles.
  EXPECT_FALSE(LooksLikeNibbles(nib.data(), 0, nib.size()));
  const Bytes blocks(nib.size(), 0);
  EXPECT_FALSE(LooksLikeNibbles(blocks.data(), kNibTrackSize, blocks.size()));
  // A nibble image of nothing but syncs is no ProDOS disk.
  const Bytes blank(nib.size(), 0xFF);
  ContainerOpen opened = OpenContainer(blank, "blank.nib");
  EXPECT_EQ(opened.status, ContainerOpen::Status::kNotProdos);
  EXPECT_EQ(opened.what, "nibble image with no readable 16-sector tracks");
}

TEST(Nibble, OpenRefusesDataItsFileDoesNotHold) {
  // 64 bytes of a 2MG header, then the nibbles, the file cut to `size`.
  const Bytes nib = EncodeNib(testing::SampleVolume(280));
  Bytes whole(64, 0);
  whole.insert(whole.end(), nib.begin(), nib.end());
  const struct {
    const char* what;
    std::size_t size;
    uint64_t length;
    bool opens;
  } kCases[] = {
      {"the whole data", whole.size(), nib.size(), true},
      {"a length of neither track size", whole.size(), nib.size() - 1, false},
      {"data past the end of the file", whole.size() - 1, nib.size(), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto image = NibbleImage::Open(testing::ExactCopy({whole.data(), c.size}), 64,
                                   c.length, true, false);
    ASSERT_EQ(image != nullptr, c.opens);
    if (c.opens) ExpectBlocks(*image, testing::SampleVolume(280));
  }
}

}  // namespace
}  // namespace prodos
