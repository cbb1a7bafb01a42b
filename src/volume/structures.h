// ProDOS on-disk layouts. Fields are read and written through small helpers
// over bytes; multi-byte numbers are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/clock.h"
#include "volume/prodos_names.h"  // the rules an entry's name follows

namespace prodos {

inline constexpr std::size_t kBlockSize = 512;
inline constexpr std::size_t kEntrySize = 39;
inline constexpr std::size_t kSlotsPerBlock =
    13;  // entries_per_block as ProDOS lays it out
inline constexpr uint16_t kRootBlock = 2;
inline constexpr std::size_t kFirstSlot = 4;    // first slot of a directory block
inline constexpr std::size_t kSlotLimit = 511;  // slots end before this byte

using BlockBuffer = std::array<uint8_t, kBlockSize>;

// Storage types (the high nibble of an entry's first byte).
enum StorageType : uint8_t {
  kFreeSlot = 0x0,
  kSeedling = 0x1,
  kSapling = 0x2,
  kTree = 0x3,
  kPascalArea = 0x4,
  kExtended = 0x5,  // a data and a resource fork behind an extended key block
  kSubdirEntry = 0xD,
  kSubdirHeader = 0xE,
  kVolumeHeader = 0xF,
};

// Access bits.
inline constexpr uint8_t kAccessDestroy = 0x80;
inline constexpr uint8_t kAccessRename = 0x40;
inline constexpr uint8_t kAccessBackup = 0x20;
inline constexpr uint8_t kAccessInvisible = 0x04;
inline constexpr uint8_t kAccessWrite = 0x02;
inline constexpr uint8_t kAccessRead = 0x01;

inline uint16_t GetWord(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
inline void PutWord(std::span<uint8_t> bytes, std::size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
inline uint32_t GetLong(std::span<const uint8_t> bytes, std::size_t at) {
  return GetWord(bytes, at) | (static_cast<uint32_t>(GetWord(bytes, at + 2)) << 16);
}
inline void PutLong(std::span<uint8_t> bytes, std::size_t at, uint32_t value) {
  PutWord(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
  PutWord(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// Index and master index blocks: pointer i has its low byte at i and its
// high byte at 256 + i.
inline uint16_t IndexPointer(const BlockBuffer& block, std::size_t i) {
  return static_cast<uint16_t>(block[i] | (block[256 + i] << 8));
}
inline void SetIndexPointer(BlockBuffer& block, std::size_t i, uint16_t value) {
  block[i] = static_cast<uint8_t>(value & 0xFF);
  block[256 + i] = static_cast<uint8_t>(value >> 8);
}

inline uint16_t PrevPointer(const BlockBuffer& block) { return GetWord(block, 0); }
inline uint16_t NextPointer(const BlockBuffer& block) { return GetWord(block, 2); }

// One 39-byte directory slot, copied byte for byte: a volume or subdirectory
// header, a file or subdirectory entry, or a free slot.
struct DirEntry {
  std::array<uint8_t, kEntrySize> bytes{};

  static DirEntry At(const BlockBuffer& block, std::size_t position);
  void StoreAt(BlockBuffer& block, std::size_t position) const;

  uint8_t storage_type() const { return bytes[0] >> 4; }
  uint8_t name_length() const { return bytes[0] & 0x0F; }
  void set_storage_and_length(uint8_t storage, uint8_t length) {
    bytes[0] = static_cast<uint8_t>((storage << 4) | (length & 0x0F));
  }
  // The first name_length bytes of file_name.
  std::string name() const;
  void set_name(const std::string& name);  // also sets name_length

  // Fields shared by headers and entries.
  uint32_t creation() const { return GetLong(bytes, 24); }
  uint8_t version() const { return bytes[28]; }
  uint8_t min_version() const { return bytes[29]; }
  uint8_t access() const { return bytes[30]; }

  // File and subdirectory entries.
  uint8_t file_type() const { return bytes[16]; }
  uint16_t key_pointer() const { return GetWord(bytes, 17); }
  uint16_t blocks_used() const { return GetWord(bytes, 19); }
  uint32_t eof() const { return bytes[21] | (bytes[22] << 8) | (bytes[23] << 16); }
  uint16_t aux_type() const { return GetWord(bytes, 31); }
  uint32_t last_mod() const { return GetLong(bytes, 33); }
  uint16_t header_pointer() const { return GetWord(bytes, 37); }
  void set_file_type(uint8_t value) { bytes[16] = value; }
  void set_key_pointer(uint16_t value) { PutWord(bytes, 17, value); }
  void set_creation(uint32_t value) { PutLong(bytes, 24, value); }
  void set_access(uint8_t value) { bytes[30] = value; }
  void set_aux_type(uint16_t value) { PutWord(bytes, 31, value); }
  void set_last_mod(uint32_t value) { PutLong(bytes, 33, value); }
  void set_header_pointer(uint16_t value) { PutWord(bytes, 37, value); }
  void set_blocks_used(uint16_t value) { PutWord(bytes, 19, value); }
  void set_eof(uint32_t value) {
    bytes[21] = value & 0xFF;
    bytes[22] = (value >> 8) & 0xFF;
    bytes[23] = (value >> 16) & 0xFF;
  }

  // Headers.
  uint8_t entry_length() const { return bytes[31]; }
  uint8_t entries_per_block() const { return bytes[32]; }
  uint16_t file_count() const { return GetWord(bytes, 33); }
  void set_file_count(uint16_t value) { PutWord(bytes, 33, value); }
  uint16_t bit_map_pointer() const { return GetWord(bytes, 35); }  // volume header
  uint16_t total_blocks() const { return GetWord(bytes, 37); }     // volume header
  uint16_t parent_pointer() const { return GetWord(bytes, 35); }   // subdirectory header
  uint8_t parent_entry_number() const { return bytes[37]; }
  uint8_t parent_entry_length() const { return bytes[38]; }
  void set_parent(uint16_t block, uint8_t number) {
    PutWord(bytes, 35, block);
    bytes[37] = number;
    bytes[38] = kEntrySize;
  }
};

// The kinds of entry, by storage type.
inline bool IsForkStorage(uint8_t storage) {
  return storage == kSeedling || storage == kSapling || storage == kTree;
}
// A file: seedling, sapling, tree or extended.
inline bool IsFileEntry(const DirEntry& entry) {
  return IsForkStorage(entry.storage_type()) || entry.storage_type() == kExtended;
}
inline bool IsDirectoryEntry(const DirEntry& entry) {
  return entry.storage_type() == kSubdirEntry;
}

// An entry's GS/OS case bits (prodos_names.h). Files and subdirectories
// keep them in version and min_version (bytes 28 and 29), the volume header
// at its bytes 22 and 23; 0 when there are none.
uint16_t CaseBits(const DirEntry& entry);
void SetCaseBits(DirEntry& entry, uint16_t bits);

// Date and time words. Year fields 0-39 are 2000-2039, 40-99 are 1940-1999,
// and 100-127 (written by older tools for 2000-2027) are 2000-2027.
struct DecodedDate {
  int day, month, year, hour, minute;
};
DecodedDate DecodeDateTime(uint32_t value);
int YearFromField(int field);
// 1940-1999 as year - 1900, 2000-2039 as year - 2000, other years clamped.
int YearField(int year);
// Date word in the low half, time word in the high half.
uint32_t EncodeDateTime(const DateTime& when);
// The same for a host time; 0 (no date) outside 1940 to 2039, which a
// ProDOS date cannot hold.
uint32_t ProdosStampOf(int64_t host_seconds);
// The host time of a ProDOS date; std::nullopt for no date.
std::optional<int64_t> HostTimeOfStamp(uint32_t stamp);

}  // namespace prodos
