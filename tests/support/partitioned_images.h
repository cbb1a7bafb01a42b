// Partitioned media built byte by byte for the tests, from the layouts as
// documented (formats.md, "Partitioned media"): an Apple Partition Map, a
// MicroDrive and a FocusDrive map, CFFA slots; with ProDOS volumes made by
// the fixture builder, an HFS stand-in and a DOS 3.3 disk as contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"
#include "support/sparse_device.h"

namespace prodos::testing {

inline void SetBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void SetBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void SetLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void SetText(uint8_t* p, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = static_cast<uint8_t>(text[i]);
}

struct ApmSpec {
  uint32_t first = 0;
  uint32_t count = 0;
  std::string name;
  std::string type;
  uint32_t status = 0;
  // pmMapBlkCnt; 0: the number of entries.
  uint32_t map_entries = 0;
};

// Block 0 (the driver descriptor record, "ER", block size and count as
// given) and one entry a block from block 1, in the order given.
inline void PutApm(SparseDevice& device, const std::vector<ApmSpec>& entries,
                   uint16_t block_size = 512, uint32_t blocks = 0) {
  SparseDevice::Block block{};
  SetBe16(block.data(), 0x4552);
  SetBe16(block.data() + 2, block_size);
  SetBe32(block.data() + 4, blocks);
  device.Put(0, block);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ApmSpec& entry = entries[i];
    block.fill(0);
    SetBe16(block.data(), 0x504D);
    SetBe32(block.data() + 4, entry.map_entries != 0
                                  ? entry.map_entries
                                  : static_cast<uint32_t>(entries.size()));
    SetBe32(block.data() + 8, entry.first);
    SetBe32(block.data() + 12, entry.count);
    SetText(block.data() + 16, entry.name.substr(0, 32));
    SetText(block.data() + 48, entry.type.substr(0, 32));
    SetBe32(block.data() + 0x54, entry.count);
    SetBe32(block.data() + 0x58, entry.status);
    device.Put(static_cast<uint32_t>(i + 1), block);
  }
}

struct Extent {
  uint32_t first = 0;
  uint32_t count = 0;  // a MicroDrive's may carry the drive byte on top
};

// Block 0 of a MicroDrive card: $CCCA, the counts of the two sets at +$0C
// and +$0D (as given, or the sets' sizes), starts at +$20 and +$80, sizes
// at +$40 and +$A0.
inline void PutMicroDrive(SparseDevice& device, const std::vector<Extent>& first_set,
                          const std::vector<Extent>& second_set = {}, int count1 = -1,
                          int count2 = -1) {
  SparseDevice::Block block{};
  block[0] = 0xCA;
  block[1] = 0xCC;
  block[0x0C] =
      static_cast<uint8_t>(count1 >= 0 ? count1 : static_cast<int>(first_set.size()));
  block[0x0D] =
      static_cast<uint8_t>(count2 >= 0 ? count2 : static_cast<int>(second_set.size()));
  for (std::size_t i = 0; i < first_set.size() && i < 8; ++i) {
    SetLe32(block.data() + 0x20 + 4 * i, first_set[i].first);
    SetLe32(block.data() + 0x40 + 4 * i, first_set[i].count);
  }
  for (std::size_t i = 0; i < second_set.size() && i < 8; ++i) {
    SetLe32(block.data() + 0x80 + 4 * i, second_set[i].first);
    SetLe32(block.data() + 0xA0 + 4 * i, second_set[i].count);
  }
  device.Put(0, block);
}

struct FocusSpec {
  uint32_t first = 0;
  uint32_t count = 0;
  std::string name;
};

// Block 0 of a FocusDrive: "Parsons Engin.", the count at +$0F, entries of
// 16 bytes from +$20; the names in blocks 1 and 2, 32 bytes each, the first
// from byte 32 of block 1 (its first 32 bytes hold the blocks the map
// leaves out).
inline void PutFocusDrive(SparseDevice& device, const std::vector<FocusSpec>& entries,
                          int count = -1) {
  SparseDevice::Block block{};
  SetText(block.data(), "Parsons Engin.");
  block[0x0F] =
      static_cast<uint8_t>(count >= 0 ? count : static_cast<int>(entries.size()));
  std::vector<uint8_t> names(1024, 0);
  SetLe32(names.data() + 4, 1234);
  for (std::size_t i = 0; i < entries.size() && i < 30; ++i) {
    SetLe32(block.data() + 0x20 + 16 * i, entries[i].first);
    SetLe32(block.data() + 0x24 + 16 * i, entries[i].count);
    SetText(names.data() + 32 * (i + 1), entries[i].name.substr(0, 32));
  }
  device.Put(0, block);
  device.Put(1, names);
}

// A ProDOS volume with a few files and a subdirectory, different for each
// seed.
inline std::vector<uint8_t> VolumeWithFiles(uint16_t blocks, const std::string& name,
                                            uint8_t seed) {
  FixtureVolume volume(blocks, name);
  volume.AddFile(FixtureVolume::kRoot, "README", 4, Pattern(700, seed));
  volume.AddFile(FixtureVolume::kRoot, "DATA.BIN", 6, Pattern(9000, seed + 1));
  const uint16_t sub = volume.AddSubdir(FixtureVolume::kRoot, "SUB");
  volume.AddFile(sub, "INSIDE", 4, Pattern(300, seed + 2));
  return volume.bytes();
}

// What an HFS volume shows at its block 2: the master directory block's
// signature "BD".
inline std::vector<uint8_t> HfsStandIn(uint32_t blocks) {
  std::vector<uint8_t> bytes(std::size_t{blocks} * 512, 0);
  bytes[1024] = 'B';
  bytes[1025] = 'D';
  bytes[1026] = 0x12;
  return bytes;
}

}  // namespace prodos::testing
