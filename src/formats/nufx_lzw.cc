#include "formats/nufx_lzw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "formats/byte_fields.h"
#include "formats/crc16.h"

namespace prodos {
namespace {

constexpr uint32_t kClearCode = 0x100;
constexpr uint32_t kFirstCode = 0x101;
constexpr uint32_t kTableSize = 4096;
// GS/ShrinkIt clears its table once it has handed out this code; the
// decoder then still adds the one or two entries that follow from it.
constexpr uint32_t kLastCode = 0xFFD;
constexpr uint8_t kDelimiter = 0xDB;
constexpr uint8_t kVolume = 0xFE;

// The width of the next code while the decoder's next free entry is
// `entry`: codes widen one step before the encoder needs the wider code
// (9 bits below $1FF, 10 below $3FF, 11 below $7FF, then 12).
int CodeWidth(uint32_t entry) {
  return std::clamp(static_cast<int>(std::bit_width(entry + 1)), 9, 12);
}

// Codes are packed low bit first; every chunk starts on a byte.
class CodeReader {
 public:
  CodeReader(std::span<const uint8_t> in, size_t pos) : in_(in), pos_(pos) {}
  bool Read(int width, uint32_t& code) {
    if (count_ < width) {
      if (in_.size() - pos_ >= 4) {
        // Four bytes at once, the whole ones that fit counted: 24 to 31
        // bits are then held, without a branch on how many bytes that took.
        // The bits past `count_` are the next bytes' own, loaded again by
        // the next refill at the same place.
        const uint8_t* p = in_.data() + pos_;
        const uint64_t word =
            static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 |
            static_cast<uint64_t>(p[2]) << 16 | static_cast<uint64_t>(p[3]) << 24;
        acc_ |= word << count_;
        pos_ += static_cast<size_t>((31 - count_) >> 3);
        count_ |= 24;
      } else {
        while (count_ < width) {
          if (pos_ >= in_.size()) return false;
          acc_ |= static_cast<uint64_t>(in_[pos_++]) << count_;
          count_ += 8;
        }
      }
    }
    code = static_cast<uint32_t>(acc_) & ((1u << width) - 1);
    acc_ >>= width;
    count_ -= width;
    return true;
  }
  // Where the next chunk starts: past the byte the last code ended in.
  size_t pos() const { return pos_ - static_cast<size_t>(count_ >> 3); }

 private:
  std::span<const uint8_t> in_;
  size_t pos_;
  uint64_t acc_ = 0;
  int count_ = 0;  // bits held in `acc_`, from the bytes before `pos_`
};

// Strings are copied eight bytes at a time: the buffer has this much room
// past its end for the last copy's spare bytes.
constexpr size_t kCopySlack = 16;
// The history starts with the 256 byte values (and room for a copy's
// spare bytes), so that a literal code is copied as any string is.
constexpr size_t kLiteralRoom = 256 + 8;
// Never a generation: the literals are always current.
constexpr uint32_t kAlways = UINT32_MAX;

// Generations are counted at every chunk and every clear, no more than
// 4098 times a chunk; before a chunk, past this many, they start over.
constexpr uint32_t kGenerationLimit = 0xC0000000u;

struct DecoderState {
  DecoderState() {
    for (uint32_t i = 0; i < 256; ++i) {
      length[i] = 1;
      first[i] = static_cast<uint8_t>(i);
      where[i] = static_cast<int32_t>(i) - static_cast<int32_t>(kLiteralRoom);
      made_in[i] = kAlways;
    }
  }
  // Ready for a new thread with room for `history_room` bytes of history:
  // no entry of an earlier thread is taken for one of this one.
  void Start(size_t history_room) {
    if (history_room > room) {
      history.reset(new uint8_t[kLiteralRoom + history_room + kCopySlack]());
      for (uint32_t i = 0; i < 256; ++i) history[i] = static_cast<uint8_t>(i);
      room = history_room;
    }
    ++generation;
    used = 0;
    old_at = -1;
    entry = kFirstCode;
    old_code = 0;
    reset_fix = false;
  }
  // The generations start over; the entries of the last ones are then
  // followed prefix by prefix, as those of any older one are.
  void Renumber() {
    if (generation < kGenerationLimit) return;
    std::fill(made_in.begin() + 256, made_in.end(), 0);
    generation = 1;
  }
  // Where the chunks' output starts in `history`.
  uint8_t* output() { return history.get() + kLiteralRoom; }
  std::array<uint16_t, kTableSize> prefix{};
  std::array<uint8_t, kTableSize> suffix{};
  std::array<uint8_t, kTableSize> first{};
  std::array<uint16_t, kTableSize> length{};
  // The chunks' LZW output one after another, so that an entry's string
  // (its previous string and the next byte lie side by side there) is
  // copied from where it was made instead of followed prefix by prefix.
  // It starts over when full; entries of an older generation are then
  // followed the slow way.
  std::unique_ptr<uint8_t[]> history;
  size_t room = 0;
  size_t used = 0;
  // Where each entry's string is, from output(); current when made in
  // this generation (a literal's always is).
  std::array<int32_t, kTableSize> where{};
  std::array<uint32_t, kTableSize> made_in{};
  uint32_t generation = 1;
  int32_t old_at = -1;          // where the previous code's string is in `history`
  uint32_t entry = kFirstCode;  // the next entry to fill
  uint32_t old_code = 0;
  // LZW/2: the previous chunk ended on the first code after a clear, so
  // the table is in use although no entry was added yet.
  bool reset_fix = false;
};

// The string of `code` written forwards at `at` (length[code] bytes).
// A copy from the history may write up to 7 bytes past the string; they
// are overwritten by what follows or lie in the slack.
inline void WriteString(const DecoderState& st, const uint8_t* history,
                        uint32_t generation, uint32_t code, uint8_t* at) {
  const uint32_t n = st.length[code];
  if (st.made_in[code] >= generation) {
    // The source ends before `at`: each 8-byte load reads bytes this copy
    // does not write, as far as the string goes.
    const uint8_t* from = history + st.where[code];
    for (uint32_t i = 0; i < n; i += 8) {
      uint64_t word;
      std::memcpy(&word, from + i, 8);
      std::memcpy(at + i, &word, 8);
    }
    return;
  }
  uint8_t* p = at + n - 1;
  while (code >= 256) {
    *p-- = st.suffix[code];
    code = st.prefix[code];
  }
  *p = static_cast<uint8_t>(code);
}

// The decoder's state while it decodes a chunk, in locals: the byte
// stores into the output could alias DecoderState's members. `p` is where
// the next string goes.
struct ChunkCursor {
  uint32_t entry;
  uint32_t old_code;
  int32_t old_at;
  uint32_t generation;
  bool reset_fix;
  uint32_t p;
};

enum class Step { kGoOn, kChunkEnd, kDamaged };

// Where a chunk of `expected` bytes goes in the history: after the last
// (LZW/2, while there is room) or at its start, a new generation.
uint32_t PlaceChunk(DecoderState& st, bool lzw2, uint32_t expected) {
  if (!lzw2 || st.used + expected > st.room) {
    st.used = 0;
    ++st.generation;
    st.old_at = -1;
  }
  const uint32_t base = static_cast<uint32_t>(st.used);
  st.used = base + expected;
  return base;
}

// The first code of a table, after a clear or at a chunk of LZW/1: a
// byte, that makes no entry.
inline Step FirstCode(CodeReader& bits, uint8_t* out, uint32_t end, bool lzw2,
                      ChunkCursor& c) {
  c.entry = kFirstCode;
  ++c.generation;                          // the old entries are gone
  if (c.p == end) return Step::kChunkEnd;  // the chunk ended on a clear
  uint32_t code = 0;
  if (!bits.Read(CodeWidth(c.entry), code) || code > 0xFF) return Step::kDamaged;
  c.old_at = static_cast<int32_t>(c.p);
  out[c.p++] = static_cast<uint8_t>(code);
  c.old_code = code;
  if (c.p == end) {
    c.reset_fix = lzw2;
    return Step::kChunkEnd;
  }
  return Step::kGoOn;
}

// The string of `code` at the cursor: a known entry's, or the one being
// made (the previous string and its first byte). False for a code past
// that, or a string past the chunk's end.
inline bool PutString(const DecoderState& st, uint8_t* out, uint32_t end, uint32_t code,
                      const ChunkCursor& c, uint32_t& length, uint8_t& first) {
  if (code >= c.entry) {
    if (code != c.entry) return false;
    length = st.length[c.old_code] + 1u;
    if (length > end - c.p) return false;
    first = st.first[c.old_code];
    WriteString(st, out, c.generation, c.old_code, out + c.p);
    out[c.p + length - 1] = first;
    return true;
  }
  length = st.length[code];
  if (length > end - c.p) return false;
  first = st.first[code];
  WriteString(st, out, c.generation, code, out + c.p);
  return true;
}

// The entry `code` makes: the previous string and `first`; the cursor
// past the code's string of `length` bytes.
inline void AddEntry(DecoderState& st, uint32_t code, uint32_t length, uint8_t first,
                     ChunkCursor& c) {
  const uint32_t entry = c.entry;
  st.prefix[entry] = static_cast<uint16_t>(c.old_code);
  st.suffix[entry] = first;
  st.first[entry] = st.first[c.old_code];
  st.length[entry] = static_cast<uint16_t>(st.length[c.old_code] + 1);
  st.where[entry] = c.old_at;
  // Its string starts in the history only when the previous one does.
  st.made_in[entry] = c.old_at >= 0 ? c.generation : 0;
  ++c.entry;
  c.old_code = code;
  c.old_at = static_cast<int32_t>(c.p);
  c.p += length;
}

// One chunk of LZW data into `expected` bytes, appended to the history;
// `chunk` points at them there.
bool DecodeChunk(DecoderState& st, bool lzw2, CodeReader& bits, uint32_t expected,
                 const uint8_t** chunk) {
  const uint32_t base = PlaceChunk(st, lzw2, expected);
  uint8_t* out = st.output();
  const uint32_t end = base + expected;
  *chunk = out + base;
  ChunkCursor c{st.entry, st.old_code, st.old_at, st.generation, st.reset_fix, base};
  // LZW/2 goes on with the table of the chunk before.
  bool start = true;
  if (lzw2 && (c.entry != kFirstCode || c.reset_fix)) {
    c.reset_fix = false;
    start = false;
  }
  while (true) {
    if (start) {
      start = false;
      const Step step = FirstCode(bits, out, end, lzw2, c);
      if (step == Step::kDamaged) return false;
      if (step == Step::kChunkEnd) break;
    }
    if (c.p >= end) break;
    uint32_t code = 0;
    if (!bits.Read(CodeWidth(c.entry), code)) return false;
    if (code == kClearCode) {
      if (!lzw2) return false;
      start = true;
      continue;
    }
    uint32_t length;
    uint8_t first;
    if (!PutString(st, out, end, code, c, length, first)) return false;
    if (c.entry >= kTableSize) return false;
    AddEntry(st, code, length, first, c);
  }
  st.entry = c.entry;
  st.old_code = c.old_code;
  st.old_at = c.old_at;
  st.generation = c.generation;
  st.reset_fix = c.reset_fix;
  return true;
}

// The RLE data of one chunk into exactly 4096 bytes.
bool RleExpandChunk(const uint8_t* in, uint32_t in_length, uint8_t delimiter,
                    uint8_t* out) {
  uint32_t i = 0;
  uint32_t o = 0;
  while (o < kNuLzwChunk) {
    if (i >= in_length) return false;
    const uint8_t byte = in[i++];
    if (byte != delimiter) {
      out[o++] = byte;
      continue;
    }
    if (in_length - i < 2) return false;
    const uint8_t value = in[i];
    const uint32_t count = in[i + 1] + 1u;
    i += 2;
    if (count > kNuLzwChunk - o) return false;
    std::memset(out + o, value, count);
    o += count;
  }
  return i == in_length;
}

// Codes into a buffer with room for kWriterSlack bytes past what is
// counted: every Put stores three bytes and counts only the whole ones,
// without a branch on how many there are.
constexpr size_t kWriterSlack = 16;

class CodeWriter {
 public:
  explicit CodeWriter(uint8_t* out) : out_(out) {}
  void Put(uint32_t code, int width) {
    acc_ |= code << count_;
    count_ += width;
    out_[size_] = static_cast<uint8_t>(acc_);
    out_[size_ + 1] = static_cast<uint8_t>(acc_ >> 8);
    out_[size_ + 2] = static_cast<uint8_t>(acc_ >> 16);
    const int whole = count_ >> 3;
    size_ += static_cast<size_t>(whole);
    acc_ >>= whole * 8;
    count_ &= 7;
  }
  void Flush() {
    if (count_ > 0) out_[size_++] = static_cast<uint8_t>(acc_);
    acc_ = 0;
    count_ = 0;
  }
  size_t size() const { return size_; }

 private:
  uint8_t* out_;
  size_t size_ = 0;
  uint32_t acc_ = 0;  // fewer than 8 bits between calls, at most 19 in one
  int count_ = 0;
};

// LZW with the table GS/ShrinkIt keeps: codes from $101, widened at $1FF,
// $3FF and $7FF, cleared after $FFD. The dictionary is a hash of
// (prefix code, byte) pairs; a generation number in each slot makes a
// clear cost nothing.
class Encoder {
 public:
  Encoder() {
    keys_.fill(0);
    Clear();
  }

  void Clear() {
    if (++generation_ == kGenerations) {
      keys_.fill(0);
      generation_ = 1;
    }
    next_free_ = kFirstCode;
    width_ = 9;
    high_ = 0x1FF;
    pending_clear_ = false;
  }

  // LZW of one chunk into `out` (room for `limit` + kWriterSlack bytes),
  // its length in `length`; false as soon as the output reaches `limit`
  // bytes (not worth keeping) or, for LZW/1, the table would fill. The
  // caller clears the table after a false.
  bool Encode(const uint8_t* src, size_t n, bool lzw2, uint8_t* out, size_t limit,
              size_t& length) {
    CodeWriter bits(out);
    if (pending_clear_) {
      bits.Put(kClearCode, width_);
      Clear();
    }
    size_t i = 0;
    Table table;
    do {
      table = EncodeTable(src, n, lzw2, bits, limit, i);
      if (table == Table::kStop) return false;
    } while (table == Table::kCleared);
    bits.Flush();
    length = bits.size();
    return length < limit;
  }

 private:
  enum class Table { kChunkEnd, kCleared, kStop };

  // Codes from src[i] on while the table lasts: kCleared when LZW/2
  // filled it and cleared it within the chunk (`i` where the next table
  // starts), kStop when the output reached `limit` or LZW/1 filled it.
  Table EncodeTable(const uint8_t* src, size_t n, bool lzw2, CodeWriter& bits,
                    size_t limit, size_t& i) {
    // A slot is in use when it holds this generation's tag or a later one
    // (there is none: the table is zeroed when the numbers wrap).
    const uint32_t tag = generation_ << kKeyBits;
    uint32_t prefix = src[i++];
    while (i < n) {
      const uint8_t c = src[i++];
      const uint32_t pair = (prefix << 8) | c;
      const uint32_t wanted = (pair + 1) | tag;
      size_t slot = Slot(pair);
      uint32_t stored;
      while ((stored = keys_[slot]) != wanted && stored >= tag) {
        slot = (slot + 1) & (kHashSize - 1);
      }
      if (stored == wanted) {
        prefix = codes_[slot];
        continue;
      }
      bits.Put(prefix, width_);
      if (bits.size() >= limit) return Table::kStop;
      const uint32_t code = next_free_;
      if (!lzw2 && code > kLastCode) return Table::kStop;
      keys_[slot] = wanted;
      codes_[slot] = static_cast<uint16_t>(code);
      Widen(code);
      ++next_free_;
      prefix = c;
      if (lzw2 && code == kLastCode) return EndTable(prefix, i < n, bits);
    }
    bits.Put(prefix, width_);
    // The decoder adds an entry for this last code when it reads the
    // next chunk's first one: keep its number free.
    Widen(next_free_);
    ++next_free_;
    if (next_free_ > kLastCode) pending_clear_ = true;
    return Table::kChunkEnd;
  }

  // LZW/2 has handed out its last code: the code of `prefix`, then a
  // clear, now when the chunk goes on, else at the next chunk's start.
  Table EndTable(uint32_t prefix, bool more, CodeWriter& bits) {
    bits.Put(prefix, width_);
    if (!more) {
      pending_clear_ = true;
      return Table::kChunkEnd;
    }
    bits.Put(kClearCode, width_);
    Clear();
    return Table::kCleared;
  }

  // Four slots a code: at two, a lookup took half a probe more on
  // average, each a branch the processor could not foresee. The 96 KB of
  // tables are set up once for an archive.
  static constexpr int kHashBits = 14;
  static constexpr size_t kHashSize = size_t{1} << kHashBits;
  static constexpr int kKeyBits = 21;  // (prefix << 8 | byte) + 1
  static constexpr uint32_t kGenerations = 1u << (32 - kKeyBits);
  static size_t Slot(uint32_t pair) { return (pair * 2654435761u) >> (32 - kHashBits); }
  void Widen(uint32_t code) {
    if (code >= high_) {
      ++width_;
      high_ = high_ * 2 + 1;
    }
  }
  std::array<uint32_t, kHashSize> keys_;
  std::array<uint16_t, kHashSize> codes_{};
  uint32_t generation_ = 0;
  uint32_t next_free_ = kFirstCode;
  int width_ = 9;
  uint32_t high_ = 0x1FF;
  bool pending_clear_ = false;
};

// The run-length pass into `out`; stops once the output reaches `limit`,
// when it no longer pays. `out` needs room for the smaller of 2n + 1 bytes
// (a lone delimiter takes three, and two lone ones have a byte between
// them) and `limit` + 2. Returns the output's length.
size_t RleCompressInto(const uint8_t* in, size_t n, uint8_t delimiter, uint8_t* out,
                       size_t limit) {
  size_t i = 0;
  size_t o = 0;
  while (i < n && o < limit) {
    // Most bytes begin no run: a byte unlike the next that is not the
    // delimiter goes out as it is, without measuring a run. Each takes one
    // byte of output, so the stretch stops where the output meets `limit`.
    const size_t stop = std::min(n - 1, i + (limit - o));
    while (i < stop && in[i] != delimiter && in[i + 1] != in[i]) out[o++] = in[i++];
    if (o >= limit) break;
    const uint8_t c = in[i];
    size_t run = 1;
    while (i + run < n && run < 256 && in[i + run] == c) ++run;
    if (run > 3 || c == delimiter) {
      out[o] = delimiter;
      out[o + 1] = c;
      out[o + 2] = static_cast<uint8_t>(run - 1);
      o += 3;
    } else {
      for (size_t k = 0; k < run; ++k) out[o + k] = c;
      o += run;
    }
    i += run;
  }
  return o;
}

}  // namespace

std::vector<uint8_t> RleCompressChunk(std::span<const uint8_t> chunk, uint8_t delimiter) {
  std::vector<uint8_t> out(2 * chunk.size() + 1);
  out.resize(
      RleCompressInto(chunk.data(), chunk.size(), delimiter, out.data(), out.size()));
  return out;
}

struct NuLzwExpander::State {
  DecoderState decoder;
  std::array<uint8_t, kNuLzwChunk> rle_out;
  std::array<uint8_t, kNuLzwChunk> padded;
};

NuLzwExpander::NuLzwExpander() : state_(std::make_unique<State>()) {}

NuLzwExpander::~NuLzwExpander() = default;

Unpacked ExpandNuLzw(NuLzwKind kind, std::span<const uint8_t> packed, uint32_t length) {
  return NuLzwExpander().Expand(kind, packed, length);
}

namespace {

constexpr const char* kLzwDamaged = "LZW data damaged";
constexpr const char* kLzwTruncated = "LZW data truncated";

enum class ChunkRead { kOk, kEnded, kDamaged };

// A thread's chunks as they are read: LZW/1 or /2, the RLE delimiter its
// header gives, and where the next chunk starts.
struct ChunkStream {
  std::span<const uint8_t> packed;
  bool lzw2;
  uint8_t delimiter;
  size_t pos;
};

struct ChunkHead {
  uint32_t rle_length = 0;  // 4096: RLE not used
  bool lzw_used = false;
};

// The head of the next chunk, `in.pos` past it: kEnded when the data ends
// first.
ChunkRead ReadChunkHead(ChunkStream& in, ChunkHead& head) {
  const std::span<const uint8_t> packed = in.packed;
  if (in.lzw2) {
    if (packed.size() - in.pos < 2) return ChunkRead::kEnded;
    const uint16_t word = Get16(packed, in.pos);
    in.pos += 2;
    head.lzw_used = (word & 0x8000) != 0;
    head.rle_length = word & 0x1FFF;
    if (head.lzw_used) {
      if (packed.size() - in.pos < 2) return ChunkRead::kEnded;
      in.pos += 2;  // the chunk's compressed length, not trusted
    }
  } else {
    if (packed.size() - in.pos < 3) return ChunkRead::kEnded;
    head.rle_length = Get16(packed, in.pos);
    const uint8_t flag = packed[in.pos + 2];
    in.pos += 3;
    if (flag > 1) return ChunkRead::kDamaged;
    head.lzw_used = flag == 1;
  }
  // (A length of 0 unpacks to no chunk: the RLE pass refuses it.)
  if (head.rle_length > kNuLzwChunk) return ChunkRead::kDamaged;
  return ChunkRead::kOk;
}

// A chunk stored without LZW: its bytes where they lie (`length` of
// them). A stored last chunk may stop at the data's end, with at least
// the `needed` bytes, or run on with its padding.
ChunkRead StoredChunk(ChunkStream& in, const ChunkHead& head, uint32_t needed,
                      const uint8_t** src, uint32_t& length) {
  const size_t available = in.packed.size() - in.pos;
  length = head.rle_length;
  if (head.rle_length != kNuLzwChunk) {
    if (available < head.rle_length) return ChunkRead::kEnded;
  } else {
    length = static_cast<uint32_t>(std::min<size_t>(available, kNuLzwChunk));
    if (length < needed) return ChunkRead::kEnded;
  }
  *src = in.packed.data() + in.pos;
  in.pos += length;
  return ChunkRead::kOk;
}

// The next chunk's 4096 bytes at `*chunk` (`needed` of them are the
// thread's): LZW decoded, RLE undone, a short stored one padded with zeros.
ChunkRead NextChunk(ChunkStream& in, DecoderState& st, uint8_t* rle_out, uint8_t* padded,
                    uint32_t needed, const uint8_t** chunk) {
  ChunkHead head;
  const ChunkRead read = ReadChunkHead(in, head);
  if (read != ChunkRead::kOk) return read;
  const uint8_t* src;
  uint32_t src_length = head.rle_length;
  if (head.lzw_used) {
    st.Renumber();
    CodeReader bits(in.packed, in.pos);
    if (!DecodeChunk(st, in.lzw2, bits, head.rle_length, &src))
      return ChunkRead::kDamaged;
    in.pos = bits.pos();
  } else {
    st.entry = kFirstCode;
    st.reset_fix = false;
    const ChunkRead stored = StoredChunk(in, head, needed, &src, src_length);
    if (stored != ChunkRead::kOk) return stored;
  }
  *chunk = src;
  if (head.rle_length != kNuLzwChunk) {
    if (!RleExpandChunk(src, head.rle_length, in.delimiter, rle_out))
      return ChunkRead::kDamaged;
    *chunk = rle_out;
  } else if (src_length < kNuLzwChunk) {
    std::memcpy(padded, src, src_length);
    std::memset(padded + src_length, 0, kNuLzwChunk - src_length);
    *chunk = padded;
  }
  return ChunkRead::kOk;
}

// Room for the LZW output of the whole thread, or of 256K of it: a table
// lasts some 4000 codes, far less than that, so few entries are ever
// followed the slow way, and a larger history only costs the pages it
// takes (an 800K disk unpacked 15% faster with the smaller one).
size_t HistoryRoom(uint32_t length) {
  return std::min<size_t>(
      (static_cast<size_t>(length) + kNuLzwChunk - 1) / kNuLzwChunk * kNuLzwChunk,
      1 << 18);
}

}  // namespace

Unpacked NuLzwExpander::Expand(NuLzwKind kind, std::span<const uint8_t> packed,
                               uint32_t length) {
  Unpacked result;
  if (length == 0) return result;
  const bool lzw2 = kind == NuLzwKind::kLzw2;
  const size_t header = lzw2 ? 2 : 4;
  if (packed.size() < header) {
    result.error = kLzwTruncated;
    return result;
  }
  const uint16_t stored_crc = lzw2 ? 0 : Get16(packed, 0);
  ChunkStream in{packed, lzw2, packed[header - 1], header};
  // Never more than the data can hold: a chunk takes at least 3 bytes.
  result.data.reserve(std::min<size_t>(length, (packed.size() / 3 + 1) * kNuLzwChunk));
  state_->decoder.Start(HistoryRoom(length));
  uint16_t chunk_crc = 0;
  uint32_t remaining = length;
  while (remaining > 0) {
    const uint32_t write_length = std::min(remaining, kNuLzwChunk);
    const uint8_t* chunk;
    const ChunkRead read = NextChunk(in, state_->decoder, state_->rle_out.data(),
                                     state_->padded.data(), write_length, &chunk);
    if (read == ChunkRead::kDamaged) {
      result.error = kLzwDamaged;
      return result;
    }
    if (read == ChunkRead::kEnded) break;
    result.data.insert(result.data.end(), chunk, chunk + write_length);
    if (!lzw2) chunk_crc = Crc16({chunk, kNuLzwChunk}, chunk_crc);
    remaining -= write_length;
  }
  if (remaining > 0) {
    result.error = kLzwTruncated;
  } else if (!lzw2 && chunk_crc != stored_crc) {
    result.error = "LZW/1 CRC does not match";
  }
  return result;
}

struct NuLzwCompressor::State {
  Encoder encoder;
  std::array<uint8_t, kNuLzwChunk> chunk;
  std::array<uint8_t, 2 * kNuLzwChunk> rle;
  // One chunk's LZW output: a chunk is kept only while it is smaller
  // than its 4096 bytes.
  std::array<uint8_t, kNuLzwChunk + kWriterSlack> lzw;
};

NuLzwCompressor::NuLzwCompressor() : state_(std::make_unique<State>()) {}

NuLzwCompressor::~NuLzwCompressor() = default;

std::vector<uint8_t> CompressNuLzw(NuLzwKind kind, std::span<const uint8_t> data) {
  return NuLzwCompressor().Compress(kind, data);
}

namespace {

// One chunk's head and data: LZW when it came out short enough
// (`lzw_length` > 0), else `src` as it is.
void PutChunk(std::vector<uint8_t>& out, bool lzw2, const uint8_t* src, size_t src_length,
              const uint8_t* lzw, size_t lzw_length) {
  if (lzw_length > 0) {
    if (lzw2) {
      Put16(out, src_length | 0x8000);
      Put16(out, lzw_length + 4);
    } else {
      Put16(out, src_length);
      out.push_back(1);
    }
    out.insert(out.end(), lzw, lzw + lzw_length);
    return;
  }
  Put16(out, src_length);
  if (!lzw2) out.push_back(0);
  out.insert(out.end(), src, src + src_length);
}

}  // namespace

std::vector<uint8_t> NuLzwCompressor::Compress(NuLzwKind kind,
                                               std::span<const uint8_t> data) {
  const bool lzw2 = kind == NuLzwKind::kLzw2;
  std::vector<uint8_t> out;
  out.reserve(data.size() / 2 + 64);
  if (!lzw2) Put16(out, 0);  // the CRC, known at the end
  out.push_back(kVolume);
  out.push_back(kDelimiter);

  Encoder* encoder = &state_->encoder;
  encoder->Clear();
  std::array<uint8_t, kNuLzwChunk>& chunk = state_->chunk;
  uint8_t* rle = state_->rle.data();
  uint8_t* lzw = state_->lzw.data();
  uint16_t crc = 0;
  for (size_t offset = 0; offset < data.size(); offset += kNuLzwChunk) {
    const size_t take = std::min<size_t>(kNuLzwChunk, data.size() - offset);
    // Only the last chunk, padded with zeros, is copied.
    const uint8_t* in = data.data() + offset;
    if (take < kNuLzwChunk) {
      std::memcpy(chunk.data(), in, take);
      std::memset(chunk.data() + take, 0, kNuLzwChunk - take);
      in = chunk.data();
    }
    if (!lzw2) crc = Crc16({in, kNuLzwChunk}, crc);

    const size_t rle_length =
        RleCompressInto(in, kNuLzwChunk, kDelimiter, rle, kNuLzwChunk);
    const bool rle_used = rle_length < kNuLzwChunk;
    const uint8_t* src = rle_used ? rle : in;
    const size_t src_length = rle_used ? rle_length : kNuLzwChunk;

    if (!lzw2) encoder->Clear();
    // LZW/2 keeps a chunk only when it saves more than its length word.
    const size_t limit = lzw2 ? (src_length > 2 ? src_length - 2 : 0) : src_length;
    size_t lzw_length = 0;
    if (!encoder->Encode(src, src_length, lzw2, lzw, limit, lzw_length)) {
      lzw_length = 0;
      if (lzw2) encoder->Clear();
    }
    PutChunk(out, lzw2, src, src_length, lzw, lzw_length);
  }
  if (!lzw2) {
    out[0] = static_cast<uint8_t>(crc);
    out[1] = static_cast<uint8_t>(crc >> 8);
  }
  return out;
}

}  // namespace prodos
