#include "formats/gcr53.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

namespace prodos {
namespace {

// The disk bytes from their definition: high bit set, no two zero bits in
// a row (the 13-sector controller's rule), less the marks $D5 and $AA.
// Beneath Apple DOS lists the same 32.
TEST(Gcr53, DiskBytesAreThoseTheRulesAllow) {
  std::set<int> defined;
  for (int b = 0x80; b < 0x100; ++b) {
    bool pair_of_zeros = false;
    for (int i = 0; i < 7; ++i) pair_of_zeros |= ((b >> i) & 3) == 0;
    if (!pair_of_zeros && b != 0xD5 && b != 0xAA) defined.insert(b);
  }
  std::set<int> table;
  for (int v = 0; v < 32; ++v) {
    const uint8_t b = DiskByte53(static_cast<uint8_t>(v));
    table.insert(b);
    EXPECT_EQ(ValueOfDiskByte53(b), v);
  }
  EXPECT_EQ(table, defined);
  EXPECT_EQ(table.size(), 32u);
  EXPECT_EQ(DiskByte53(0), 0xAB);
  EXPECT_EQ(DiskByte53(31), 0xFF);
  EXPECT_EQ(ValueOfDiskByte53(0xD5), -1);
  EXPECT_EQ(ValueOfDiskByte53(0x96), -1);  // a 6-and-2 byte only
}

TEST(Gcr53, ZerosAreTheLowestDiskByte) {
  const uint8_t zeros[256] = {};
  for (uint8_t n : Encode53Sector256(zeros)) EXPECT_EQ(n, 0xAB);
}

TEST(Gcr53, EverySectorComesBack) {
  std::mt19937 random(53);
  for (int round = 0; round < 200; ++round) {
    uint8_t data[256];
    for (auto& b : data) b = static_cast<uint8_t>(random());
    if (round == 1)
      for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(i);
    if (round == 2)
      for (auto& b : data) b = 0xFF;
    const auto nibbles = Encode53Sector256(data);
    for (uint8_t n : nibbles) ASSERT_GE(ValueOfDiskByte53(n), 0);
    uint8_t back[256];
    ASSERT_TRUE(Decode53Sector256(nibbles.data(), back));
    EXPECT_EQ(0, memcmp(back, data, 256)) << round;
  }
}

// Where bytes go: the groups of five in reverse order, so byte 250's top
// part is the first after the 154 three-bit values; byte 255's low bits
// are the first value on the disk and its top part the last. Each disk
// byte carries its value XORed with the one before.
TEST(Gcr53, TheLayoutPutsEachPartInItsPlace) {
  uint8_t data[256] = {};
  data[250] = 0xF8;  // top part 31, low bits 0
  auto nibbles = Encode53Sector256(data);
  EXPECT_EQ(nibbles[153], DiskByte53(0));
  EXPECT_EQ(nibbles[154], DiskByte53(31));
  EXPECT_EQ(nibbles[155], DiskByte53(31));  // 0 after 31
  EXPECT_EQ(nibbles[156], DiskByte53(0));
  std::memset(data, 0, sizeof data);
  data[255] = 0xFF;  // top part 31, low bits 7
  nibbles = Encode53Sector256(data);
  EXPECT_EQ(nibbles[0], DiskByte53(7));
  EXPECT_EQ(nibbles[1], DiskByte53(7));  // 0 after 7
  EXPECT_EQ(nibbles[409], DiskByte53(31));
  EXPECT_EQ(nibbles[410], DiskByte53(31));  // the checksum: the last value
  // Byte 3's and byte 4's low bits are spread over the three-bit values of
  // bytes 0, 1 and 2 of their group (the first group: index 50 of each).
  std::memset(data, 0, sizeof data);
  data[3] = 0x05;  // bits 2 and 0
  nibbles = Encode53Sector256(data);
  uint8_t values[410];
  uint8_t previous = 0;
  for (int i = 0; i < 410; ++i) {
    values[i] = static_cast<uint8_t>(ValueOfDiskByte53(nibbles[i]) ^ previous);
    previous = values[i];
  }
  EXPECT_EQ(values[153 - 50], 2);          // byte 0's: bit 2 of byte 3
  EXPECT_EQ(values[153 - (51 + 50)], 0);   // byte 1's: bit 1
  EXPECT_EQ(values[153 - (102 + 50)], 2);  // byte 2's: bit 0
}

TEST(Gcr53, DamageIsFound) {
  uint8_t data[256];
  for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(i * 7);
  auto nibbles = Encode53Sector256(data);
  uint8_t back[256];
  auto bad = nibbles;
  bad[100] = 0x96;  // not a 5-and-3 byte
  EXPECT_FALSE(Decode53Sector256(bad.data(), back));
  bad = nibbles;
  bad[200] = DiskByte53(static_cast<uint8_t>((ValueOfDiskByte53(bad[200]) + 1) & 31));
  EXPECT_FALSE(Decode53Sector256(bad.data(), back));  // the checksum no longer holds
}

}  // namespace
}  // namespace prodos
