// A large device in memory that keeps only the blocks that are not all
// zero: how the tests hold a 256 MB CFFA card or a 120 MB hard disk with a
// few hundred kilobytes of real data.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "device/block_device.h"

namespace prodos::testing {

class SparseDevice : public BlockDevice {
 public:
  using Block = std::array<uint8_t, 512>;

  explicit SparseDevice(uint32_t blocks, bool read_only = false)
      : blocks_(blocks), read_only_(read_only) {}

  uint32_t block_count() const override { return blocks_; }
  bool read_only() const override { return read_only_; }
  bool Read(uint32_t first, uint32_t count, uint8_t* data) override {
    if (++reads_ > read_limit_) throw std::runtime_error("too many block reads");
    if (uint64_t{first} + count > blocks_) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const auto found = stored_.find(first + i);
      uint8_t* into = data + std::size_t{i} * 512;
      if (found == stored_.end()) {
        std::memset(into, 0, 512);
      } else {
        std::memcpy(into, found->second.data(), 512);
      }
    }
    return true;
  }
  bool Write(uint32_t first, uint32_t count, const uint8_t* data) override {
    if (read_only_ || uint64_t{first} + count > blocks_) return false;
    Put(first, data, count);
    block_writes_ += count;
    return true;
  }

  // The test's own setting of blocks, not counted as writes.
  void Put(uint32_t first, const uint8_t* data, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* from = data + std::size_t{i} * 512;
      if (std::all_of(from, from + 512, [](uint8_t b) { return b == 0; })) {
        stored_.erase(first + i);
      } else {
        std::memcpy(stored_[first + i].data(), from, 512);
      }
    }
  }
  void Put(uint32_t first, const std::vector<uint8_t>& bytes) {
    Put(first, bytes.data(), static_cast<uint32_t>(bytes.size() / 512));
  }
  void Put(uint32_t block, const Block& data) { Put(block, data.data(), 1); }
  // `count` blocks from `first`, zeros where nothing is stored.
  std::vector<uint8_t> Bytes(uint32_t first, uint32_t count) const {
    std::vector<uint8_t> bytes(std::size_t{count} * 512, 0);
    for (auto it = stored_.lower_bound(first);
         it != stored_.end() && it->first < first + count; ++it) {
      std::memcpy(bytes.data() + std::size_t{it->first - first} * 512, it->second.data(),
                  512);
    }
    return bytes;
  }

  // The blocks that are not zero, by number: what two states of the device
  // are compared by.
  const std::map<uint32_t, Block>& stored() const { return stored_; }
  uint64_t block_writes() const { return block_writes_; }
  uint64_t reads() const { return reads_; }
  // After this many read calls every further read throws: a walk that
  // would never end fails the test at once.
  void LimitReads(uint64_t reads) { read_limit_ = reads; }

 private:
  uint32_t blocks_;
  bool read_only_;
  std::map<uint32_t, Block> stored_;
  uint64_t block_writes_ = 0;
  uint64_t reads_ = 0;
  uint64_t read_limit_ = UINT64_MAX;
};

// The stored blocks of `device` that lie outside [first, first + count).
inline std::map<uint32_t, SparseDevice::Block> BlocksOutside(const SparseDevice& device,
                                                             uint32_t first,
                                                             uint32_t count) {
  std::map<uint32_t, SparseDevice::Block> outside;
  for (const auto& [block, data] : device.stored()) {
    if (block < first || block - first >= count) outside.emplace(block, data);
  }
  return outside;
}

}  // namespace prodos::testing
