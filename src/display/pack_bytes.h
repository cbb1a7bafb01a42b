// Apple's PackBytes run-length packing, as the IIgs UnPackBytes unpacks it:
// the packed pictures of super hi-res, hi-res and double hi-res keep their
// screens this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace prodos {

struct UnpackedBytes {
  std::vector<uint8_t> bytes;  // at most the capacity asked for
  std::size_t used = 0;        // packed bytes taken
  // The stream ended inside a run (its flag byte promised more bytes
  // than were left).
  bool input_cut = false;
  // A run went on past the capacity: the bytes that fit are kept.
  bool output_overrun = false;
};

// Unpacks `packed` until `capacity` bytes are out or the stream ends. Each
// run starts with a flag byte, its top two bits the kind and its low six
// the count less one: 00 that many bytes as they are, 01 one byte that
// many times, 10 four bytes that many times, 11 one byte four times that
// many times.
UnpackedBytes UnpackBytes(std::span<const uint8_t> packed, std::size_t capacity);

}  // namespace prodos
