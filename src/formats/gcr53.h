// The 5-and-3 group code of DOS 3.2's 13-sector disks: 32 disk bytes,
// each carrying five bits, so that a 256-byte sector takes 410 of them
// and a checksum. The older controller reads no two zero bits in a row,
// which leaves these 32 (less the marks $D5 and $AA).
#pragma once

#include <array>
#include <cstdint>

namespace prodos {

inline constexpr int kNibbles53 = 411;  // 410 data nibbles and the checksum

// The disk byte of a 5-bit value, and back (-1: not a 5-and-3 disk byte).
uint8_t DiskByte53(uint8_t value);
int ValueOfDiskByte53(uint8_t disk_byte);

// A 256-byte sector as its 411 disk bytes, and back: false for a byte
// outside the table or a wrong checksum.
//
// The 256 bytes are split into 256 top parts (bits 7-3) and 154 parts of
// three bits: bytes 0-254 go in 51 groups of five, kept in reverse group
// order; in each group the first three bytes' low bits fill three of the
// 154, and the last two bytes' low bits are spread one bit into each of
// those three. Byte 255's low bits are the 154th. The disk holds the 154
// from the last to the first, then the 256 tops, each XORed with the one
// before, then the last value as the checksum.
std::array<uint8_t, kNibbles53> Encode53Sector256(const uint8_t* data);
bool Decode53Sector256(const uint8_t* nibbles, uint8_t* out);

}  // namespace prodos
