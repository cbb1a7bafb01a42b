#include "volume/kept_blocks.h"

#include <algorithm>
#include <cstring>

namespace prodos {
namespace {

constexpr uint32_t kHalf = KeptBlocks::kBlockBytes / 2;
constexpr std::size_t kBlockNumbers = 65536;

// Bytes of each half up to the last one that is not zero in either half,
// looked for eight at a time.
uint32_t UsedLength(const uint8_t* data) {
  uint32_t words = kHalf / 8;
  for (; words > 0; --words) {
    uint64_t low, high;
    std::memcpy(&low, data + (words - 1) * 8, 8);
    std::memcpy(&high, data + kHalf + (words - 1) * 8, 8);
    if ((low | high) != 0) break;
  }
  uint32_t n = words * 8;
  while (n > 0 && data[n - 1] == 0 && data[kHalf + n - 1] == 0) --n;
  return n;
}

uint32_t LengthAt(const uint8_t* record) {
  return static_cast<uint32_t>(record[0]) | static_cast<uint32_t>(record[1]) << 8;
}

std::size_t RecordSize(uint32_t length) { return 2 + 2 * std::size_t{length}; }

}  // namespace

bool KeptBlocks::Get(uint16_t block, uint8_t* out) const {
  if (!Holds(block)) return false;
  const uint8_t* record = bytes_.data() + where_[block];
  const uint32_t n = LengthAt(record);
  std::memcpy(out, record + 2, n);
  std::memset(out + n, 0, kHalf - n);
  std::memcpy(out + kHalf, record + 2 + n, n);
  std::memset(out + kHalf + n, 0, kHalf - n);
  return true;
}

uint32_t KeptBlocks::Append(const uint8_t* data, uint32_t length) {
  const auto at = static_cast<uint32_t>(bytes_.size());
  bytes_.resize(bytes_.size() + RecordSize(length));
  uint8_t* record = bytes_.data() + at;
  record[0] = static_cast<uint8_t>(length & 0xFF);
  record[1] = static_cast<uint8_t>(length >> 8);
  std::memcpy(record + 2, data, length);
  std::memcpy(record + 2 + length, data + kHalf, length);
  return at;
}

void KeptBlocks::Put(uint16_t block, const uint8_t* data) {
  if (where_.empty()) where_.assign(kBlockNumbers, kNone);
  const uint32_t length = UsedLength(data);
  if (where_[block] != kNone) {
    uint8_t* record = bytes_.data() + where_[block];
    const uint32_t old = LengthAt(record);
    if (old == length) {  // most rewrites: the same shape, in place
      std::memcpy(record + 2, data, length);
      std::memcpy(record + 2 + length, data + kHalf, length);
      return;
    }
    unused_ += RecordSize(old);
  } else {
    ++count_;
  }
  where_[block] = Append(data, length);
  if (unused_ > (64u << 10) && unused_ > bytes_.size() / 2) Compact();
}

void KeptBlocks::Refresh(uint16_t first, uint32_t count, const uint8_t* data) {
  if (count_ == 0) return;
  for (uint32_t i = 0; i < count && first + i < where_.size(); ++i) {
    if (where_[first + i] != kNone)
      Put(static_cast<uint16_t>(first + i), data + std::size_t{i} * kBlockBytes);
  }
}

void KeptBlocks::Erase(uint16_t block) {
  if (!Holds(block)) return;
  unused_ += RecordSize(LengthAt(bytes_.data() + where_[block]));
  where_[block] = kNone;
  --count_;
}

void KeptBlocks::Clear() {
  std::fill(where_.begin(), where_.end(), kNone);
  std::vector<uint8_t>().swap(bytes_);
  count_ = 0;
  unused_ = 0;
}

void KeptBlocks::Compact() {
  std::vector<uint8_t> kept;
  kept.reserve(bytes_.size() - unused_);
  for (uint32_t& at : where_) {
    if (at == kNone) continue;
    const std::size_t size = RecordSize(LengthAt(bytes_.data() + at));
    const auto moved = static_cast<uint32_t>(kept.size());
    kept.insert(kept.end(), bytes_.begin() + at, bytes_.begin() + at + size);
    at = moved;
  }
  bytes_.swap(kept);
  unused_ = 0;
}

}  // namespace prodos
