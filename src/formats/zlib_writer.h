// zlib streams (deflate inside the zlib wrapper, as a PNG's IDAT holds
// them) written for speed on rows of pixels. zlib's own deflate looks for
// matches through a hash chain at every byte; a picture's rows repeat
// mostly as runs, as patterns of two to four bytes and as the row above,
// so those distances are tried first, with a one-entry hash for the rest,
// and the symbols go out in dynamic Huffman blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace prodos {

// Huffman code lengths for symbols of these frequencies (0: a symbol not
// used, given no code), none longer than `limit` bits; a lone symbol gets
// one bit. `lengths` has a place for each symbol.
void HuffmanLengths(std::span<const uint32_t> freq, int limit, uint8_t* lengths);

class ZlibWriter {
 public:
  ZlibWriter();
  ~ZlibWriter();
  ZlibWriter(const ZlibWriter&) = delete;
  ZlibWriter& operator=(const ZlibWriter&) = delete;

  // Appends the zlib stream of `data` to `out`. `row`: the length of a row
  // when the data is rows of pixels (0 when it is not). Never more than
  // `data` in stored blocks and a few bytes: a block that would not
  // shrink goes out stored. Data of two kPartFrom or more goes in parts
  // (at least kPartFrom each, up to kMostParts, as many as the host has
  // processors) compressed side by side, each part's blocks after the one
  // before's, ending on a byte: one stream to any reader.
  void Compress(std::span<const uint8_t> data, std::size_t row,
                std::vector<uint8_t>& out);

  // The most Compress appends for `size` bytes.
  static std::size_t MostBytes(std::size_t size);

  static constexpr std::size_t kPartFrom = 20 << 10;
  static constexpr std::size_t kMostParts = 3;

  // What one part is compressed with.
  struct Scratch {
    std::vector<uint32_t> tokens;  // a block's literals and matches
    std::vector<uint32_t> hash;    // the last position of each hashed 3 bytes
    std::vector<uint8_t> buffer;   // the part's blocks as they are written
  };

 private:
  class Helpers;
  // How many parts `size` bytes go in (starting the helpers the first time).
  std::size_t PartsFor(std::size_t size, std::size_t row);

  std::vector<Scratch> scratch_;
  std::unique_ptr<Helpers> helpers_;
};

}  // namespace prodos
