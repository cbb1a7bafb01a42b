#include "formats/zlib_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;

// The stream inflated by zlib, which checks every code and the Adler-32.
Bytes Inflate(const Bytes& stream, std::size_t size) {
  Bytes out(size + 1);
  uLongf length = out.size();
  const int status = uncompress(out.data(), &length, stream.data(), stream.size());
  EXPECT_EQ(status, Z_OK);
  out.resize(status == Z_OK ? length : 0);
  return out;
}

Bytes Random(std::size_t size, int values, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random() % values);
  return bytes;
}

// Rows of a picture: bands, boxes and noise.
Bytes Rows(int width, int height) {
  Bytes rows(std::size_t(width) * height);
  std::mt19937 random(3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rows[std::size_t(y) * width + x] = static_cast<uint8_t>(
          random() % 50 == 0 ? random() : (x / 40 + y / 16) % 7 + (x % 4 == 0));
  return rows;
}

// Symbol k as often as the kth Fibonacci number, shuffled.
Bytes Fibonacci() {
  Bytes bytes;
  for (uint32_t k = 0, a = 1, b = 1; k < 24; ++k, b = a + b, a = b - a)
    bytes.insert(bytes.end(), a, static_cast<uint8_t>(k));
  std::shuffle(bytes.begin(), bytes.end(), std::mt19937(4));
  return bytes;
}

Bytes Repeated(const Bytes& once, int times) {
  Bytes out;
  for (int k = 0; k < times; ++k) out.insert(out.end(), once.begin(), once.end());
  return out;
}

TEST(ZlibWriterTest, EveryKindOfDataInflatesBack) {
  const std::string text =
      "Where the task is silent, build what users would expect: clear errors. ";
  const struct Case {
    const char* what;
    Bytes data;
    std::size_t row;
  } cases[] = {
      {"nothing", {}, 0},
      {"one byte", {7}, 0},
      {"three bytes", {1, 1, 1}, 0},
      {"four bytes, a run", {9, 9, 9, 9}, 0},
      {"a run longer than a match", Bytes(100000, 0x55), 0},
      {"random: stored, in pieces", Random(200000, 256, 1), 0},
      {"sixteen values: literals in several blocks", Random(300000, 16, 2), 0},
      {"picture rows", Rows(641, 200), 641},
      {"three megabytes: the check sum reduced on the way", Rows(1000, 3000), 1000},
      {"the row above, far back", Repeated(Random(30000, 256, 5), 3), 30000},
      {"a repeat at the greatest distance", Repeated(Random(32768, 256, 6), 2), 0},
      {"just beyond the greatest distance", Repeated(Random(32769, 256, 7), 2), 0},
      {"text", Repeated(Bytes(text.begin(), text.end()), 40), 0},
      {"skewed frequencies", Fibonacci(), 0},
  };
  ZlibWriter writer;  // one writer for all: its tables go from one to the next
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stream = {0xEE};  // appended after what is there
    writer.Compress(c.data, c.row, stream);
    ASSERT_EQ(stream[0], 0xEE);
    stream.erase(stream.begin());
    EXPECT_LE(stream.size(), ZlibWriter::MostBytes(c.data.size()));
    EXPECT_TRUE(Inflate(stream, c.data.size()) == c.data);
  }
}

// The sum of 2^-length over the codes, in units of 2^-limit: a complete
// code sums to 1.
uint64_t Kraft(const std::vector<uint8_t>& lengths, int limit) {
  uint64_t sum = 0;
  for (const uint8_t l : lengths)
    if (l) sum += uint64_t(1) << (limit - l);
  return sum;
}

TEST(ZlibWriterTest, HuffmanLengthsAreCompleteAndKeptToTheirLimit) {
  std::vector<uint32_t> fibonacci = {1, 1};
  while (fibonacci.size() < 30)
    fibonacci.push_back(fibonacci.end()[-1] + fibonacci.end()[-2]);
  fibonacci.insert(fibonacci.begin() + 5, 0);  // a symbol not used
  std::vector<uint8_t> lengths(fibonacci.size());
  HuffmanLengths(fibonacci, 40, lengths.data());
  EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 29);  // unlimited: a chain
  EXPECT_EQ(Kraft(lengths, 40), uint64_t(1) << 40);
  for (const int limit : {15, 7}) {
    HuffmanLengths(fibonacci, limit, lengths.data());
    EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), limit);
    EXPECT_EQ(Kraft(lengths, limit), uint64_t(1) << limit) << limit;
    EXPECT_EQ(lengths[5], 0);
  }
  std::vector<uint8_t> one(3);
  HuffmanLengths(std::vector<uint32_t>{0, 9, 0}, 15, one.data());
  EXPECT_EQ(one, (std::vector<uint8_t>{0, 1, 0}));
}

TEST(ZlibWriterTest, RepeatsShrinkAndNoiseGrowsByLittle) {
  ZlibWriter writer;
  Bytes stream;
  writer.Compress(Rows(641, 200), 641, stream);
  EXPECT_LT(stream.size(), 641 * 200 / 4);
  stream.clear();
  writer.Compress(Bytes(100000, 0), 0, stream);
  EXPECT_LT(stream.size(), 1000u);
  stream.clear();
  const Bytes noise = Random(100000, 256, 8);
  writer.Compress(noise, 0, stream);
  EXPECT_LE(stream.size(), noise.size() + 32);
}

// Data of several parts: each part ends on a row and the next one's
// matches reach back across it, so rows that repeat the first part's
// shrink to almost nothing; a part that ends inside a block of literals
// or a stored block still leaves the stream whole.
TEST(ZlibWriterTest, PartsFollowOneAnotherAndReachBack) {
  static_assert(ZlibWriter::kMostParts > 1);
  ZlibWriter writer;
  // Rows the row two above still reaches.
  const std::size_t row = 16000;
  const Bytes first = Random(row, 256, 9);
  const struct Case {
    const char* what;
    Bytes data;
    std::size_t row;
    std::size_t most;  // the most the stream may take
  } cases[] = {
      {"four rows, three of them the first again", Repeated(first, 4), row,
       row + row / 8},
      {"noise in every part: stored blocks",
       Random(5 * ZlibWriter::kPartFrom + 7, 256, 10), 0,
       5 * ZlibWriter::kPartFrom + 7 + 64},
      {"literals of sixteen values, no rows", Random(4 * ZlibWriter::kPartFrom, 16, 11),
       0, 4 * ZlibWriter::kPartFrom * 5 / 8},
      {"rows that do not divide the data", Rows(333, 500), 333, 333 * 500 / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stream;
    writer.Compress(c.data, c.row, stream);
    EXPECT_LE(stream.size(), c.most);
    EXPECT_LE(stream.size(), ZlibWriter::MostBytes(c.data.size()));
    EXPECT_TRUE(Inflate(stream, c.data.size()) == c.data);
  }
}

}  // namespace
}  // namespace prodos
