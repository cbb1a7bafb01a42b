#include "formats/squeeze.h"

#include <gtest/gtest.h>

#include "support/archive_test_support.h"

namespace prodos {
namespace {

using testing::RandomBytes;
using testing::SqueezeForTest;
using testing::TextLike;

std::vector<std::vector<uint8_t>> Inputs() {
  std::vector<std::vector<uint8_t>> inputs = {
      {},
      {0x41},
      {0x90},
      {0x90, 0x90, 0x90, 0x90, 1, 0x90},
      std::vector<uint8_t>(1000, 7),
      std::vector<uint8_t>(600, 0x90),
      {1, 1, 2, 2, 2, 3, 3, 3, 3},
      TextLike(20000, 1),
      RandomBytes(5000, 2),
  };
  return inputs;
}

TEST(SqueezeTest, UnpacksWithAndWithoutTheFileHeader) {
  for (const auto& data : Inputs()) {
    SCOPED_TRACE(data.size());
    for (bool header : {false, true}) {
      const auto packed = SqueezeForTest(data, header, "LETTER.TXT");
      EXPECT_EQ(HasSqueezeMagic(packed), header);
      std::string name;
      const Unpacked u = Unsqueeze(packed, header, 1 << 20, &name);
      EXPECT_TRUE(u.ok()) << u.error;
      EXPECT_EQ(u.data, data);
      EXPECT_EQ(name, header ? "LETTER.TXT" : "");
    }
  }
}

TEST(SqueezeTest, ChecksTheHeaderSum) {
  const auto data = TextLike(3000, 3);
  auto packed = SqueezeForTest(data, true);
  packed[2] ^= 0x01;
  const Unpacked u = Unsqueeze(packed, true, 1 << 20);
  EXPECT_EQ(u.error, "squeezed data checksum does not match");
}

TEST(SqueezeTest, StopsAtTheLengthAllowed) {
  const std::vector<uint8_t> data(5000, 0x33);
  const auto packed = SqueezeForTest(data, false);
  EXPECT_TRUE(Unsqueeze(packed, false, 5000).ok());
  const Unpacked u = Unsqueeze(packed, false, 4999);
  EXPECT_EQ(u.error, "squeezed data longer than expected");
  EXPECT_EQ(u.data.size(), 4999u);
}

TEST(SqueezeTest, DamageIsReported) {
  const auto data = TextLike(4000, 4);
  const auto packed = SqueezeForTest(data, false);
  // Cut short: the end mark never comes.
  const std::vector<uint8_t> cut(packed.begin(), packed.begin() + packed.size() / 2);
  EXPECT_EQ(Unsqueeze(cut, false, 1 << 20).error, "squeezed data truncated");
  // A node pointing past the tree.
  auto bad = packed;
  bad[2] = 0x7F;
  bad[3] = 0x00;
  EXPECT_EQ(Unsqueeze(bad, false, 1 << 20).error, "squeezed data damaged");
  // More nodes than a tree can have.
  bad = packed;
  bad[0] = 0x01;
  bad[1] = 0x01;
  EXPECT_EQ(Unsqueeze(bad, false, 1 << 20).error, "squeezed data damaged");
  // A header without the magic, or without the end of its name.
  EXPECT_FALSE(Unsqueeze(packed, true, 1 << 20).ok());
  const std::vector<uint8_t> no_name_end = {0x76, 0xFF, 0, 0, 'A', 'B'};
  EXPECT_EQ(Unsqueeze(no_name_end, true, 1 << 20).error, "squeezed data truncated");
  // Any byte changed: no crash, never past the bound.
  for (size_t i = 0; i < packed.size(); i += 3) {
    auto mutated = packed;
    mutated[i] ^= 0xA5;
    EXPECT_LE(Unsqueeze(mutated, false, 8000).data.size(), 8000u);
  }
}

}  // namespace
}  // namespace prodos
