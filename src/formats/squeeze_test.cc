#include "formats/squeeze.h"

#include <gtest/gtest.h>

#include "support/archive_test_support.h"
#include "support/exact_bytes.h"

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

// One row a guard: a cut or lying stream, read from a heap copy of its
// exact size, and the reason it is refused.
TEST(SqueezeTest, EveryGuardRefusesItsCase) {
  const auto text = TextLike(3000, 5);
  const auto bare = SqueezeForTest(text, false);
  const auto with_header = SqueezeForTest(text, true, "A");
  auto bytes = [](std::vector<uint8_t> v) { return v; };
  auto cut = [](const std::vector<uint8_t>& v, size_t n) {
    return std::vector<uint8_t>(v.begin(), v.begin() + n);
  };
  auto poke = [](std::vector<uint8_t> v, size_t at, uint8_t value) {
    v[at] = value;
    return v;
  };
  const char* kDamaged = "squeezed data damaged";
  const char* kTruncated = "squeezed data truncated";
  const struct {
    const char* what;
    std::vector<uint8_t> packed;
    bool header;
    size_t max;
    const char* error;
  } kCases[] = {
      {"a header cut to its magic", cut(with_header, 3), true, 5000, "not squeezed data"},
      {"no magic", poke(with_header, 0, 0x77), true, 5000, "not squeezed data"},
      {"a name without its end", cut(with_header, 5), true, 5000, kTruncated},
      {"cut before the node count", cut(with_header, 7), true, 5000, kTruncated},
      {"cut inside the node count", cut(bare, 1), false, 5000, kTruncated},
      {"a negative node count", bytes({0xFF, 0xFF, 0, 0}), false, 5000, kDamaged},
      {"257 nodes", bytes({0x01, 0x01}), false, 5000, kDamaged},
      {"nodes past the end", bytes({0x02, 0x00, 0xFE, 0xFF, 0xFE, 0xFF, 0xFE}), false,
       5000, kDamaged},
      {"bits ending before the end mark", cut(bare, bare.size() - 1), false, 5000,
       kTruncated},
      {"a child past the tree", bytes({0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00}), false,
       5000, kDamaged},
      // Node 0's left child is symbol 258, past the end mark.
      {"a symbol past the end mark", bytes({0x01, 0x00, 0xFD, 0xFE, 0xFF, 0xFE, 0x00}),
       false, 5000, kDamaged},
      {"more than allowed", bare, false, 2999, "squeezed data longer than expected"},
      // A run mark ($90, left) and then the end mark (right): no count.
      {"a run mark with no count", bytes({0x01, 0x00, 0x6F, 0xFF, 0xFF, 0xFE, 0x02}),
       false, 5000, kDamaged},
      {"a wrong sum", poke(with_header, 2, with_header[2] ^ 1), true, 5000,
       "squeezed data checksum does not match"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> packed = testing::ExactCopy(c.packed);
    const Unpacked u = Unsqueeze(packed, c.header, c.max);
    EXPECT_EQ(u.error, c.error);
    EXPECT_LE(u.data.size(), c.max);
  }
  EXPECT_TRUE(Unsqueeze(testing::ExactCopy(with_header), true, 5000).ok());
}

}  // namespace
}  // namespace prodos
