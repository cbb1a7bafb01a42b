#include "formats/squeeze.h"

#include <array>

namespace prodos {
namespace {

constexpr uint8_t kRunMark = 0x90;
constexpr int kEndSymbol = 256;
constexpr int kMaxNodes = 256;
constexpr const char* kTruncated = "squeezed data truncated";
constexpr const char* kDamaged = "squeezed data damaged";

int16_t GetSigned16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Each node's two children: >= 0 another node, < 0 the leaf of symbol
// -(child + 1).
struct Tree {
  int node_count = 0;
  std::array<std::array<int16_t, 2>, kMaxNodes> nodes{};
};

// The SQ file header at the start: its sum and name, `pos` past it.
// Null, or why it is not one.
const char* ReadFileHeader(std::span<const uint8_t> packed, size_t& pos, uint16_t& sum,
                           std::string* name) {
  if (packed.size() < 4 || !HasSqueezeMagic(packed)) return "not squeezed data";
  sum = static_cast<uint16_t>(packed[2] | (packed[3] << 8));
  pos = 4;
  const size_t name_start = pos;
  while (pos < packed.size() && packed[pos] != 0) ++pos;
  if (pos >= packed.size()) return kTruncated;
  if (name != nullptr) name->assign(packed.begin() + name_start, packed.begin() + pos);
  ++pos;
  return nullptr;
}

// The node count and the nodes at `pos`, `pos` past them. Null, or why
// they are no tree.
const char* ReadTree(std::span<const uint8_t> packed, size_t& pos, Tree& tree) {
  if (packed.size() - pos < 2) return kTruncated;
  // Unsigned: a count below zero is one past 256 as well.
  const uint16_t count = static_cast<uint16_t>(packed[pos] | (packed[pos + 1] << 8));
  pos += 2;
  if (count > kMaxNodes || packed.size() - pos < count * size_t{4}) return kDamaged;
  tree.node_count = count;
  for (int i = 0; i < tree.node_count; ++i) {
    tree.nodes[i][0] = GetSigned16(packed, pos);
    tree.nodes[i][1] = GetSigned16(packed, pos + 2);
    pos += 4;
  }
  return nullptr;
}

// The stream's bits, low bit of each byte first.
class BitReader {
 public:
  BitReader(std::span<const uint8_t> in, size_t pos) : in_(in), pos_(pos) {}
  bool Next(int& bit) {
    if (bit_pos_ > 7) {
      if (pos_ >= in_.size()) return false;
      bits_ = in_[pos_++];
      bit_pos_ = 0;
    }
    bit = (bits_ >> bit_pos_++) & 1;
    return true;
  }

 private:
  std::span<const uint8_t> in_;
  size_t pos_;
  int bit_pos_ = 8;  // forces a fetch
  uint8_t bits_ = 0;
};

// The next symbol, down the tree from its root. Null, or why there is none.
const char* NextSymbol(const Tree& tree, BitReader& bits, int& symbol) {
  if (tree.node_count == 0) {
    symbol = kEndSymbol;  // the tree of an empty file
    return nullptr;
  }
  int node = 0;
  while (true) {
    int bit;
    if (!bits.Next(bit)) return kTruncated;
    const int child = tree.nodes[node][bit];
    if (child < 0) {
      symbol = -(child + 1);
      return symbol > kEndSymbol ? kDamaged : nullptr;
    }
    if (child >= tree.node_count) return kDamaged;
    node = child;
  }
}

// The run pass undone, symbol by symbol, into at most `max` bytes: $90 n
// repeats the byte before to a run of n, $90 0 is a $90.
class RunExpander {
 public:
  RunExpander(std::vector<uint8_t>& out, size_t max) : out_(out), max_(max) {}
  // False once the output would pass `max`.
  bool Take(int symbol) {
    if (in_run_) {
      in_run_ = false;
      if (symbol == 0) {
        last_ = kRunMark;
        return Emit(kRunMark);
      }
      for (int i = 1; i < symbol; ++i) {
        if (!Emit(last_)) return false;
      }
      return true;
    }
    if (symbol == kRunMark) {
      in_run_ = true;
      return true;
    }
    last_ = static_cast<uint8_t>(symbol);
    return Emit(last_);
  }
  bool in_run() const { return in_run_; }
  uint16_t sum() const { return static_cast<uint16_t>(sum_); }

 private:
  bool Emit(uint8_t byte) {
    if (out_.size() >= max_) return false;
    out_.push_back(byte);
    sum_ += byte;
    return true;
  }
  std::vector<uint8_t>& out_;
  size_t max_;
  uint32_t sum_ = 0;
  uint8_t last_ = 0;
  bool in_run_ = false;
};

}  // namespace

bool HasSqueezeMagic(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x76 && bytes[1] == 0xFF;
}

Unpacked Unsqueeze(std::span<const uint8_t> packed, bool file_header, size_t max_length,
                   std::string* stored_name) {
  Unpacked result;
  size_t pos = 0;
  uint16_t stored_sum = 0;
  Tree tree;
  const char* error =
      file_header ? ReadFileHeader(packed, pos, stored_sum, stored_name) : nullptr;
  if (error == nullptr) error = ReadTree(packed, pos, tree);
  BitReader bits(packed, pos);
  RunExpander runs(result.data, max_length);
  while (error == nullptr) {
    int symbol;
    error = NextSymbol(tree, bits, symbol);
    if (error != nullptr || symbol == kEndSymbol) break;
    if (!runs.Take(symbol)) error = "squeezed data longer than expected";
  }
  if (error == nullptr && runs.in_run()) error = kDamaged;
  if (error == nullptr && file_header && runs.sum() != stored_sum) {
    error = "squeezed data checksum does not match";
  }
  if (error != nullptr) result.error = error;
  return result;
}

}  // namespace prodos
