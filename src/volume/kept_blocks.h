// The directory and index blocks a volume keeps in memory for the session,
// stored by what they hold: a block is kept as the pointers (or bytes) of
// its two halves up to the last one that is not zero, since an index block
// keeps its low bytes in its first half and its high bytes in the second.
// The index block of a small file then takes a few bytes, not 512, and a
// full volume of 21,291 small files keeps all its blocks in about 1 MB.
#pragma once

#include <cstdint>
#include <vector>

namespace prodos {

class KeptBlocks {
 public:
  static constexpr uint32_t kBlockBytes = 512;

  // False when the block is not kept; `out` gets its 512 bytes otherwise.
  bool Get(uint16_t block, uint8_t* out) const;
  bool Holds(uint16_t block) const {
    return block < where_.size() && where_[block] != kNone;
  }
  void Put(uint16_t block, const uint8_t* data);
  // Kept blocks inside [first, first + count) take these bytes.
  void Refresh(uint16_t first, uint32_t count, const uint8_t* data);
  void Erase(uint16_t block);
  void Clear();
  std::size_t size() const { return count_; }
  // Bytes the kept copies take (their records, used or not).
  std::size_t stored_bytes() const { return bytes_.size(); }
  // `visit(block)` for every kept block, in block order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (std::size_t b = 0; b < where_.size(); ++b) {
      if (where_[b] != kNone) visit(static_cast<uint16_t>(b));
    }
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  // A record: the length n (two bytes), then bytes [0, n) of the first
  // half and [0, n) of the second half.
  uint32_t Append(const uint8_t* data, uint32_t length);
  void Compact();

  std::vector<uint32_t> where_;  // a record's offset for each block, or kNone
  std::vector<uint8_t> bytes_;
  std::size_t count_ = 0;
  std::size_t unused_ = 0;  // bytes of records that were replaced
};

}  // namespace prodos
