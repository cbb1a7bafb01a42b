#include "formats/gzip.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/container_open.h"
#include "formats/image_encode.h"
#include "formats/sector_layout.h"
#include "support/image_test_files.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Gzip, MembersInflateOneAfterAnother) {
  const Bytes a = testing::Pattern(70'000, 1), b = testing::Pattern(3'000, 2);
  Bytes file = Gzip(a);
  const Bytes second = Gzip(b);
  file.insert(file.end(), second.begin(), second.end());
  Bytes out;
  std::string error;
  ASSERT_TRUE(Gunzip(file.data(), file.size(), kMaxInflated, out, error)) << error;
  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(out, expected);
  // Zeros after the last member are padding, not data.
  file.insert(file.end(), 100, 0);
  ASSERT_TRUE(Gunzip(file.data(), file.size(), kMaxInflated, out, error));
  EXPECT_EQ(out, expected);
}

TEST(Gzip, DamageAndExcessAreRefused) {
  const Bytes data = testing::Pattern(200'000, 4);
  const Bytes file = Gzip(data);
  Bytes out;
  std::string error;
  bool too_large = false;
  EXPECT_FALSE(Gunzip(file.data(), file.size(), 100'000, out, error, &too_large));
  EXPECT_EQ(error, kGzipTooLarge);
  EXPECT_TRUE(too_large);
  EXPECT_FALSE(Gunzip(file.data(), file.size() / 2, kMaxInflated, out, error));
  EXPECT_EQ(error, "the gzip data ends inside a member");
  Bytes damaged = file;
  damaged[damaged.size() - 6] ^= 0xFF;  // the CRC32 in the trailer
  EXPECT_FALSE(
      Gunzip(damaged.data(), damaged.size(), kMaxInflated, out, error, &too_large));
  EXPECT_EQ(error, "the gzip data is damaged");
  EXPECT_FALSE(too_large);
}

TEST(Gzip, AnyImageInsideReadsWritesAndIsDeflatedAgain) {
  const Bytes small = testing::SampleVolume(280), large = testing::SampleVolume(1600);
  const struct {
    const char* name;
    const Bytes* volume;
    const char* describe;
  } kCases[] = {
      {"a.po.gz", &small, "gzip of a ProDOS-order image"},
      {"a.do.gz", &small, "gzip of a DOS-order image"},
      {"a.2mg.gz", &large, "gzip of a 2MG, ProDOS order"},
      {"a.woz.gz", &small, "gzip of a WOZ 2, 5.25 inch"},
      {"a.nib.gz", &small, "gzip of a nibble image (.nib)"},
      {"a.dc42.gz", &large, "gzip of a DiskCopy 4.2, 800K"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const EncodeResult encoded = EncodeImage(*FormatForName(c.name), *c.volume);
    ASSERT_TRUE(encoded.ok) << encoded.error;
    ContainerOpen opened = OpenContainer(encoded.bytes, c.name);
    ASSERT_EQ(opened.status, ContainerOpen::Status::kOpened) << opened.what;
    DiskContainer& image = *opened.container;
    EXPECT_EQ(image.Describe(), c.describe);
    EXPECT_FALSE(image.writes_in_place());
    uint8_t block[512];
    for (uint32_t b = 0; b < image.block_count(); ++b) {
      ASSERT_TRUE(image.ReadBlock(b, block));
      ASSERT_EQ(std::memcmp(block, c.volume->data() + b * 512, 512), 0) << b;
    }
    const Bytes fresh(512, 0xC3);
    ASSERT_TRUE(image.WriteBlock(9, fresh.data()));
    EXPECT_TRUE(image.TakeChanges().empty());
    EXPECT_EQ(image.bytes(), encoded.bytes);  // nothing deflated before Finish
    image.Finish();
    ContainerOpen again = OpenContainer(image.bytes(), c.name);
    ASSERT_EQ(again.status, ContainerOpen::Status::kOpened);
    EXPECT_TRUE(again.container->Notes().empty());
    ASSERT_TRUE(again.container->ReadBlock(9, block));
    EXPECT_EQ(Bytes(block, block + 512), fresh);
    ASSERT_TRUE(again.container->ReadBlock(10, block));
    EXPECT_EQ(std::memcmp(block, c.volume->data() + 10 * 512, 512), 0);
  }
}

TEST(Gzip, ASizeInTheTrailerIsOnlyAHint) {
  const Bytes data = testing::Pattern(150'000, 5);
  for (const uint32_t said : {0u, 10u, 0xFFFFFFFFu}) {
    Bytes file = Gzip(data);
    // Only the size field: the CRC32 before it still checks the data.
    const Bytes kept(file.end() - 4, file.end());
    file[file.size() - 4] = static_cast<uint8_t>(said);
    file[file.size() - 3] = static_cast<uint8_t>(said >> 8);
    file[file.size() - 2] = static_cast<uint8_t>(said >> 16);
    file[file.size() - 1] = static_cast<uint8_t>(said >> 24);
    Bytes out;
    std::string error;
    // zlib checks the size too: a wrong one is damage, whatever room it asked for.
    EXPECT_FALSE(Gunzip(file.data(), file.size(), kMaxInflated, out, error));
    std::copy(kept.begin(), kept.end(), file.end() - 4);
    ASSERT_TRUE(Gunzip(file.data(), file.size(), kMaxInflated, out, error)) << error;
    EXPECT_EQ(out, data);
  }
}

TEST(Gzip, WrittenOutInPiecesAsFinishWouldMakeIt) {
  // Bytes that do not pack: more than one piece of output.
  Bytes volume = testing::SampleVolume(1600);
  uint32_t x = 2463534242u;
  for (std::size_t i = 2048; i < volume.size(); ++i) {  // the volume's header kept
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    volume[i] = static_cast<uint8_t>(x);
  }
  ContainerOpen opened = OpenContainer(Gzip(volume), "a.po.gz");
  ASSERT_EQ(opened.status, ContainerOpen::Status::kOpened) << opened.what;
  DiskContainer& image = *opened.container;
  const Bytes fresh(512, 0x5A);
  ASSERT_TRUE(image.WriteBlock(3, fresh.data()));
  Bytes streamed;
  int pieces = 0;
  image.WriteFinished([&](const uint8_t* bytes, std::size_t size) {
    streamed.insert(streamed.end(), bytes, bytes + size);
    ++pieces;
  });
  EXPECT_GT(pieces, 1);
  std::copy(fresh.begin(), fresh.end(), volume.begin() + 3 * 512);
  Bytes out;
  std::string error;
  ASSERT_TRUE(Gunzip(streamed.data(), streamed.size(), kMaxInflated, out, error))
      << error;
  EXPECT_EQ(out, volume);
  // Asked for afterwards, the file is the same one.
  EXPECT_EQ(image.bytes(), streamed);
  image.Finish();
  EXPECT_EQ(image.bytes(), streamed);
}

TEST(Gzip, ThingsThatAreNotImagesInside) {
  EXPECT_EQ(OpenContainer(Gzip(Gzip(testing::SampleVolume(280))), "x.gz").status,
            ContainerOpen::Status::kUnsupported);
  EXPECT_EQ(OpenContainer(Gzip(Bytes(100, 1)), "x.gz").status,
            ContainerOpen::Status::kUnsupported);
  Bytes cut = Gzip(testing::SampleVolume(280));
  cut.resize(cut.size() / 2);
  EXPECT_EQ(OpenContainer(cut, "x.po.gz").status, ContainerOpen::Status::kUnsupported);
}

TEST(Gzip, AStreamLargerThanAnyVolumeIsNamedSo) {
  // The largest images: 65,536 blocks some tools make, and 65,535 in a
  // 2MG with its header and a comment. A byte more than room for them is
  // no image.
  const Bytes blocks(65536u * 512, 0);
  const ContainerOpen largest = OpenContainer(Gzip(blocks), "big.po.gz");
  ASSERT_EQ(largest.status, ContainerOpen::Status::kOpened) << largest.what;
  EXPECT_EQ(largest.container->block_count(), 65536u);
  Bytes two_img(64 + 65535u * 512, 0);
  const auto header = Make2mgHeader(65535, 1);
  std::copy(header.begin(), header.end(), two_img.begin());
  two_img.resize(two_img.size() + 4000, 'c');  // a comment after the data
  EXPECT_EQ(OpenContainer(Gzip(two_img), "big.2mg.gz").status,
            ContainerOpen::Status::kOpened);
  // Members one after another inflate as one stream: eight of 64 MB and
  // a byte more, one member compressed once.
  const Bytes part = Gzip(Bytes(kMaxInflated / 8, 0));
  Bytes past;
  for (int i = 0; i < 8; ++i) past.insert(past.end(), part.begin(), part.end());
  const Bytes one = Gzip(Bytes(1, 0));
  past.insert(past.end(), one.begin(), one.end());
  const ContainerOpen over = OpenContainer(past, "x.po.gz");
  EXPECT_EQ(over.status, ContainerOpen::Status::kNotProdos);
  EXPECT_EQ(over.what, "gzip stream larger than any volume: not opened");
  EXPECT_EQ(over.container, nullptr);
}

}  // namespace
}  // namespace prodos
