#include "formats/nufx_lzw.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "formats/crc16.h"
#include "support/archive_test_support.h"
#include "support/exact_bytes.h"

namespace prodos {
namespace {

using testing::RandomBytes;
using testing::TextLike;

std::vector<uint8_t> Repeat(std::vector<uint8_t> unit, size_t times) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

struct Case {
  std::string name;
  std::vector<uint8_t> data;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"one byte", {0x41}});
  cases.push_back({"one delimiter", {0xDB}});
  cases.push_back(
      {"delimiters alone and in pairs", {0xDB, 1, 0xDB, 0xDB, 2, 0xDB, 0xDB, 0xDB}});
  cases.push_back({"a run of delimiters", std::vector<uint8_t>(700, 0xDB)});
  cases.push_back({"runs of three and four", {5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 7}});
  cases.push_back({"a run longer than 256", std::vector<uint8_t>(1000, 0x20)});
  cases.push_back({"runs of 257 and 259", [] {
                     std::vector<uint8_t> v(257, 1);
                     v.insert(v.end(), 259, 0xDB);
                     return v;
                   }()});
  cases.push_back({"zeros over chunks", std::vector<uint8_t>(3 * 4096 + 5, 0)});
  cases.push_back({"random, one chunk", RandomBytes(4096, 1)});
  cases.push_back({"random, odd length", RandomBytes(3 * 4096 + 17, 2)});
  cases.push_back({"text, exactly a chunk", TextLike(4096, 3)});
  cases.push_back({"text, a chunk and a byte", TextLike(4097, 4)});
  cases.push_back({"text, 100K (fills the table)", TextLike(100000, 5)});
  // Past the 256K of history kept: entries made before it starts over
  // are followed prefix by prefix.
  cases.push_back({"text, 300K (past the history)", TextLike(300000, 23)});
  cases.push_back({"text then random then text", [] {
                     auto v = TextLike(9000, 6);
                     auto r = RandomBytes(8192, 7);
                     v.insert(v.end(), r.begin(), r.end());
                     auto t = TextLike(20000, 8);
                     v.insert(v.end(), t.begin(), t.end());
                     return v;
                   }()});
  cases.push_back({"short pattern repeated", Repeat({1, 2, 3, 0xDB, 4}, 5000)});
  // Every code the table can hold comes once: many different pairs.
  cases.push_back({"pairs", [] {
                     std::vector<uint8_t> v;
                     for (int round = 0; round < 3; ++round) {
                       for (int a = 0; a < 256; ++a) {
                         for (int b = 0; b < 64; ++b) {
                           v.push_back(static_cast<uint8_t>(a));
                           v.push_back(static_cast<uint8_t>(b * 4 + round));
                         }
                       }
                     }
                     return v;
                   }()});
  return cases;
}

class NuLzwRoundTrip : public ::testing::TestWithParam<NuLzwKind> {};

TEST_P(NuLzwRoundTrip, ExpandsWhatItCompressed) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto packed = CompressNuLzw(GetParam(), c.data);
    const Unpacked back =
        ExpandNuLzw(GetParam(), packed, static_cast<uint32_t>(c.data.size()));
    EXPECT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.data, c.data);
  }
}

TEST_P(NuLzwRoundTrip, CompressesWhatCompresses) {
  const auto text = TextLike(50000, 9);
  EXPECT_LT(CompressNuLzw(GetParam(), text).size(), text.size() / 2);
  const std::vector<uint8_t> zeros(800 * 1024, 0);
  EXPECT_LT(CompressNuLzw(GetParam(), zeros).size(), zeros.size() / 100);
}

TEST_P(NuLzwRoundTrip, StoresAChunkThatDoesNotCompress) {
  const auto data = RandomBytes(4096, 10);
  const auto packed = CompressNuLzw(GetParam(), data);
  const bool lzw2 = GetParam() == NuLzwKind::kLzw2;
  // Header, then the chunk's length word (4096: no RLE, no LZW flag), the
  // LZW/1 flag byte 0, and the bytes as they are.
  const size_t header = lzw2 ? 2 : 4;
  ASSERT_EQ(packed.size(), header + (lzw2 ? 2 : 3) + 4096);
  EXPECT_EQ(packed[header], 0x00);
  EXPECT_EQ(packed[header + 1], 0x10);
  if (!lzw2) {
    EXPECT_EQ(packed[header + 2], 0);
  }
  EXPECT_TRUE(std::equal(data.begin(), data.end(), packed.end() - 4096));
}

TEST_P(NuLzwRoundTrip, CutsThePaddingOfTheLastChunk) {
  // The stream always unpacks whole 4K chunks; asking for fewer bytes
  // gives the real length.
  const auto data = TextLike(5000, 11);
  const auto packed = CompressNuLzw(GetParam(), data);
  const Unpacked back = ExpandNuLzw(GetParam(), packed, 5000);
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.data.size(), 5000u);
  // More than the data holds is damage, not padding passed off as data.
  EXPECT_FALSE(ExpandNuLzw(GetParam(), packed, 3 * 4096).ok());
}

TEST_P(NuLzwRoundTrip, DamageIsReportedWithTheChunksBeforeIt) {
  const auto data = TextLike(5 * 4096, 12);
  auto packed = CompressNuLzw(GetParam(), data);
  // Cut in the middle: whole chunks before the cut come back.
  std::vector<uint8_t> cut(packed.begin(), packed.begin() + packed.size() / 2);
  const Unpacked partial =
      ExpandNuLzw(GetParam(), cut, static_cast<uint32_t>(data.size()));
  EXPECT_FALSE(partial.ok());
  EXPECT_EQ(partial.data.size() % 4096, 0u);
  EXPECT_GT(partial.data.size(), 0u);
  EXPECT_TRUE(std::equal(partial.data.begin(), partial.data.end(), data.begin()));
  // Every byte changed in turn: no crash, never more than asked for.
  for (size_t i = 0; i < packed.size(); i += 7) {
    auto bad = packed;
    bad[i] ^= 0x5A;
    const Unpacked u = ExpandNuLzw(GetParam(), bad, static_cast<uint32_t>(data.size()));
    EXPECT_LE(u.data.size(), data.size());
    if (u.ok()) {
      EXPECT_EQ(u.data.size(), data.size());
    }
  }
}

TEST_P(NuLzwRoundTrip, OneExpanderUnpacksThreadAfterThreadAsFreshOnes) {
  // Each thread through the same expander, a damaged one among them and
  // large ones after small ones (its history grows), gives what a fresh
  // expander gives: nothing of one thread's table leaks into the next.
  std::vector<std::vector<uint8_t>> threads;
  std::vector<uint32_t> lengths;
  for (const Case& c : Cases()) {
    threads.push_back(CompressNuLzw(GetParam(), c.data));
    lengths.push_back(static_cast<uint32_t>(c.data.size()));
    auto bad = threads.back();
    if (bad.size() > 40) {
      bad[bad.size() / 2] ^= 0x5A;
      threads.push_back(bad);
      lengths.push_back(lengths.back());
    }
  }
  NuLzwExpander expander;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < threads.size(); ++i) {
      SCOPED_TRACE(i);
      const Unpacked fresh = ExpandNuLzw(GetParam(), threads[i], lengths[i]);
      const Unpacked reused = expander.Expand(GetParam(), threads[i], lengths[i]);
      EXPECT_EQ(reused.error, fresh.error);
      EXPECT_EQ(reused.data, fresh.data);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NuLzwRoundTrip,
                         ::testing::Values(NuLzwKind::kLzw1, NuLzwKind::kLzw2),
                         [](const auto& info) {
                           return info.param == NuLzwKind::kLzw1 ? "Lzw1" : "Lzw2";
                         });

TEST(NuLzwTest, EmptyDataIsTheHeaderAlone) {
  EXPECT_EQ(CompressNuLzw(NuLzwKind::kLzw2, {}), (std::vector<uint8_t>{0xFE, 0xDB}));
  EXPECT_EQ(CompressNuLzw(NuLzwKind::kLzw1, {}),
            (std::vector<uint8_t>{0, 0, 0xFE, 0xDB}));
  EXPECT_TRUE(ExpandNuLzw(NuLzwKind::kLzw2, std::vector<uint8_t>{0xFE, 0xDB}, 0).ok());
}

TEST(NuLzwTest, RleMarksRunsOfFourAndEveryDelimiter) {
  const std::vector<uint8_t> chunk = {7, 7, 7, 8, 8, 8, 8, 0xDB, 9, 0xDB, 0xDB};
  EXPECT_EQ(RleCompressChunk(chunk, 0xDB),
            (std::vector<uint8_t>{7, 7, 7, 0xDB, 8, 3, 0xDB, 0xDB, 0, 9, 0xDB, 0xDB, 1}));
  const std::vector<uint8_t> long_run(300, 1);
  EXPECT_EQ(RleCompressChunk(long_run, 0xDB),
            (std::vector<uint8_t>{0xDB, 1, 255, 0xDB, 1, 43}));
}

// The run-length pass as the format describes it, a byte at a time.
std::vector<uint8_t> PlainRle(const std::vector<uint8_t>& in, uint8_t delimiter) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < in.size();) {
    size_t run = 1;
    while (i + run < in.size() && run < 256 && in[i + run] == in[i]) ++run;
    if (run > 3 || in[i] == delimiter) {
      out.insert(out.end(), {delimiter, in[i], static_cast<uint8_t>(run - 1)});
    } else {
      out.insert(out.end(), run, in[i]);
    }
    i += run;
  }
  return out;
}

TEST(NuLzwTest, RleMatchesTheByteAtATimePass) {
  // Runs of every length from 1 to 6 and past 256, delimiters alone, in
  // runs and last, in text and in bytes of few values.
  std::vector<std::vector<uint8_t>> inputs = {{}, {0xDB}, {1}, {1, 1}, {1, 2, 2}};
  std::mt19937 rng(3);
  for (int n = 0; n < 60; ++n) {
    std::vector<uint8_t> v;
    const int values = 1 + n % 5;
    while (v.size() < 4096) {
      const uint8_t byte = static_cast<uint8_t>(0xD9 + rng() % values);
      const size_t run = rng() % 8 == 0 ? 250 + rng() % 20 : 1 + rng() % 6;
      v.insert(v.end(), run, byte);
    }
    v.resize(1 + rng() % 4096);
    inputs.push_back(v);
  }
  inputs.push_back(TextLike(4096, 21));
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.size());
    EXPECT_EQ(RleCompressChunk(in, 0xDB), PlainRle(in, 0xDB));
  }
}

TEST(NuLzwTest, Lzw1ChecksItsCrcOverThePaddedChunks) {
  const auto data = TextLike(5000, 13);
  auto packed = CompressNuLzw(NuLzwKind::kLzw1, data);
  // The CRC covers the zeros that pad the last chunk to 4096.
  std::vector<uint8_t> padded = data;
  padded.resize(8192, 0);
  EXPECT_EQ(packed[0] | packed[1] << 8, Crc16(padded));
  packed[0] ^= 1;
  const Unpacked bad = ExpandNuLzw(NuLzwKind::kLzw1, packed, 5000);
  EXPECT_EQ(bad.error, "LZW/1 CRC does not match");
  EXPECT_EQ(bad.data, data);
}

TEST(NuLzwTest, IgnoresTheCompressedLengthWordEvenBigEndian) {
  const auto data = TextLike(6 * 4096 + 100, 14);
  auto packed = CompressNuLzw(NuLzwKind::kLzw2, data);
  // Walk the chunks by their length words, then swap each word's bytes
  // as a certain Macintosh tool wrote them.
  size_t pos = 2;
  int swapped = 0;
  while (pos < packed.size()) {
    const uint16_t word = packed[pos] | packed[pos + 1] << 8;
    if (word & 0x8000) {
      const uint16_t length = packed[pos + 2] | packed[pos + 3] << 8;
      std::swap(packed[pos + 2], packed[pos + 3]);
      ++swapped;
      pos += length;
    } else {
      pos += 2 + (word & 0x1FFF);
    }
  }
  ASSERT_GT(swapped, 3);
  const Unpacked back =
      ExpandNuLzw(NuLzwKind::kLzw2, packed, static_cast<uint32_t>(data.size()));
  EXPECT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.data, data);
}

TEST(NuLzwTest, Lzw2KeepsItsTableAcrossChunks) {
  // The same text in both chunks: LZW/2 finds it again in the table it
  // kept, LZW/1 starts over.
  const auto data = Repeat(TextLike(4096, 15), 2);
  const size_t lzw1 = CompressNuLzw(NuLzwKind::kLzw1, data).size();
  const size_t lzw2 = CompressNuLzw(NuLzwKind::kLzw2, data).size();
  EXPECT_LT(lzw2, lzw1);
}

// LZW/2 chunks written code by code, for the table's rare turns.
class HandLzw2 {
 public:
  HandLzw2() : bytes_{0xFE, 0xDB} {}
  // One chunk: the RLE bytes it unpacks to (`rle`), sent as the literal
  // `codes` given (9 bits each: the table stays small here).
  void Chunk(const std::vector<uint8_t>& rle, const std::vector<uint32_t>& codes) {
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int count = 0;
    for (uint32_t code : codes) {
      acc |= code << count;
      count += 9;
      while (count >= 8) {
        data.push_back(static_cast<uint8_t>(acc));
        acc >>= 8;
        count -= 8;
      }
    }
    if (count > 0) data.push_back(static_cast<uint8_t>(acc));
    const uint32_t word = static_cast<uint32_t>(rle.size()) | 0x8000;
    const uint32_t length = static_cast<uint32_t>(data.size()) + 4;
    bytes_.insert(bytes_.end(),
                  {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                   static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Sixteen runs of 256 bytes: 48 RLE bytes that make a whole chunk.
std::vector<uint8_t> Runs(uint8_t first_value, uint8_t step) {
  std::vector<uint8_t> rle;
  for (int i = 0; i < 16; ++i) {
    rle.insert(rle.end(), {0xDB, static_cast<uint8_t>(first_value + i * step), 0xFF});
  }
  return rle;
}

std::vector<uint8_t> Unrun(const std::vector<uint8_t>& rle) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < rle.size(); i += 3)
    out.insert(out.end(), rle[i + 2] + 1u, rle[i + 1]);
  return out;
}

// The table's turns at chunk ends, as GS/ShrinkIt makes them: a chunk
// whose last code is the first after a clear (the next chunk goes on from
// it, its first code making entry $101 of the previous chunk's last byte
// and its own), and a chunk that opens with a clear. Each later chunk uses
// an entry it made, which means something else if the table was followed
// wrongly.
std::vector<uint8_t> TableTurns(std::vector<uint8_t>* expected) {
  HandLzw2 lzw;
  const auto one = Runs(1, 3);
  std::vector<uint32_t> codes(one.begin(), one.end() - 1);
  codes.push_back(0x100);
  codes.push_back(one.back());
  lzw.Chunk(one, codes);
  // DB x FF DB x FF ...: $101 = FF DB, $102 = DB x, $103 = x FF.
  const auto two = Runs('x', 0);
  codes = {0xDB, 'x', 0xFF, 0x102, 0xFF};
  codes.insert(codes.end(), two.begin() + 6, two.end());
  lzw.Chunk(two, codes);
  // After the clear: $101 = DB a.
  const auto three = Runs('a', 0);
  codes = {0x100, 0xDB, 'a', 0xFF, 0x101, 0xFF};
  codes.insert(codes.end(), three.begin() + 6, three.end());
  lzw.Chunk(three, codes);
  *expected = Unrun(one);
  const auto more = Unrun(two);
  expected->insert(expected->end(), more.begin(), more.end());
  const auto last = Unrun(three);
  expected->insert(expected->end(), last.begin(), last.begin() + 1000);
  return lzw.bytes();
}

TEST(NuLzwTest, FollowsTheTableAcrossClearsAtChunkEnds) {
  std::vector<uint8_t> expected;
  const auto packed = TableTurns(&expected);
  const Unpacked u =
      ExpandNuLzw(NuLzwKind::kLzw2, packed, static_cast<uint32_t>(expected.size()));
  EXPECT_TRUE(u.ok()) << u.error;
  EXPECT_EQ(u.data, expected);
}

TEST(NuLzwTest, AThreadEndingOnACodeAfterAClearLeavesTheNextAsIs) {
  // A chunk that ends on the first code after a clear: the table is in use
  // with no entry added. The next thread through the same expander starts
  // a table of its own all the same.
  const auto rle = Runs('x', 1);
  std::vector<uint32_t> codes(rle.begin(), rle.end() - 1);
  codes.push_back(0x100);
  codes.push_back(rle.back());
  HandLzw2 lzw;
  lzw.Chunk(rle, codes);
  const auto next_data = TextLike(9000, 22);
  const auto next = CompressNuLzw(NuLzwKind::kLzw2, next_data);
  NuLzwExpander expander;
  const Unpacked first = expander.Expand(NuLzwKind::kLzw2, lzw.bytes(), 4096);
  ASSERT_TRUE(first.ok()) << first.error;
  EXPECT_EQ(first.data, Unrun(rle));
  const Unpacked second = expander.Expand(NuLzwKind::kLzw2, next, 9000);
  EXPECT_TRUE(second.ok()) << second.error;
  EXPECT_EQ(second.data, next_data);
}

TEST(NuLzwTest, ADataCodePastTheTableIsDamage) {
  // Header, a chunk of 16 bytes after "RLE" with LZW: the first code is
  // fine, the second points at an entry not yet made.
  std::vector<uint8_t> packed = {0xFE, 0xDB, 0x10, 0x80, 0x08, 0x00};
  // 9-bit codes, low bit first: $041, then $1F0.
  const uint32_t codes = 0x041 | (0x1F0u << 9);
  packed.push_back(static_cast<uint8_t>(codes));
  packed.push_back(static_cast<uint8_t>(codes >> 8));
  packed.push_back(static_cast<uint8_t>(codes >> 16));
  const Unpacked u = ExpandNuLzw(NuLzwKind::kLzw2, packed, 16);
  EXPECT_EQ(u.error, "LZW data damaged");
  EXPECT_TRUE(u.data.empty());
}

// --- A test behind every guard ---

using Bytes = std::vector<uint8_t>;

// One chunk's LZW codes, each as wide as the decoder then reads them (9
// bits from the first free entry $101 on, one entry more after each code
// but the first of a table), low bit first.
Bytes Codes(const std::vector<uint32_t>& codes) {
  Bytes out;
  uint64_t acc = 0;
  int count = 0;
  uint32_t entry = 0x101;
  bool first = true;
  for (uint32_t code : codes) {
    const int width = std::clamp(static_cast<int>(std::bit_width(entry + 1)), 9, 12);
    acc |= uint64_t{code} << count;
    count += width;
    for (; count >= 8; count -= 8, acc >>= 8) out.push_back(static_cast<uint8_t>(acc));
    if (code == 0x100) {
      entry = 0x101;
      first = true;
    } else if (first) {
      first = false;
    } else {
      ++entry;
    }
  }
  if (count > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

// Codes of `total` 'A's from a fresh table: 'A', then each entry as it is
// being made (2, 3, ... 'A's) while they fit, then single 'A's.
std::vector<uint32_t> RunOfA(uint32_t total) {
  std::vector<uint32_t> codes = {'A'};
  uint32_t made = 1;
  for (uint32_t next = 0x101; made + (next - 0x101 + 2) <= total; ++next) {
    codes.push_back(next);
    made += next - 0x101 + 2;
  }
  codes.insert(codes.end(), total - made, 'A');
  return codes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An LZW/2 chunk's head: `rle_length` bytes of RLE data, LZW used.
Bytes Lzw2Head(uint32_t rle_length) {
  return {static_cast<uint8_t>(rle_length), static_cast<uint8_t>(0x80 | rle_length >> 8),
          0, 0};
}

// The literal codes of `rle`'s bytes, the last `tail` of them replaced
// by `last`.
std::vector<uint32_t> Literals(const Bytes& rle, size_t tail,
                               std::vector<uint32_t> last) {
  std::vector<uint32_t> codes(rle.begin(), rle.end() - tail);
  codes.insert(codes.end(), last.begin(), last.end());
  return codes;
}

struct LzwGuardCase {
  const char* what;
  NuLzwKind kind;
  Bytes packed;
  uint32_t length;
  const char* error;
};

std::vector<LzwGuardCase> LzwGuardCases() {
  constexpr NuLzwKind k1 = NuLzwKind::kLzw1, k2 = NuLzwKind::kLzw2;
  const Bytes h2 = {0xFE, 0xDB}, h1 = {0, 0, 0xFE, 0xDB};
  const char* kDamaged = "LZW data damaged";
  const char* kTruncated = "LZW data truncated";
  Bytes runs;
  for (int i = 0; i < 16; ++i) runs.insert(runs.end(), {0xDB, 'A', 255});
  Bytes one_past = runs;
  one_past.push_back('A');
  Bytes run_past(4092, 'A');  // and a run of 6 with room for 4
  run_past.insert(run_past.end(), {0xDB, 'B', 5});
  return {
      {"a header cut short", k2, {0xFE}, 16, kTruncated},
      {"an LZW/1 header cut short", k1, {0, 0, 0xFE}, 16, kTruncated},
      {"a chunk word cut short", k2, Join({h2, {0x10}}), 16, kTruncated},
      {"a compressed length cut short", k2, Join({h2, {0x10, 0x80, 0x08}}), 16,
       kTruncated},
      {"an LZW/1 chunk head cut short", k1, Join({h1, {0x10, 0x00}}), 16, kTruncated},
      {"an LZW/1 flag of 2", k1, Join({h1, {0x10, 0x00, 2}}), 16, kDamaged},
      {"an RLE length of 0", k2, Join({h2, {0x00, 0x00, 0, 0}}), 16, kDamaged},
      {"an RLE length over 4096", k1, Join({h1, {0x01, 0x10, 0}, Bytes(4097)}), 16,
       kDamaged},
      {"a stored chunk cut short", k2, Join({h2, {0x10, 0x00}, Bytes(5)}), 16,
       kTruncated},
      {"a stored last chunk shorter than the data", k2,
       Join({h2, {0x00, 0x10}, Bytes(100)}), 101, kTruncated},
      {"RLE data short of 4096 bytes", k2, Join({h2, {0x0A, 0x00}, Bytes(10, 'A')}), 16,
       kDamaged},
      {"a delimiter without its byte and count", k2, Join({h2, {0x01, 0x00, 0xDB}}), 16,
       kDamaged},
      {"a run past 4096 bytes", k2, Join({h2, {0xFF, 0x0F}, run_past}), 16, kDamaged},
      {"RLE data after the 4096 bytes", k2, Join({h2, {49, 0x00}, one_past}), 16,
       kDamaged},
  };
}

std::vector<LzwGuardCase> LzwCodeGuardCases() {
  constexpr NuLzwKind k1 = NuLzwKind::kLzw1, k2 = NuLzwKind::kLzw2;
  const Bytes h2 = {0xFE, 0xDB}, h1 = {0, 0, 0xFE, 0xDB};
  const char* kDamaged = "LZW data damaged";
  const char* kTruncated = "LZW data truncated";
  // RLE data of 48 bytes that makes 4096 'A's, and of 50 that ends with
  // two literal 'C's after runs of 'A' and 'B'.
  Bytes runs;
  for (int i = 0; i < 16; ++i) runs.insert(runs.end(), {0xDB, 'A', 255});
  Bytes runs_cc(runs.begin(), runs.end() - 3);
  runs_cc.insert(runs_cc.end(), {0xDB, 'B', 253, 'C', 'C'});
  // 4096 literal codes: more entries than the table holds.
  std::vector<uint32_t> many(4096, 'A');
  std::vector<uint32_t> no_byte = RunOfA(4096);
  no_byte[0] = 0x100 + 'A';
  const std::vector<uint32_t> all = RunOfA(4096);
  Bytes last_cut = Codes(all);  // 9 bits a code: the last one's left out
  last_cut.resize((9 * (all.size() - 1) + 7) / 8);
  std::vector<uint32_t> cleared = {'A', 0x100};
  for (uint32_t code : RunOfA(4095)) cleared.push_back(code);
  const uint16_t crc = Crc16(Bytes(4096, 'A'));
  const Bytes lzw1_crc = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), 0xFE,
                          0xDB};
  return {
      {"the first code cut short", k2, Join({h2, Lzw2Head(16)}), 16, kDamaged},
      // 4096 'A's, but for the one fault.
      {"a first code that is no byte", k2, Join({h2, Lzw2Head(4096), Codes(no_byte)}),
       4096, kDamaged},
      {"a later code cut short", k2, Join({h2, Lzw2Head(4096), last_cut}), 4096,
       kDamaged},
      {"a clear in LZW/1", k1, Join({lzw1_crc, {0x00, 0x10, 1}, Codes(cleared)}), 4096,
       kDamaged},
      {"an LZW chunk of more than 4096 bytes", k2,
       Join({h2, Lzw2Head(0x1FFF), Codes(RunOfA(0x1FFF))}), 16, kDamaged},
      {"a code past the entry being made", k2,
       Join({h2, Lzw2Head(16), Codes({'A', 0x1F0})}), 16, kDamaged},
      // The last code's string, "255 DB" (entry $103), runs one byte past
      // the chunk's 48: the byte it should end with is right.
      {"a string past the end of the chunk", k2,
       Join({h2, Lzw2Head(48), Codes(Literals(runs, 1, {0x103}))}), 4096, kDamaged},
      // The same with the entry being made: "C C" where one 'C' is left.
      {"the entry being made past the end of the chunk", k2,
       Join({h2, Lzw2Head(50), Codes(Literals(runs_cc, 1, {0x101 + 48}))}), 4096,
       kDamaged},
      {"more codes than the table holds", k1, Join({h1, {0x00, 0x10, 1}, Codes(many)}),
       4096, kDamaged},
      {"fewer chunks than the length", k2, CompressNuLzw(k2, TextLike(5000, 30)), 9000,
       kTruncated},
      {"an LZW/1 CRC that does not match", k1,
       [] {
         Bytes b = CompressNuLzw(NuLzwKind::kLzw1, TextLike(5000, 31));
         b[0] ^= 1;
         return b;
       }(),
       5000, "LZW/1 CRC does not match"},
  };
}

TEST(NuLzwTest, EveryGuardRefusesItsCaseAndReadsNothingPastTheData) {
  std::vector<LzwGuardCase> cases = LzwGuardCases();
  for (const LzwGuardCase& c : LzwCodeGuardCases()) cases.push_back(c);
  for (const LzwGuardCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes packed = testing::ExactCopy(c.packed);
    const Unpacked u = ExpandNuLzw(c.kind, packed, c.length);
    EXPECT_EQ(u.error, c.error);
    EXPECT_LE(u.data.size(), c.length);
    EXPECT_EQ(u.data.size() % 4096 == 0 || u.data.size() == c.length, true);
  }
  // The rows' data made right decodes: the rows differ from good data in
  // their one fault.
  Bytes runs;
  for (int i = 0; i < 16; ++i) runs.insert(runs.end(), {0xDB, 'A', 255});
  const Bytes good = Join({{0xFE, 0xDB}, Lzw2Head(48), Codes(Literals(runs, 1, {255}))});
  const Unpacked u = ExpandNuLzw(NuLzwKind::kLzw2, good, 4096);
  EXPECT_TRUE(u.ok()) << u.error;
  EXPECT_EQ(u.data, Bytes(4096, 'A'));
  const Bytes steps = Join({{0xFE, 0xDB}, Lzw2Head(4096), Codes(RunOfA(4096))});
  const Unpacked v = ExpandNuLzw(NuLzwKind::kLzw2, steps, 4096);
  EXPECT_TRUE(v.ok()) << v.error;
  EXPECT_EQ(v.data, Bytes(4096, 'A'));
}

class NuLzwNulib2Test : public testing::ArchiveFolderTest {};

TEST_F(NuLzwNulib2Test, Nulib2FollowsTheTableTheSameWay) {
  if (!testing::HaveNulib2()) GTEST_SKIP() << "nulib2 is not installed";
  std::vector<uint8_t> expected;
  const auto packed = TableTurns(&expected);
  // A version 3 record holding the hand-made thread.
  const std::string name = "TURNS";
  std::vector<uint8_t> record = {0x4E, 0xF5, 0x46, 0xD8, 0, 0,   60, 0,    3, 0, 2,
                                 0,    0,    0,    1,    0, ':', 0,  0xE3, 0, 0, 0,
                                 6,    0,    0,    0,    0, 0,   0,  0,    2, 0};
  record.resize(56 + 4, 0);  // dates, no option list, no header filename
  auto thread = [&](uint16_t cls, uint16_t format, uint16_t crc, uint32_t eof,
                    uint32_t comp) {
    for (uint32_t v : {uint32_t{cls}, uint32_t{format}, 0u, uint32_t{crc}}) {
      record.push_back(static_cast<uint8_t>(v));
      record.push_back(static_cast<uint8_t>(v >> 8));
    }
    for (uint32_t v : {eof, comp}) {
      for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  };
  thread(3, 0, 0, 5, 5);
  thread(2, 3, Crc16(expected, 0xFFFF), static_cast<uint32_t>(expected.size()),
         static_cast<uint32_t>(packed.size()));
  const uint16_t crc = Crc16(std::span(record).subspan(6));
  record[4] = static_cast<uint8_t>(crc);
  record[5] = static_cast<uint8_t>(crc >> 8);
  record.insert(record.end(), name.begin(), name.end());
  record.insert(record.end(), packed.begin(), packed.end());
  std::vector<uint8_t> archive(48, 0);
  const uint8_t master[] = {0x4E, 0xF5, 0x46, 0xE9, 0x6C, 0xE5};
  std::copy(std::begin(master), std::end(master), archive.begin());
  archive[8] = 1;   // one record
  archive[28] = 2;  // master version 2
  const uint32_t eof = static_cast<uint32_t>(48 + record.size());
  for (int i = 0; i < 4; ++i) archive[38 + i] = static_cast<uint8_t>(eof >> (8 * i));
  const uint16_t master_crc = Crc16(std::span(archive).subspan(8, 40));
  archive[6] = static_cast<uint8_t>(master_crc);
  archive[7] = static_cast<uint8_t>(master_crc >> 8);
  archive.insert(archive.end(), record.begin(), record.end());
  Write("turns.shk", archive);
  ASSERT_EQ(Run("mkdir out && cd out && nulib2 -x ../turns.shk"), 0) << Output();
  EXPECT_EQ(Read("out/TURNS"), expected);
}

}  // namespace
}  // namespace prodos
