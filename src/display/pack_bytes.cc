#include "display/pack_bytes.h"

#include <algorithm>

namespace prodos {

UnpackedBytes UnpackBytes(std::span<const uint8_t> packed, std::size_t capacity) {
  UnpackedBytes out;
  // Never more than the capacity, however much the stream promises.
  out.bytes.reserve(std::min(capacity, packed.size() * 256));
  std::size_t at = 0;
  auto put = [&](const uint8_t* from, std::size_t count) {
    const std::size_t room = capacity - out.bytes.size();
    if (count > room) out.output_overrun = true;
    out.bytes.insert(out.bytes.end(), from, from + std::min(count, room));
  };
  while (at < packed.size() && out.bytes.size() < capacity) {
    const uint8_t flag = packed[at++];
    const std::size_t count = (flag & 0x3F) + 1;
    const int kind = flag >> 6;
    // Literal bytes, one byte, four bytes, one byte: what follows the flag.
    const std::size_t follows = kind == 0 ? count : (kind == 2 ? 4 : 1);
    if (packed.size() - at < follows) {
      out.input_cut = true;
      if (kind == 0) put(packed.data() + at, packed.size() - at);
      at = packed.size();
      break;
    }
    const uint8_t* data = packed.data() + at;
    at += follows;
    if (kind == 0) {
      put(data, count);
    } else {
      const std::size_t unit = kind == 2 ? 4 : 1;
      const std::size_t total = (kind == 3 ? count * 4 : count) * unit;
      const std::size_t room = capacity - out.bytes.size();
      if (total > room) out.output_overrun = true;
      for (std::size_t i = 0; i < std::min(total, room); ++i)
        out.bytes.push_back(data[i % unit]);
    }
  }
  out.used = at;
  return out;
}

}  // namespace prodos
