#include "formats/sector_image.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "support/exact_bytes.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(SectorImage, BlocksItsFileDoesNotHoldAreNone) {
  const Bytes blocks = testing::Pattern(1600 * 512, 5);
  const ImageLayout two_img{SectorOrder::kProdos, 64, kDiskIISize, true, false};
  const ImageLayout raw_after_64{SectorOrder::kProdos, 64, 0, false, false};
  const ImageLayout dos_2mg{SectorOrder::kDos, 64, 1600 * 512, true, false};
  const struct {
    const char* what;
    std::size_t size;  // of the file: 64 bytes, then the blocks
    ImageLayout layout;
    uint32_t blocks;
  } kCases[] = {
      {"a 2MG's whole data", 64 + kDiskIISize, two_img, 280},
      {"a 2MG's data past the end of the file", 64 + kDiskIISize - 1, two_img, 0},
      {"data to the end, the file ending before it starts", 10, raw_after_64, 0},
      {"data to the end, a part block after the last", 64 + 512 * 3 + 100, raw_after_64,
       3},
      {"DOS order of more than 35 tracks", 64 + 1600 * 512, dos_2mg, 280},
      // Partitioned media: every block read from its own place.
      {"more blocks than a ProDOS volume has", 64 + 65537 * 512, raw_after_64, 65537},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes file(64, 0);
    file.insert(file.end(), blocks.begin(), blocks.end());
    file.resize(c.size);
    SectorImage image(testing::ExactCopy(file), c.layout);
    ASSERT_EQ(image.block_count(), c.blocks);
    uint8_t block[512];
    for (uint32_t b = 0; b < c.blocks; ++b) ASSERT_TRUE(image.ReadBlock(b, block)) << b;
    EXPECT_FALSE(image.ReadBlock(c.blocks, block));
    EXPECT_FALSE(image.WriteBlock(c.blocks, block));
    if (c.blocks > 0 && c.layout.order == SectorOrder::kProdos) {
      ASSERT_TRUE(image.ReadBlock(c.blocks - 1, block));
      EXPECT_TRUE(
          std::equal(block, block + 512, file.begin() + 64 + (c.blocks - 1) * 512));
    }
  }
}

}  // namespace
}  // namespace prodos
