#include "formats/gcr53.h"

namespace prodos {
namespace {

constexpr int kGroups = 51;               // groups of five bytes
constexpr int kThrees = 3 * kGroups + 1;  // 154
constexpr int kValues = kThrees + 256;    // 410

// A byte the controller can read back: high bit set and no two zero bits
// in a row.
constexpr bool Readable53(int b) {
  if ((b & 0x80) == 0) return false;
  for (int i = 0; i < 7; ++i) {
    if (((b >> i) & 3) == 0) return false;
  }
  return true;
}

constexpr std::array<uint8_t, 32> MakeTable() {
  std::array<uint8_t, 32> table{};
  int n = 0;
  for (int b = 0x80; b < 0x100; ++b) {
    if (Readable53(b) && b != 0xD5 && b != 0xAA) table[n++] = static_cast<uint8_t>(b);
  }
  return table;
}
constexpr std::array<uint8_t, 32> kDiskBytes53 = MakeTable();

constexpr std::array<int8_t, 256> MakeInverse() {
  std::array<int8_t, 256> inverse{};
  for (auto& v : inverse) v = -1;
  for (int i = 0; i < 32; ++i) inverse[kDiskBytes53[i]] = static_cast<int8_t>(i);
  return inverse;
}
constexpr std::array<int8_t, 256> kInverse53 = MakeInverse();

// The 410 five-bit values in the order the disk holds them.
void Split(const uint8_t* data, uint8_t* values) {
  uint8_t* threes = values;  // threes[i] is disk value kThrees - 1 - i
  uint8_t* tops = values + kThrees;
  auto three = [&](int i) -> uint8_t& { return threes[kThrees - 1 - i]; };
  for (int g = 0; g < kGroups; ++g) {
    const uint8_t* b = data + 5 * g;
    const int at = kGroups - 1 - g;
    for (int k = 0; k < 5; ++k) tops[k * kGroups + at] = b[k] >> 3;
    for (int k = 0; k < 3; ++k) {
      const int bit = 2 - k;  // bit 2 of the last two bytes first
      three(k * kGroups + at) = static_cast<uint8_t>(
          ((b[k] & 7) << 2) | (((b[3] >> bit) & 1) << 1) | ((b[4] >> bit) & 1));
    }
  }
  tops[255] = data[255] >> 3;
  three(kThrees - 1) = data[255] & 7;
}

void Join(const uint8_t* values, uint8_t* data) {
  const uint8_t* tops = values + kThrees;
  auto three = [&](int i) { return values[kThrees - 1 - i]; };
  for (int g = 0; g < kGroups; ++g) {
    uint8_t* b = data + 5 * g;
    const int at = kGroups - 1 - g;
    b[3] = b[4] = 0;
    for (int k = 0; k < 3; ++k) {
      const uint8_t t = three(k * kGroups + at);
      const int bit = 2 - k;
      b[k] = static_cast<uint8_t>((tops[k * kGroups + at] << 3) | (t >> 2));
      b[3] = static_cast<uint8_t>(b[3] | (((t >> 1) & 1) << bit));
      b[4] = static_cast<uint8_t>(b[4] | ((t & 1) << bit));
    }
    b[3] = static_cast<uint8_t>(b[3] | (tops[3 * kGroups + at] << 3));
    b[4] = static_cast<uint8_t>(b[4] | (tops[4 * kGroups + at] << 3));
  }
  data[255] = static_cast<uint8_t>((tops[255] << 3) | (three(kThrees - 1) & 7));
}

}  // namespace

uint8_t DiskByte53(uint8_t value) { return kDiskBytes53[value & 0x1F]; }
int ValueOfDiskByte53(uint8_t disk_byte) { return kInverse53[disk_byte]; }

std::array<uint8_t, kNibbles53> Encode53Sector256(const uint8_t* data) {
  uint8_t values[kValues];
  Split(data, values);
  std::array<uint8_t, kNibbles53> out{};
  uint8_t previous = 0;
  for (int i = 0; i < kValues; ++i) {
    out[i] = kDiskBytes53[values[i] ^ previous];
    previous = values[i];
  }
  out[kValues] = kDiskBytes53[previous];
  return out;
}

bool Decode53Sector256(const uint8_t* nibbles, uint8_t* out) {
  uint8_t values[kValues];
  int acc = 0;
  for (int i = 0; i < kValues; ++i) {
    const int v = kInverse53[nibbles[i]];
    if (v < 0) return false;
    acc ^= v;
    values[i] = static_cast<uint8_t>(acc);
  }
  if (kInverse53[nibbles[kValues]] != acc) return false;
  Join(values, out);
  return true;
}

}  // namespace prodos
