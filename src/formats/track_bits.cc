#include "formats/track_bits.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "formats/gcr.h"

namespace prodos {
namespace {

int Bit(const TrackBits& track, uint32_t at) {
  return (track.bits[at >> 3] >> (7 - (at & 7))) & 1;
}

// The controller's latch over a circular track, from bit `at` on, with a
// budget of bits so that a track without one bits cannot keep it turning.
// Once its first one bit is in, a byte is that bit and the seven after it.
//
// Away from the end of the track the latch holds the next 57 to 64 bits in
// a word and takes the zeros and each byte from it at once; within 64 bits
// of the end (or of the budget), bit by bit.
class Latch {
 public:
  Latch(const TrackBits& track, uint32_t at, uint64_t budget)
      : track_(track), count_(track.bit_count), at_(at), budget_(budget) {}

  enum class Step { kByte, kAgain, kOut };

  // The next byte, the bit where it begins and the bits read before it;
  // false when the budget runs out first.
  bool NextByte(uint8_t& value, uint32_t& bit, uint64_t& before) {
    for (;;) {
      if (HeldByte(value, bit, before)) return true;
      if (Refill()) continue;
      const Step step = SlowByte(value, bit, before);
      if (step != Step::kAgain) return step == Step::kByte;
    }
  }
  uint64_t read() const { return read_; }

 private:
  void Pass(uint32_t n) {  // n at most the bits left before the end
    at_ += n;
    budget_ -= n;
    read_ += n;
    if (at_ == count_) at_ = 0;
  }
  // A byte from the held bits when they hold one whole (most bytes follow
  // the last at once); else the zeros before the next one bit, which are
  // sync bits, are passed and a byte begun is read from a new word.
  bool HeldByte(uint8_t& value, uint32_t& bit, uint64_t& before) {
    if (held_ >= 8 && (word_ >> 63) != 0) {
      value = static_cast<uint8_t>(word_ >> 56);
      bit = at_;
      before = read_;
      word_ <<= 8;
      held_ -= 8;
      Pass(8);
      return true;
    }
    if (held_ == 0) return false;
    const uint32_t zeros = static_cast<uint32_t>(std::countl_zero(word_));
    if (zeros + 8 <= held_) {
      value = static_cast<uint8_t>((word_ << zeros) >> 56);
      const uint32_t used = zeros + 8;
      bit = at_ + zeros;
      before = read_ + zeros;
      word_ = used == 64 ? 0 : word_ << used;
      held_ -= used;
      Pass(used);
      return true;
    }
    Pass(std::min(zeros, held_));
    held_ = 0;
    word_ = 0;
    return false;
  }
  // The next 57 to 64 bits into the word, when they lie before the end of
  // the track and of the budget.
  bool Refill() {
    if (budget_ < 64 || count_ < 64 || at_ > count_ - 64) return false;
    const uint8_t* p = track_.bits + (at_ >> 3);
    uint64_t bytes = 0;
    for (int i = 0; i < 8; ++i) bytes = (bytes << 8) | p[i];
    word_ = bytes << (at_ & 7);
    held_ = 64 - (at_ & 7);
    return true;
  }
  // Bit by bit: a sync zero passed (kAgain), a byte, or the budget out.
  Step SlowByte(uint8_t& value, uint32_t& bit, uint64_t& before) {
    if (budget_ == 0) return Step::kOut;
    if (Bit(track_, at_) == 0) {
      Pass(1);
      return Step::kAgain;
    }
    bit = at_;
    before = read_;
    int latch = 0;
    while (!(latch & 0x80)) {
      if (budget_ == 0) return Step::kOut;
      latch = (latch << 1) | Bit(track_, at_);
      Pass(1);
    }
    value = static_cast<uint8_t>(latch);
    return Step::kByte;
  }

  const TrackBits& track_;
  const uint32_t count_;
  uint32_t at_;
  uint64_t budget_;
  uint64_t read_ = 0;
  uint64_t word_ = 0;
  uint32_t held_ = 0;  // bits [at_, at_ + held_) are word_'s top bits
};

// The latch from bit `start` on: each byte goes to on_byte(value, bit
// where it begins, bits read before it) until that returns false; the
// result is the bits read in all then, or nullopt when the budget ran out
// first.
template <typename OnByte>
std::optional<uint64_t> RunLatch(const TrackBits& track, uint32_t start, uint64_t budget,
                                 OnByte&& on_byte) {
  if (track.bit_count == 0) return std::nullopt;
  Latch latch(track, start % track.bit_count, budget);
  uint8_t value;
  uint32_t bit;
  uint64_t before;
  while (latch.NextByte(value, bit, before)) {
    if (!on_byte(value, bit, before)) return latch.read();
  }
  return std::nullopt;
}

struct StreamByte {
  uint8_t value;
  uint32_t bit;     // where it begins in the track
  int64_t lap_bit;  // the same, counted from bit 0 of the lap searched
};

// The disk bytes from a little before bit 0 (so the latch has found the
// framing by then) to well past the end (so a field that begins near the
// end is read whole across it).
std::vector<StreamByte> ReadStream(const TrackBits& track) {
  std::vector<StreamByte> stream;
  const uint32_t count = track.bit_count;  // 0: the latch reads nothing
  const uint32_t warm_up = std::min<uint32_t>(count, 4096);
  const uint32_t tail = std::min<uint32_t>(count, 16384);
  const uint64_t total = uint64_t{warm_up} + count + tail;
  const uint32_t start = count - warm_up;
  // Each byte takes eight bits of the budget at least.
  stream.resize(total / 8 + 1);
  std::size_t n = 0;
  RunLatch(track, start, total, [&](uint8_t value, uint32_t bit, uint64_t before) {
    stream[n++] = {value, bit, static_cast<int64_t>(before) - warm_up};
    return n < stream.size();
  });
  stream.resize(n);
  return stream;
}

bool Matches(const std::vector<StreamByte>& s, std::size_t at, uint8_t a, uint8_t b) {
  return at + 1 < s.size() && s[at].value == a && s[at + 1].value == b;
}

// Disk bytes after an address field in which its data prolog may begin:
// the gap written between them is a few syncs, never a sector's length.
constexpr std::size_t kAddressToData = 48;

// The data field's disk bytes as 256 or 524 bytes.
bool DecodeNibbles(TrackFormat format, const uint8_t* nibbles, uint8_t* out) {
  return format == TrackFormat::k525 ? Decode62Sector256(nibbles, out)
                                     : Decode62Sector524(nibbles, out);
}

}  // namespace

bool ReadDiskBytes(const TrackBits& track, uint32_t start, int count, uint8_t* out,
                   uint32_t* positions, uint32_t* span) {
  if (count <= 0) {
    if (span != nullptr) *span = 0;
    return true;
  }
  int i = 0;
  uint64_t first = 0;
  const std::optional<uint64_t> read =
      RunLatch(track, start, uint64_t{track.bit_count} * 2 + uint64_t(count) * 16,
               [&](uint8_t value, uint32_t bit, uint64_t before) {
                 if (i == 0) first = before;
                 out[i] = value;
                 if (positions != nullptr) positions[i] = bit;
                 return ++i < count;
               });
  if (!read) return false;
  if (span != nullptr)
    *span = static_cast<uint32_t>(std::min<uint64_t>(*read - first, track.bit_count));
  return true;
}

void WriteDiskBytes(uint8_t* bits, uint32_t bit_count, const uint32_t* positions,
                    const uint8_t* values, int count) {
  if (bit_count == 0) return;
  for (int i = 0; i < count; ++i) {
    uint32_t at = positions[i] % bit_count;
    for (int k = 0; k < 8; ++k) {
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (at & 7));
      if ((values[i] >> (7 - k)) & 1) {
        bits[at >> 3] |= mask;
      } else {
        bits[at >> 3] &= static_cast<uint8_t>(~mask);
      }
      if (++at == bit_count) at = 0;
    }
  }
}

std::vector<std::pair<uint32_t, uint32_t>> CoveredBytes(uint32_t bit_count,
                                                        const uint32_t* positions,
                                                        int count) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  if (bit_count == 0 || count == 0) return ranges;
  const uint32_t bytes = (bit_count + 7) / 8;
  const uint32_t first = positions[0] % bit_count;
  // Bytes begin at least eight bits apart and at most a turn: a step that
  // looks shorter went once round (a field longer than its track).
  uint64_t span = 8;
  for (int i = 1; i < count && span < bit_count; ++i) {
    const uint32_t from = positions[i - 1] % bit_count, to = positions[i] % bit_count;
    uint64_t step = to >= from ? to - from : uint64_t{to} + bit_count - from;
    if (step < 8) step += bit_count;
    span += step;
  }
  if (span > bit_count) span = bit_count;
  const uint64_t end = first + span;
  if (end <= bit_count) {
    ranges.push_back({first / 8, static_cast<uint32_t>((end + 7) / 8)});
  } else {
    ranges.push_back({first / 8, bytes});
    ranges.push_back({0, static_cast<uint32_t>((end - bit_count + 7) / 8)});
  }
  return ranges;
}

bool DecodeSectorData(const TrackBits& track, TrackFormat format, uint32_t data_bit,
                      uint8_t* out, uint32_t* span) {
  const int length = format == TrackFormat::k525 ? kNibbles525 : kNibbles35;
  uint8_t nibbles[kNibbles35];
  return ReadDiskBytes(track, data_bit, length, nibbles, nullptr, span) &&
         DecodeNibbles(format, nibbles, out);
}

namespace {

// The address field whose prolog is at s[i]: its volume, track, sector
// (and 3.5" side and format) when its checksum and first two epilog bytes
// are right; `at` past it.
bool ReadAddressField(const std::vector<StreamByte>& s, std::size_t i, TrackFormat format,
                      TrackSector& sector, std::size_t& at) {
  at = i + 3;
  if (format == TrackFormat::k525) {
    uint8_t v[4];
    for (int f = 0; f < 4; ++f, at += 2) v[f] = Decode44(s[at].value, s[at + 1].value);
    if ((v[0] ^ v[1] ^ v[2]) != v[3]) return false;
    sector.volume = v[0];
    sector.track = v[1];
    sector.sector = v[2];
  } else {
    int v[5];
    bool valid = true;
    for (int f = 0; f < 5; ++f, ++at) {
      v[f] = ValueOfDiskByte62(s[at].value);
      valid = valid && v[f] >= 0;
    }
    if (!valid || (v[0] ^ v[1] ^ v[2] ^ v[3]) != v[4]) return false;
    sector.track = static_cast<uint8_t>(v[0] | ((v[2] & 1) << 6));
    sector.sector = static_cast<uint8_t>(v[1]);
    sector.side = static_cast<uint8_t>(v[2]);
    sector.format = static_cast<uint8_t>(v[3]);
  }
  // DOS and the IIgs look at the first two epilog bytes only.
  if (!Matches(s, at, 0xDE, 0xAA)) return false;
  at += 2;
  return true;
}

// The data field whose first encoded byte is s[data]: decoded, checked.
void ReadDataField(const TrackBits& track, const std::vector<StreamByte>& s,
                   std::size_t data, TrackFormat format, TrackSector& sector) {
  const int64_t lap = track.bit_count;
  sector.has_data = true;
  sector.data_bit = s[data].bit;
  const std::size_t length = format == TrackFormat::k525 ? kNibbles525 : kNibbles35;
  if (data + length <= s.size()) {
    // The stream holds the field whole: a latch started at its first
    // bit reads the same bytes, so they are decoded from here.
    uint8_t nibbles[kNibbles35];
    for (std::size_t n = 0; n < length; ++n) nibbles[n] = s[data + n].value;
    sector.data_decodes = DecodeNibbles(format, nibbles, sector.data.data());
    sector.data_span = static_cast<uint32_t>(
        std::min<int64_t>(s[data + length - 1].lap_bit + 8 - s[data].lap_bit, lap));
  } else {
    sector.data_decodes = DecodeSectorData(track, format, sector.data_bit,
                                           sector.data.data(), &sector.data_span);
  }
  sector.data_good = sector.data_decodes && Matches(s, data + length, 0xDE, 0xAA);
}

// The data field that follows an address field ending at s[at], when its
// prolog comes before the next address field (and, on 3.5", names the
// same sector).
void FindDataField(const TrackBits& track, const std::vector<StreamByte>& s,
                   std::size_t at, TrackFormat format, TrackSector& sector) {
  for (std::size_t j = at; j < at + kAddressToData && j + 2 < s.size(); ++j) {
    if (!Matches(s, j, 0xD5, 0xAA)) continue;
    if (s[j + 2].value != 0xAD) return;  // the next address field: no data here
    std::size_t data = j + 3;
    if (format == TrackFormat::k35) {
      if (data >= s.size() || ValueOfDiskByte62(s[data].value) != sector.sector) return;
      ++data;
    }
    if (data >= s.size()) return;
    ReadDataField(track, s, data, format, sector);
    return;
  }
}

// Each sector number once: the first copy, unless a later one reads and
// it does not.
void KeepSector(TrackScan& scan, const TrackSector& sector) {
  auto same =
      std::find_if(scan.sectors.begin(), scan.sectors.end(), [&](const TrackSector& old) {
        return old.sector == sector.sector && old.side == sector.side;
      });
  if (same == scan.sectors.end()) {
    scan.sectors.push_back(sector);
  } else if (!same->data_good && sector.data_good) {
    *same = sector;
  }
}

}  // namespace

TrackScan ScanTrack(const TrackBits& track, TrackFormat format) {
  TrackScan scan;
  const std::vector<StreamByte> s = ReadStream(track);
  const int64_t lap = track.bit_count;
  const std::size_t address_length = format == TrackFormat::k525 ? 11 : 8;
  for (std::size_t i = 0; i + 2 < s.size() && s[i].lap_bit < lap; ++i) {
    if (s[i].lap_bit < 0 || !Matches(s, i, 0xD5, 0xAA)) continue;
    if (s[i + 2].value == 0xB5) {
      ++scan.thirteen_sector_marks;
      continue;
    }
    if (s[i + 2].value != 0x96 || i + address_length + 2 > s.size()) continue;
    TrackSector sector;
    sector.address_bit = s[i].bit;
    std::size_t at;
    if (!ReadAddressField(s, i, format, sector, at)) continue;
    FindDataField(track, s, at, format, sector);
    KeepSector(scan, sector);
  }
  return scan;
}

}  // namespace prodos
