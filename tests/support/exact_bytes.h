// Bytes in a heap block of exactly their size: a parser that reads one
// byte past the end of such a copy is caught by AddressSanitizer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace prodos::testing {

inline std::vector<uint8_t> ExactCopy(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  copy.shrink_to_fit();
  return copy;
}

}  // namespace prodos::testing
