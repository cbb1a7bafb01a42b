#include "formats/zlib_writer.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace prodos {
namespace {

constexpr std::size_t kMinMatch = 3, kMaxMatch = 258, kWindow = 32768;
constexpr std::size_t kBlockTokens = 1 << 16;
constexpr int kHashBits = 15;
constexpr int kLitLenSymbols = 286, kDistanceSymbols = 30, kLengthSymbols = 19;
constexpr int kEndOfBlock = 256;

// A token: a literal byte (below 256), or a match: its length << 21, its
// distance code << 16 (found once, when counted) and its distance
// (1-32768).
constexpr uint32_t Match(std::size_t length, int code, std::size_t distance) {
  return static_cast<uint32_t>((length << 21) | (code << 16) | distance);
}

// Deflate's length and distance codes: each a base and its extra bits.
struct Code {
  uint16_t base;
  uint8_t extra;
};
constexpr Code kLengthCodes[29] = {
    {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},  {8, 0},  {9, 0},  {10, 0},
    {11, 1},  {13, 1},  {15, 1},  {17, 1},  {19, 2}, {23, 2}, {27, 2}, {31, 2},
    {35, 3},  {43, 3},  {51, 3},  {59, 3},  {67, 4}, {83, 4}, {99, 4}, {115, 4},
    {131, 5}, {163, 5}, {195, 5}, {227, 5}, {258, 0}};
constexpr Code kDistanceCodes[30] = {
    {1, 0},     {2, 0},     {3, 0},     {4, 0},      {5, 1},      {7, 1},
    {9, 2},     {13, 2},    {17, 3},    {25, 3},     {33, 4},     {49, 4},
    {65, 5},    {97, 5},    {129, 6},   {193, 6},    {257, 7},    {385, 7},
    {513, 8},   {769, 8},   {1025, 9},  {1537, 9},   {2049, 10},  {3073, 10},
    {4097, 11}, {6145, 11}, {8193, 12}, {12289, 12}, {16385, 13}, {24577, 13}};
// The order the code length code's own lengths are sent in.
constexpr uint8_t kLengthOrder[kLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr std::array<uint8_t, kMaxMatch + 1> MakeLengthIndex() {
  std::array<uint8_t, kMaxMatch + 1> index{};
  for (int c = 0; c < 29; ++c) {
    const int end = c == 28 ? 259 : kLengthCodes[c + 1].base;
    for (int length = kLengthCodes[c].base; length < end; ++length)
      index[length] = static_cast<uint8_t>(c);
  }
  return index;
}
constexpr auto kLengthIndex = MakeLengthIndex();

// Distances 1-4 are codes 0-3; past them each power of two has two codes,
// by the bit below the top one. Chosen without a branch.
int DistanceIndex(uint32_t distance) {
  const uint32_t x = distance - 1;
  const int top = std::bit_width(x) - 1;  // -1 for 0
  const int below = static_cast<int>((x >> std::max(top - 1, 0)) & 1);
  return top <= 1 ? static_cast<int>(x) : 2 * top + below;
}

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// How many bytes from `a` equal those from `b`, at most `limit`.
inline __attribute__((always_inline)) std::size_t MatchLength(const uint8_t* a,
                                                              const uint8_t* b,
                                                              std::size_t limit) {
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= limit; n += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + std::countr_zero(x ^ y) / 8;
    }
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

struct Frequencies {
  std::array<uint32_t, kLitLenSymbols> lit{};
  std::array<uint32_t, kDistanceSymbols> distance{};
};

// Bits out, the first in the low bit of each byte, into a buffer made
// large enough beforehand.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : start_(out), out_(out) {}

  // Up to 32 bits. The whole bytes go out each time, without a branch:
  // eight bytes are stored, and the pointer moves on by those complete
  // (the buffer has room for the overshoot).
  void Put(uint32_t value, int count) {
    bits_ |= uint64_t(value) << count_;
    count_ += count;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out_, &bits_, 8);
    } else {
      for (int k = 0; k < 8; ++k) out_[k] = static_cast<uint8_t>(bits_ >> (8 * k));
    }
    out_ += count_ >> 3;
    bits_ >>= count_ & ~7;
    count_ &= 7;
  }
  // To the next byte boundary, the bits before it zeros.
  void Align() {
    for (; count_ > 0; count_ -= 8, bits_ >>= 8) *out_++ = static_cast<uint8_t>(bits_);
    count_ = 0;
    bits_ = 0;
  }
  void Bytes(const uint8_t* data, std::size_t size) {
    if (size == 0) return;  // `data` may be null then
    std::memcpy(out_, data, size);
    out_ += size;
  }
  std::size_t written() const { return static_cast<std::size_t>(out_ - start_); }
  bool aligned() const { return count_ == 0; }

 private:
  uint8_t* start_;
  uint8_t* out_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

constexpr std::array<uint8_t, 256> MakeReversedBytes() {
  std::array<uint8_t, 256> reversed{};
  for (int b = 0; b < 256; ++b) {
    for (int k = 0; k < 8; ++k) reversed[b] |= ((b >> k) & 1) << (7 - k);
  }
  return reversed;
}
constexpr auto kReversedBytes = MakeReversedBytes();

// The low `length` bits of `code` (at most 16), the other way round.
unsigned Reversed(unsigned code, int length) {
  const unsigned reversed =
      (kReversedBytes[code & 0xFF] << 8) | kReversedBytes[(code >> 8) & 0xFF];
  return reversed >> (16 - length);
}

// The canonical codes of these lengths, bit-reversed: deflate sends a
// code from its top bit, and BitWriter from the bottom.
void CanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  int per_length[16] = {};
  for (int s = 0; s < count; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  int next[16] = {};
  for (int bits = 1, code = 0; bits < 16; ++bits) {
    code = (code + per_length[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int s = 0; s < count; ++s) {
    const int length = lengths[s];
    if (length == 0) continue;
    const unsigned code = static_cast<unsigned>(next[length]++);
    codes[s] = static_cast<uint16_t>(Reversed(code, length));
  }
}

// One symbol of the code lengths' own alphabet: a length (0-15), or 16
// (the length before, 3-6 times), 17 (3-10 zeros), 18 (11-138 zeros),
// with the value of its extra bits.
struct LengthSymbol {
  uint8_t symbol;
  uint8_t extra;
};
constexpr int kExtraBits[kLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 2, 3, 7};

std::vector<LengthSymbol> RunsOfLengths(const uint8_t* lengths, int count) {
  std::vector<LengthSymbol> out;
  for (int i = 0; i < count;) {
    const uint8_t length = lengths[i];
    int run = 1;
    while (i + run < count && lengths[i + run] == length) ++run;
    i += run;
    if (length == 0) {
      for (; run >= 11; run -= std::min(run, 138))
        out.push_back({18, static_cast<uint8_t>(std::min(run, 138) - 11)});
      if (run >= 3) {
        out.push_back({17, static_cast<uint8_t>(run - 3)});
        run = 0;
      }
    } else {
      out.push_back({length, 0});
      --run;
      for (; run >= 3; run -= std::min(run, 6))
        out.push_back({16, static_cast<uint8_t>(std::min(run, 6) - 3)});
    }
    for (; run > 0; --run) out.push_back({length, 0});
  }
  return out;
}

// A dynamic block's codes, and how many bits its header and its symbols
// take.
struct BlockCodes {
  uint8_t lit_lengths[kLitLenSymbols];
  uint16_t lit_codes[kLitLenSymbols];
  uint8_t distance_lengths[kDistanceSymbols];
  uint16_t distance_codes[kDistanceSymbols];
  int lit_count = 0, distance_count = 0;  // sent, from the first
  std::vector<LengthSymbol> runs;         // both lists of lengths, run-length coded
  uint8_t run_lengths[kLengthSymbols];
  uint16_t run_codes[kLengthSymbols];
  int run_count = 0;  // sent, in kLengthOrder
  uint64_t bits = 0;
};

// Each tree gets two codes at least, as decoders want: a symbol that
// never comes is given one.
void AtLeastTwo(std::span<uint32_t> freq) {
  int used = static_cast<int>(
      std::count_if(freq.begin(), freq.end(), [](uint32_t f) { return f; }));
  for (std::size_t s = 0; used < 2; ++s) {
    if (!freq[s]) {
      freq[s] = 1;
      ++used;
    }
  }
}

template <std::size_t N>
uint64_t SymbolBits(const std::array<uint32_t, N>& freq, const uint8_t* lengths) {
  uint64_t bits = 0;
  for (std::size_t s = 0; s < N; ++s) bits += uint64_t(freq[s]) * lengths[s];
  return bits;
}

void BuildCodes(Frequencies& f, BlockCodes& c) {
  AtLeastTwo(f.lit);
  AtLeastTwo(f.distance);
  HuffmanLengths(f.lit, 15, c.lit_lengths);
  HuffmanLengths(f.distance, 15, c.distance_lengths);
  c.lit_count = kLitLenSymbols;
  while (c.lit_count > 257 && c.lit_lengths[c.lit_count - 1] == 0) --c.lit_count;
  c.distance_count = kDistanceSymbols;
  while (c.distance_count > 1 && c.distance_lengths[c.distance_count - 1] == 0)
    --c.distance_count;
  uint8_t all[kLitLenSymbols + kDistanceSymbols];
  std::copy_n(c.lit_lengths, c.lit_count, all);
  std::copy_n(c.distance_lengths, c.distance_count, all + c.lit_count);
  c.runs = RunsOfLengths(all, c.lit_count + c.distance_count);
  std::array<uint32_t, kLengthSymbols> run_freq{};
  for (const LengthSymbol& r : c.runs) ++run_freq[r.symbol];
  AtLeastTwo(run_freq);
  HuffmanLengths(run_freq, 7, c.run_lengths);
  c.run_count = kLengthSymbols;
  while (c.run_count > 4 && c.run_lengths[kLengthOrder[c.run_count - 1]] == 0)
    --c.run_count;
  CanonicalCodes(c.lit_lengths, kLitLenSymbols, c.lit_codes);
  CanonicalCodes(c.distance_lengths, kDistanceSymbols, c.distance_codes);
  CanonicalCodes(c.run_lengths, kLengthSymbols, c.run_codes);
  c.bits = 3 + 5 + 5 + 4 + 3 * c.run_count + SymbolBits(f.lit, c.lit_lengths) +
           SymbolBits(f.distance, c.distance_lengths);
  for (const LengthSymbol& r : c.runs)
    c.bits += c.run_lengths[r.symbol] + kExtraBits[r.symbol];
  for (int k = 0; k < 29; ++k) c.bits += uint64_t(f.lit[257 + k]) * kLengthCodes[k].extra;
  for (int k = 0; k < kDistanceSymbols; ++k)
    c.bits += uint64_t(f.distance[k]) * kDistanceCodes[k].extra;
}

void WriteHeader(const BlockCodes& c, bool last, BitWriter& out) {
  out.Put(last ? 1 : 0, 1);
  out.Put(2, 2);  // dynamic Huffman codes
  out.Put(c.lit_count - 257, 5);
  out.Put(c.distance_count - 1, 5);
  out.Put(c.run_count - 4, 4);
  for (int k = 0; k < c.run_count; ++k) out.Put(c.run_lengths[kLengthOrder[k]], 3);
  for (const LengthSymbol& r : c.runs) {
    out.Put(c.run_codes[r.symbol], c.run_lengths[r.symbol]);
    if (kExtraBits[r.symbol]) out.Put(r.extra, kExtraBits[r.symbol]);
  }
}

void WriteTokens(std::span<const uint32_t> tokens, const BlockCodes& c, BitWriter& out) {
  for (const uint32_t token : tokens) {
    if (token < 256) {
      out.Put(c.lit_codes[token], c.lit_lengths[token]);
      continue;
    }
    const uint32_t length = token >> 21, distance = token & 0xFFFF;
    const int l = kLengthIndex[length];
    const int lit = 257 + l;
    out.Put(c.lit_codes[lit] | ((length - kLengthCodes[l].base) << c.lit_lengths[lit]),
            c.lit_lengths[lit] + kLengthCodes[l].extra);
    const int d = (token >> 16) & 31;
    out.Put(c.distance_codes[d] |
                ((distance - kDistanceCodes[d].base) << c.distance_lengths[d]),
            c.distance_lengths[d] + kDistanceCodes[d].extra);
  }
  out.Put(c.lit_codes[kEndOfBlock], c.lit_lengths[kEndOfBlock]);
}

// Stored blocks of at most 65,535 bytes each.
void WriteStored(std::span<const uint8_t> data, bool last, BitWriter& out) {
  do {
    const std::size_t n = std::min<std::size_t>(data.size(), 65535);
    out.Put(last && n == data.size() ? 1 : 0, 1);
    out.Put(0, 2);
    out.Align();
    const uint8_t header[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)};
    out.Bytes(header, 4);
    out.Bytes(data.data(), n);
    data = data.subspan(n);
  } while (!data.empty());
}

uint64_t StoredBits(std::size_t size) {
  const std::size_t pieces = std::max<std::size_t>(1, (size + 65534) / 65535);
  return pieces * (3 + 7 + 32) + 8 * uint64_t(size);
}

void WriteBlock(std::span<const uint8_t> data, std::span<const uint32_t> tokens,
                Frequencies& f, bool last, BitWriter& out) {
  ++f.lit[kEndOfBlock];
  BlockCodes codes;
  BuildCodes(f, codes);
  if (codes.bits >= StoredBits(data.size())) {
    WriteStored(data, last, out);
    return;
  }
  WriteHeader(codes, last, out);
  WriteTokens(tokens, codes, out);
}

// A match at `pos` among the distances tried: the runs of a picture's
// rows, the four-pixel patterns of 640 mode and of doubled pixels, the row
// above, the row two above (lines of two modes taking turns), and the last
// place the same three bytes were hashed to. The first long enough is
// taken; otherwise the longest, ties going to the distance tried first.
struct Found {
  std::size_t length = 0, distance = 0;
};
constexpr std::size_t kLongEnough = 8;
constexpr std::size_t kTries = 5;
// The first three bytes of a 32-bit load.
constexpr uint32_t kThreeBytes =
    std::endian::native == std::endian::little ? 0x00FFFFFF : 0xFFFFFF00;

// Which of the distances match three bytes, a bit each, found without a
// branch each: whether one does is as good as random, and a branch would
// guess it wrong. `near`: `pos` may be nearer the start than a distance.
template <bool kNear>
unsigned Candidates(const uint8_t* here, std::size_t reach,
                    const std::array<std::size_t, kTries>& tries) {
  const uint32_t word = Load32(here);
  unsigned candidates = 0;
  std::size_t from = 0;  // the first try still to make
#if defined(__SSE2__)
  if constexpr (!kNear) {
    // The four fixed distances are within reach: one compare of four.
    const auto at = [&](int k) { return static_cast<int>(Load32(here - tries[k])); };
    const __m128i words = _mm_setr_epi32(at(0), at(1), at(2), at(3));
    const __m128i mask = _mm_set1_epi32(static_cast<int>(kThreeBytes));
    const __m128i want = _mm_set1_epi32(static_cast<int>(word & kThreeBytes));
    const __m128i same = _mm_cmpeq_epi32(_mm_and_si128(words, mask), want);
    candidates = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same)));
    from = 4;
  }
#endif
#pragma GCC unroll 8
  for (std::size_t k = from; k < kTries; ++k) {
    // The last try (the hash's) may be out of reach anywhere; one out of
    // reach (0 wraps round) looks at `here` itself and is masked out.
    const bool check = kNear || k == kTries - 1;
    const std::size_t within = check ? tries[k] - 1 < reach : 1;
    const uint8_t* there = here - (tries[k] & (0 - within));
    candidates |= unsigned(within & (((Load32(there) ^ word) & kThreeBytes) == 0)) << k;
  }
  return candidates;
}

template <bool kNear>
Found FindMatch(std::span<const uint8_t> data, std::size_t pos, std::size_t row,
                std::size_t hashed) {
  const uint8_t* here = data.data() + pos;
  const std::size_t limit = std::min(kMaxMatch, data.size() - pos);
  const std::size_t enough = std::min(kLongEnough, limit);
  const std::array<std::size_t, kTries> tries = {1, 4, row, 2 * row, pos - hashed};
  unsigned candidates = Candidates<kNear>(here, std::min(pos, kWindow), tries);
  Found best;
  for (; candidates; candidates &= candidates - 1) {
    const std::size_t distance = tries[std::countr_zero(candidates)];
    const std::size_t length = MatchLength(here, here - distance, limit);
    if (length > best.length) best = {length, distance};
    if (best.length >= enough) break;
  }
  return best;
}

// Literals and matches from `pos` until the block is full or the data
// ends, counted in `f`; where it stopped. Positions inside a match are not
// hashed: they are passed over.
std::size_t Parse(std::span<const uint8_t> data, std::size_t pos, std::size_t row,
                  uint32_t* tokens, std::size_t& count, std::vector<uint32_t>& hash,
                  Frequencies& f) {
  // Three bytes to compare and a fourth that may be read.
  const std::size_t end = data.size() >= 4 ? data.size() - 3 : 0;
  // Past `far`, every distance but the hash's is within reach.
  const std::size_t far = std::max<std::size_t>(2 * row, 4);
  if (row == 0 || far > kWindow) row = 1;
  count = 0;
  while (pos < end && count < kBlockTokens) {
    const uint32_t key =
        (Load32(data.data() + pos) & 0xFFFFFF) * 0x9E3779B1u >> (32 - kHashBits);
    const Found match = pos < far ? FindMatch<true>(data, pos, row, hash[key])
                                  : FindMatch<false>(data, pos, row, hash[key]);
    hash[key] = static_cast<uint32_t>(pos);
    if (match.length >= kMinMatch) {
      const int code = DistanceIndex(static_cast<uint32_t>(match.distance));
      tokens[count++] = Match(match.length, code, match.distance);
      ++f.lit[257 + kLengthIndex[match.length]];
      ++f.distance[code];
      pos += match.length;
    } else {
      tokens[count++] = data[pos];
      ++f.lit[data[pos]];
      ++pos;
    }
  }
  for (; pos < data.size() && pos >= end && count < kBlockTokens; ++pos) {
    tokens[count++] = data[pos];
    ++f.lit[data[pos]];
  }
  return pos;
}

// Adler-32 (RFC 1950): a = 1 + the bytes' sum, b = the sum of each a, mod
// 65521. Over a run of n bytes, b gains n times a and each byte once for
// each byte from it to the end: with SSE2 (every x86-64 has it), sixteen
// bytes at a time, their sum by PSADBW and their weighted sum (16 for the
// first down to 1) by PMADDWD.
constexpr uint32_t kAdlerBase = 65521;

void AdlerBytes(const uint8_t* p, std::size_t n, uint64_t& a, uint64_t& b) {
  for (std::size_t i = 0; i < n; ++i) {
    a += p[i];
    b += a;
  }
}

#if defined(__SSE2__)
uint32_t SumLanes(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// `chunks` of 16 bytes; at most 5,536 bytes, so that no lane overflows.
void AdlerChunks(const uint8_t* p, std::size_t chunks, uint64_t& a, uint64_t& b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i first_weights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i last_weights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i sums = zero, weighted = zero, sums_before = zero;
  for (std::size_t c = 0; c < chunks; ++c, p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    sums_before = _mm_add_epi32(sums_before, sums);  // each counts 16 more
    sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
    weighted = _mm_add_epi32(weighted,
                             _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), first_weights));
    weighted =
        _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), last_weights));
  }
  b += 16 * chunks * a + 16 * uint64_t(SumLanes(sums_before)) + SumLanes(weighted);
  a += SumLanes(sums);
}
#endif

uint32_t Adler32(std::span<const uint8_t> data) {
  constexpr std::size_t kBlock = 5536;  // 16 x 346
  uint64_t a = 1, b = 0;
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), kBlock);
    std::size_t done = 0;
#if defined(__SSE2__)
    AdlerChunks(data.data(), n / 16, a, b);
    done = n / 16 * 16;
#endif
    AdlerBytes(data.data() + done, n - done, a, b);
    a %= kAdlerBase;
    b %= kAdlerBase;
    data = data.subspan(n);
  }
  return static_cast<uint32_t>((b << 16) | a);
}

}  // namespace

// A tree built from the two lightest nodes up; when it is too deep, the
// frequencies are halved (keeping each used symbol at one or more) and it
// is built again, flatter each time.
void HuffmanLengths(std::span<const uint32_t> freq, int limit, uint8_t* lengths) {
  std::vector<std::pair<uint32_t, int>> leaves;  // frequency, symbol
  for (std::size_t s = 0; s < freq.size(); ++s) {
    lengths[s] = 0;
    if (freq[s]) leaves.emplace_back(freq[s], static_cast<int>(s));
  }
  if (leaves.size() == 1) lengths[leaves[0].second] = 1;
  if (leaves.size() < 2) return;
  const std::size_t m = leaves.size();
  std::vector<uint64_t> weight(2 * m - 1);
  std::vector<std::size_t> parent(2 * m - 1);
  std::vector<int> depth(2 * m - 1);
  // Halving keeps the order: sorted once.
  std::sort(leaves.begin(), leaves.end());
  for (;;) {
    for (std::size_t k = 0; k < m; ++k) weight[k] = leaves[k].first;
    // Leaves and made nodes each come in order of weight: the two lightest
    // are at the front of one queue or the other.
    std::size_t leaf = 0, node = m;
    auto lightest = [&](std::size_t made) {
      if (leaf < m && (node >= made || weight[leaf] <= weight[node])) return leaf++;
      return node++;
    };
    for (std::size_t made = m; made < 2 * m - 1; ++made) {
      const std::size_t a = lightest(made), b = lightest(made);
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = made;
    }
    depth[2 * m - 2] = 0;
    int deepest = 0;
    for (std::size_t k = 2 * m - 2; k-- > 0;) {
      depth[k] = depth[parent[k]] + 1;
      if (k < m) deepest = std::max(deepest, depth[k]);
    }
    if (deepest <= limit) break;
    for (auto& l : leaves) l.first = (l.first >> 1) | 1;
  }
  for (std::size_t k = 0; k < m; ++k)
    lengths[leaves[k].second] = static_cast<uint8_t>(depth[k]);
}

std::size_t ZlibWriter::MostBytes(std::size_t size) {
  // Stored blocks: 5 bytes and a byte of alignment each; a block ends at
  // every 65,535 bytes and every kBlockTokens tokens, and at the end of
  // each part, which may add an empty stored block to end on a byte.
  // And 8 for the bytes BitWriter stores past its last.
  return size + 6 * (size / 65535 + size / kBlockTokens + 2) + 12 * kMostParts + 2 + 4 +
         8 + 8;
}

namespace {

// One part of the data, from `begin` to `end`, as deflate blocks that end
// on a byte, so that the parts' bytes can follow one another; matches may
// reach back into the parts before. The last holds the final block.
std::size_t CompressPart(std::span<const uint8_t> data, std::size_t begin,
                         std::size_t end, std::size_t row, bool last,
                         ZlibWriter::Scratch& scratch, uint8_t* out) {
  BitWriter bits(out);
  const std::span<const uint8_t> through = data.first(end);
  // Stale entries from the data before are harmless: a match is checked.
  scratch.hash.resize(std::size_t(1) << kHashBits);
  scratch.tokens.resize(kBlockTokens);
  std::size_t pos = begin;
  do {
    Frequencies f;
    const std::size_t from = pos;
    std::size_t count = 0;
    pos = Parse(through, pos, row, scratch.tokens.data(), count, scratch.hash, f);
    WriteBlock(through.subspan(from, pos - from), std::span(scratch.tokens).first(count),
               f, last && pos == end, bits);
  } while (pos < end);
  if (!last && !bits.aligned()) {
    // An empty stored block: its length bytes start on the next byte.
    bits.Put(0, 3);
    bits.Align();
    static constexpr uint8_t kEmpty[4] = {0, 0, 0xFF, 0xFF};
    bits.Bytes(kEmpty, 4);
  }
  bits.Align();
  return bits.written();
}

}  // namespace

// Threads that each compress a part of the data while the caller does the
// first. They take no signal: those stay the main thread's.
class ZlibWriter::Helpers {
 public:
  explicit Helpers(std::size_t count) : jobs_(count) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      for (std::size_t k = 0; k < count; ++k)
        threads_.emplace_back([this, k] { Serve(k); });
    } catch (const std::system_error&) {
      // A host that gives no more threads: the ones it gave do the work.
      jobs_.resize(threads_.size());
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~Helpers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  std::size_t count() const { return threads_.size(); }

  // Runs job k on helper k, and `mine` here; returns when all are done.
  void Run(std::vector<std::function<void()>> jobs, const std::function<void()>& mine) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t k = 0; k < jobs.size(); ++k) jobs_[k] = std::move(jobs[k]);
      waiting_ = jobs.size();
    }
    wake_.notify_all();
    std::exception_ptr failed;
    try {
      mine();
    } catch (...) {
      failed = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return waiting_ == 0; });
    // A helper that ran out of memory says so here, as the caller would.
    if (!failed) failed = std::exchange(failed_, nullptr);
    failed_ = nullptr;
    if (failed) std::rethrow_exception(failed);
  }

 private:
  void Serve(std::size_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return ending_ || jobs_[k]; });
      if (ending_) return;
      std::function<void()> job = std::move(jobs_[k]);
      jobs_[k] = nullptr;
      lock.unlock();
      std::exception_ptr failed;
      try {
        job();
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      if (failed && !failed_) failed_ = failed;
      if (--waiting_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::function<void()>> jobs_;
  std::size_t waiting_ = 0;
  std::exception_ptr failed_;  // the first a helper threw
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

ZlibWriter::ZlibWriter() = default;
ZlibWriter::~ZlibWriter() = default;

std::size_t ZlibWriter::PartsFor(std::size_t size, std::size_t row) {
  if (size < 2 * kPartFrom || (row != 0 && row * 2 > size)) return 1;
  if (!helpers_) {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2) return 1;
    helpers_ = std::make_unique<Helpers>(std::min<std::size_t>(kMostParts, cores) - 1);
  }
  return std::min<std::size_t>(1 + helpers_->count(), size / kPartFrom);
}

void ZlibWriter::Compress(std::span<const uint8_t> data, std::size_t row,
                          std::vector<uint8_t>& out) {
  const std::size_t parts = PartsFor(data.size(), row);
  // Where each part ends: on a row, so that each starts with a whole row
  // above it. The first part, done here, is the largest (4 to the others'
  // 3): a helper starts only once it is woken.
  std::vector<std::size_t> ends(parts);
  for (std::size_t k = 0; k + 1 < parts; ++k) {
    std::size_t end = data.size() * (4 + 3 * k) / (4 + 3 * (parts - 1));
    if (row != 0) end -= end % row;
    ends[k] = end;
  }
  ends[parts - 1] = data.size();
  // Room made here, kept from one stream to the next: growing `out` would
  // clear every byte first.
  scratch_.resize(parts);
  std::vector<std::size_t> written(parts);
  for (std::size_t k = 0; k < parts; ++k) {
    const std::size_t begin = k == 0 ? 0 : ends[k - 1];
    const std::size_t most = MostBytes(ends[k] - begin);
    if (scratch_[k].buffer.size() < most) scratch_[k].buffer.resize(most);
    scratch_[k].hash.resize(std::size_t(1) << kHashBits);
    scratch_[k].tokens.resize(kBlockTokens);
  }
  auto part = [&, row](std::size_t k) {
    const std::size_t begin = k == 0 ? 0 : ends[k - 1];
    written[k] = CompressPart(data, begin, ends[k], row, k + 1 == parts, scratch_[k],
                              scratch_[k].buffer.data());
  };
  if (parts == 1) {
    part(0);
  } else {
    std::vector<std::function<void()>> jobs;
    for (std::size_t k = 1; k < parts; ++k) jobs.push_back([&part, k] { part(k); });
    helpers_->Run(std::move(jobs), [&part] { part(0); });
  }
  const uint32_t check = Adler32(data);
  out.push_back(0x78);  // deflate, a 32 KB window
  out.push_back(0x01);  // fastest, and the check bits: 0x7801 is a multiple of 31
  for (std::size_t k = 0; k < parts; ++k)
    out.insert(out.end(), scratch_[k].buffer.begin(),
               scratch_[k].buffer.begin() + static_cast<std::ptrdiff_t>(written[k]));
  const uint8_t trailer[4] = {
      static_cast<uint8_t>(check >> 24), static_cast<uint8_t>(check >> 16),
      static_cast<uint8_t>(check >> 8), static_cast<uint8_t>(check)};
  out.insert(out.end(), trailer, trailer + 4);
}

}  // namespace prodos
