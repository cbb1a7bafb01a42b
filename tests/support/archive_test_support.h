// Helpers for the archive codec tests: a temporary folder, running
// nulib2 (the independent ShrinkIt implementation) in it, host files, and
// a small Squeeze encoder to make squeezed test data.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/crc16.h"
#include "formats/nufx.h"

namespace prodos::testing {

// 2024-03-15 14:05 as ProDOS stores it.
inline constexpr uint32_t kTestDate = (24u << 9 | 3u << 5 | 15u) | (14u << 8 | 5u) << 16;

inline bool HaveNulib2() { return std::system("command -v nulib2 >/dev/null 2>&1") == 0; }

class ArchiveFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/prodos-archive-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    folder_ = buffer.data();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Runs `command` in the folder, its output kept in out.txt; the exit
  // status.
  int Run(const std::string& command) const {
    const std::string line = "cd '" + folder_ + "' && (" + command + ") >out.txt 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Output() const {
    auto bytes = Read("out.txt");
    return std::string(bytes.begin(), bytes.end());
  }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path path = Path(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(Path(name));
  }

  std::string folder_;
};

// Test data: text-like bytes (compressible, but not by runs alone).
inline std::vector<uint8_t> TextLike(size_t size, uint32_t seed) {
  static const char* kWords[] = {"the ",   "volume ", "block ", "ProDOS ", "shrink ",
                                 "apple ", "file ",   "of ",    "and ",    "index ",
                                 "tree ",  "\r",      "LZW ",   "disk ",   "a "};
  std::mt19937 random(seed);
  std::vector<uint8_t> out;
  out.reserve(size + 16);
  while (out.size() < size) {
    const char* word = kWords[random() % std::size(kWords)];
    out.insert(out.end(), word, word + std::char_traits<char>::length(word));
    if (random() % 7 == 0) out.push_back(static_cast<uint8_t>('0' + random() % 10));
  }
  out.resize(size);
  return out;
}

inline std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// A Squeeze encoder for test data: the run pass ($90 n, $90 0 for a
// literal $90), then codes from a Huffman tree built the usual way,
// written low bit first. With `file_header`, the SQ header in front.
inline std::vector<uint8_t> SqueezeForTest(const std::vector<uint8_t>& data,
                                           bool file_header,
                                           const std::string& name = "FILE") {
  std::vector<int> symbols;
  for (size_t i = 0; i < data.size();) {
    const uint8_t c = data[i];
    size_t run = 1;
    while (i + run < data.size() && data[i + run] == c && run < 255) ++run;
    if (c == 0x90) {
      symbols.push_back(0x90);
      symbols.push_back(0);
      i += 1;
      continue;
    }
    symbols.push_back(c);
    if (run >= 3) {
      symbols.push_back(0x90);
      symbols.push_back(static_cast<int>(run));
      i += run;
    } else {
      i += 1;
    }
  }
  symbols.push_back(256);
  // Huffman tree over the symbols used.
  std::array<uint64_t, 257> counts{};
  for (int s : symbols) ++counts[s];
  struct Node {
    uint64_t weight;
    int left, right;  // < 0: leaf -(symbol + 1)
  };
  std::vector<std::pair<uint64_t, int>> pool;  // weight, id (>= 0 node, < 0 leaf)
  for (int s = 0; s < 257; ++s) {
    if (counts[s]) pool.push_back({counts[s], -(s + 1)});
  }
  std::vector<Node> nodes;
  if (pool.size() == 1) pool.push_back({0, -(256 + 1)});  // a tree needs two leaves
  while (pool.size() > 1) {
    std::sort(pool.begin(), pool.end(),
              [](auto& a, auto& b) { return a.first > b.first; });
    auto a = pool.back();
    pool.pop_back();
    auto b = pool.back();
    pool.pop_back();
    nodes.push_back({a.first + b.first, a.second, b.second});
    pool.push_back({a.first + b.first, static_cast<int>(nodes.size() - 1)});
  }
  // The root must be node 0: renumber so that the last made comes first.
  const int count = static_cast<int>(nodes.size());
  auto renumber = [&](int id) { return id < 0 ? id : count - 1 - id; };
  std::vector<std::array<int16_t, 2>> tree(count);
  for (int i = 0; i < count; ++i) {
    tree[renumber(i)] = {static_cast<int16_t>(renumber(nodes[i].left)),
                         static_cast<int16_t>(renumber(nodes[i].right))};
  }
  std::array<std::vector<int>, 257> codes;
  std::vector<std::pair<int, std::vector<int>>> stack = {{0, {}}};
  while (!stack.empty()) {
    auto [node, path] = stack.back();
    stack.pop_back();
    for (int bit = 0; bit < 2; ++bit) {
      std::vector<int> next = path;
      next.push_back(bit);
      const int child = tree[node][bit];
      if (child < 0) {
        codes[-(child + 1)] = next;
      } else {
        stack.push_back({child, next});
      }
    }
  }
  std::vector<uint8_t> out;
  auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  if (file_header) {
    uint16_t sum = 0;
    for (uint8_t b : data) sum = static_cast<uint16_t>(sum + b);
    put16(0xFF76);
    put16(sum);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  put16(static_cast<uint32_t>(count));
  for (const auto& node : tree) {
    put16(static_cast<uint16_t>(node[0]));
    put16(static_cast<uint16_t>(node[1]));
  }
  uint8_t acc = 0;
  int bits = 0;
  for (int s : symbols) {
    for (int bit : codes[s]) {
      acc |= static_cast<uint8_t>(bit << bits);
      if (++bits == 8) {
        out.push_back(acc);
        acc = 0;
        bits = 0;
      }
    }
  }
  if (bits > 0) out.push_back(acc);
  return out;
}

// A record built field by field, for versions and layouts the writer
// does not make.
struct RawThread {
  NuThread header;
  std::vector<uint8_t> data;
};

inline std::vector<uint8_t> RawRecord(uint16_t version, const std::string& header_name,
                                      const std::vector<uint8_t>& options,
                                      const std::vector<RawThread>& threads,
                                      uint32_t type = 4, uint32_t aux = 0,
                                      uint16_t storage = 1) {
  std::vector<uint8_t> out = {0x4E, 0xF5, 0x46, 0xD8, 0, 0};
  auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const size_t attrib = 56 + (version > 0 ? 2 + options.size() : 0) + 2;
  put16(static_cast<uint32_t>(attrib));
  put16(version);
  put32(static_cast<uint32_t>(threads.size()));
  put16(1);
  out.push_back('/');
  out.push_back(0);
  put32(0xC3);
  put32(type);
  put32(aux);
  put16(storage);
  const NuDateTime when = NuDateTime::FromProdos(kTestDate);
  for (int i = 0; i < 3; ++i) out.insert(out.end(), when.raw.begin(), when.raw.end());
  if (version > 0) {
    put16(static_cast<uint32_t>(options.size()));
    out.insert(out.end(), options.begin(), options.end());
  }
  put16(static_cast<uint32_t>(header_name.size()));
  out.insert(out.end(), header_name.begin(), header_name.end());
  for (const RawThread& t : threads) {
    put16(t.header.thread_class);
    put16(t.header.format);
    put16(t.header.kind);
    put16(t.header.crc);
    put32(t.header.thread_eof);
    put32(t.header.comp_eof);
  }
  UpdateNuRecordCrc(out);
  for (const RawThread& t : threads) out.insert(out.end(), t.data.begin(), t.data.end());
  return out;
}

inline std::vector<uint8_t> Archive(const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> out(kNuMasterHeaderSize);
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  const auto header = MakeNuMasterHeader(static_cast<uint32_t>(records.size()),
                                         static_cast<uint32_t>(out.size()), {}, {});
  std::copy(header.begin(), header.end(), out.begin());
  return out;
}

inline RawThread DataThread(uint16_t format, const std::vector<uint8_t>& data,
                            const std::vector<uint8_t>& packed,
                            uint16_t kind = kNuKindDataFork) {
  RawThread t;
  t.header.thread_class = kNuClassData;
  t.header.kind = kind;
  t.header.format = format;
  t.header.crc = Crc16(data, 0xFFFF);
  t.header.thread_eof = static_cast<uint32_t>(data.size());
  t.header.comp_eof = static_cast<uint32_t>(packed.size());
  t.data = packed;
  return t;
}

inline RawThread NameThread(const std::string& name) {
  RawThread t;
  t.header.thread_class = kNuClassFilename;
  t.data.assign(name.begin(), name.end());
  t.header.thread_eof = static_cast<uint32_t>(name.size());
  t.data.resize(name.size() + 10, 0);  // room to rename, as archivers leave
  t.header.comp_eof = static_cast<uint32_t>(t.data.size());
  return t;
}

}  // namespace prodos::testing
