#include "display/pack_bytes.h"

#include <gtest/gtest.h>

#include <random>

#include "picture_fixtures.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(PackBytesTest, WhatTheTestsPackerPacksComesBack) {
  std::mt19937 random(34);
  for (int round = 0; round < 40; ++round) {
    // Runs of every kind and length mixed with noise.
    Bytes data;
    while (data.size() < 5000) {
      const int kind = random() % 4;
      const std::size_t length = 1 + random() % 300;
      const uint8_t byte = static_cast<uint8_t>(random());
      for (std::size_t i = 0; i < length; ++i) {
        if (kind == 0) data.push_back(static_cast<uint8_t>(random()));
        if (kind == 1) data.push_back(byte);
        if (kind == 2) data.push_back(static_cast<uint8_t>(byte + i % 4));
        if (kind == 3) data.push_back(static_cast<uint8_t>(i & 1 ? byte : 0));
      }
    }
    const Bytes packed = testing::PackBytesForTest(data);
    const UnpackedBytes unpacked = UnpackBytes(packed, data.size());
    EXPECT_EQ(unpacked.bytes, data);
    EXPECT_EQ(unpacked.used, packed.size());
    EXPECT_FALSE(unpacked.input_cut);
    EXPECT_FALSE(unpacked.output_overrun);
  }
}

TEST(PackBytesTest, EachKindOfRun) {
  const Bytes packed = {0x02, 1,   2, 3,     // three bytes as they are
                        0x43, 9,             // 9 four times
                        0x81, 5,   6, 7, 8,  // 5 6 7 8 twice
                        0xC0, 0xEE};         // $EE four times
  const Bytes expected = {1, 2, 3, 9, 9, 9,    9,    5,    6,   7,
                          8, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(UnpackBytes(packed, 100).bytes, expected);
}

// Damaged streams: what comes out, and what is said about it.
TEST(PackBytesTest, DamagedStreams) {
  struct Case {
    const char* what;
    Bytes packed;
    std::size_t capacity;
    Bytes out;
    bool cut, overrun;
  };
  const Case cases[] = {
      {"literal run cut short", {0x05, 1, 2}, 10, {1, 2}, true, false},
      {"repeat with no byte", {0x44}, 10, {}, true, false},
      {"group with three of four", {0x81, 1, 2, 3}, 10, {}, true, false},
      {"run past the capacity", {0x49, 7}, 4, {7, 7, 7, 7}, false, true},
      {"literal past the capacity", {0x03, 1, 2, 3, 4}, 2, {1, 2}, false, true},
      {"groups past the capacity",
       {0x83, 1, 2, 3, 4},
       6,
       {1, 2, 3, 4, 1, 2},
       false,
       true},
      {"exactly full", {0x43, 8}, 4, {8, 8, 8, 8}, false, false},
      {"empty", {}, 4, {}, false, false},
  };
  for (const Case& c : cases) {
    const UnpackedBytes unpacked = UnpackBytes(c.packed, c.capacity);
    EXPECT_EQ(unpacked.bytes, c.out) << c.what;
    EXPECT_EQ(unpacked.input_cut, c.cut) << c.what;
    EXPECT_EQ(unpacked.output_overrun, c.overrun) << c.what;
    EXPECT_LE(unpacked.bytes.size(), c.capacity) << c.what;
  }
}

TEST(PackBytesTest, StopsAtTheCapacityWithInputLeft) {
  // A huge promise in a few bytes never grows the output past what is asked.
  Bytes packed;
  for (int i = 0; i < 1000; ++i) packed.insert(packed.end(), {0xFF, 0x11});
  const UnpackedBytes unpacked = UnpackBytes(packed, 1000);
  EXPECT_EQ(unpacked.bytes.size(), 1000u);
  EXPECT_LT(unpacked.used, packed.size());
}

}  // namespace
}  // namespace prodos
