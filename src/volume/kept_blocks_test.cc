#include "volume/kept_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace prodos {
namespace {

using Block = std::array<uint8_t, KeptBlocks::kBlockBytes>;

Block Filled(std::initializer_list<std::pair<int, uint8_t>> bytes) {
  Block block{};
  for (const auto& [at, value] : bytes) block[static_cast<std::size_t>(at)] = value;
  return block;
}

Block Dense(uint8_t seed) {
  Block block;
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>(seed + i * 13 + 1);
  return block;
}

Block Got(const KeptBlocks& kept, uint16_t number) {
  Block block;
  block.fill(0xEE);  // every byte must be written
  EXPECT_TRUE(kept.Get(number, block.data()));
  return block;
}

TEST(KeptBlocksTest, EveryShapeComesBackAsItWent) {
  const std::vector<Block> shapes = {
      Block{},                           // all zero
      Filled({{0, 0x12}, {256, 0x34}}),  // a one-pointer index block
      Filled({{0, 7}, {1, 8}, {256, 0}, {257, 1}}),
      Filled({{255, 1}}),  // the last byte of a half only
      Filled({{511, 9}}),
      Filled({{3, 1}, {400, 2}}),  // halves of different lengths
      Dense(5),                    // a directory block
  };
  KeptBlocks kept;
  for (std::size_t i = 0; i < shapes.size(); ++i)
    kept.Put(static_cast<uint16_t>(100 + i), shapes[i].data());
  EXPECT_EQ(kept.size(), shapes.size());
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Got(kept, static_cast<uint16_t>(100 + i)), shapes[i]);
  }
  Block none;
  EXPECT_FALSE(kept.Get(99, none.data()));
  EXPECT_FALSE(kept.Get(65535, none.data()));
  // A small index block takes a few bytes, not 512.
  KeptBlocks one;
  one.Put(7, shapes[2].data());
  EXPECT_LT(one.stored_bytes(), 16u);
}

TEST(KeptBlocksTest, ChangesOfShapeErasesAndRefreshesStayTrue) {
  KeptBlocks kept;
  // Many rewrites of changing shape: the records are compacted on the way.
  for (int round = 0; round < 400; ++round) {
    for (uint16_t b = 0; b < 64; ++b) {
      const Block block = (round + b) % 3 == 0 ? Dense(static_cast<uint8_t>(round))
                                               : Filled({{b % 200, 1}, {300, 2}});
      kept.Put(b, block.data());
    }
  }
  EXPECT_LT(kept.stored_bytes(), 64u * 514 * 3);
  for (uint16_t b = 0; b < 64; ++b) {
    const Block expected = (399 + b) % 3 == 0 ? Dense(static_cast<uint8_t>(399))
                                              : Filled({{b % 200, 1}, {300, 2}});
    EXPECT_EQ(Got(kept, b), expected) << b;
  }
  kept.Erase(10);
  EXPECT_FALSE(kept.Holds(10));
  EXPECT_EQ(kept.size(), 63u);
  // A write over blocks 8 to 12 refreshes those kept, and keeps no other.
  std::vector<uint8_t> run(5 * KeptBlocks::kBlockBytes);
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<uint8_t>(i / 512 + 1);
  kept.Refresh(8, 5, run.data());
  EXPECT_FALSE(kept.Holds(10));
  Block eight;
  eight.fill(1);
  EXPECT_EQ(Got(kept, 8), eight);
  Block twelve;
  twelve.fill(5);
  EXPECT_EQ(Got(kept, 12), twelve);
  std::vector<uint16_t> visited;
  kept.ForEach([&](uint16_t b) { visited.push_back(b); });
  EXPECT_EQ(visited.size(), 63u);
  EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end()));
  kept.Clear();
  EXPECT_EQ(kept.size(), 0u);
  EXPECT_FALSE(kept.Holds(8));
}

}  // namespace
}  // namespace prodos
