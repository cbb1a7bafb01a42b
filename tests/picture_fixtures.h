// Test-only builders for picture files: a PackBytes packer of the tests'
// own (every kind of run), and the blocks of an Apple Preferred file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace prodos::testing {

// Packs `data` with every kind of PackBytes run: a byte repeated 4 x n
// times, a 4-byte group repeated, a byte repeated, bytes as they are.
inline std::vector<uint8_t> PackBytesForTest(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  std::size_t i = 0;
  std::vector<uint8_t> literal;
  auto flush = [&] {
    for (std::size_t k = 0; k < literal.size(); k += 64) {
      const std::size_t n = std::min<std::size_t>(64, literal.size() - k);
      out.push_back(static_cast<uint8_t>(n - 1));
      out.insert(out.end(), literal.begin() + k, literal.begin() + k + n);
    }
    literal.clear();
  };
  while (i < data.size()) {
    std::size_t same = 1;
    while (i + same < data.size() && data[i + same] == data[i] && same < 256) ++same;
    std::size_t groups = 1;  // 4-byte groups equal to the first
    while (
        i + 4 * (groups + 1) <= data.size() && groups < 64 &&
        std::equal(data.begin() + i, data.begin() + i + 4, data.begin() + i + 4 * groups))
      ++groups;
    if (same >= 8) {
      flush();
      const std::size_t fours = same / 4;
      out.insert(out.end(), {static_cast<uint8_t>(0xC0 | (fours - 1)), data[i]});
      i += fours * 4;
    } else if (same >= 3) {
      flush();
      out.insert(out.end(), {static_cast<uint8_t>(0x40 | (same - 1)), data[i]});
      i += same;
    } else if (groups >= 3 && i + 4 <= data.size()) {
      flush();
      out.push_back(static_cast<uint8_t>(0x80 | (groups - 1)));
      out.insert(out.end(), data.begin() + i, data.begin() + i + 4);
      i += groups * 4;
    } else {
      literal.push_back(data[i++]);
    }
  }
  flush();
  return out;
}

inline void PutLe16ForTest(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// One block of an Apple Preferred file: length (counting itself), the
// name as a string with a length byte, the data.
inline std::vector<uint8_t> ApfBlockForTest(const std::string& kind,
                                            const std::vector<uint8_t>& data,
                                            long length = -1) {
  std::vector<uint8_t> out;
  const auto size = length >= 0
                        ? static_cast<uint32_t>(length)
                        : static_cast<uint32_t>(4 + 1 + kind.size() + data.size());
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(size >> (8 * k)));
  out.push_back(static_cast<uint8_t>(kind.size()));
  out.insert(out.end(), kind.begin(), kind.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace prodos::testing
