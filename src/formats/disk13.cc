#include "formats/disk13.h"

#include <algorithm>
#include <cstring>

#include "formats/byte_fields.h"
#include "formats/gcr.h"
#include "formats/gcr53.h"
#include "formats/nibble_image.h"
#include "formats/woz.h"

namespace prodos {
namespace {

constexpr int kSectorsOnDisk = kTracks13 * kSectors13;  // 455
constexpr int kFieldSyncs = 10;  // between an address field and its data
// Disk bytes after an address field in which its data prolog may begin.
constexpr int kAddressToData = 48;
// Bits a data field written anew leaves before the next address field, so
// that the latch finds its framing again in the syncs that are left.
constexpr uint32_t kMargin = 48;

struct StreamByte {
  uint8_t value;
  uint32_t bit;     // where it begins in the track
  int64_t lap_bit;  // the same, counted from bit 0 of the lap scanned
};

// The disk bytes from a little before bit 0 (so the latch has its framing
// by then) to well past the end (so a field that begins near the end is
// read whole across it). A track with too few bytes for that gives what
// the latch finds in a shorter run, or nothing.
std::vector<StreamByte> ReadStream(const TrackBits& track) {
  const uint32_t n = track.bit_count;
  std::vector<StreamByte> stream;
  if (n < 64) return stream;
  const uint32_t warm_up = std::min<uint32_t>(n, 4096);
  const uint32_t tail = std::min<uint32_t>(n, 8192);
  const uint32_t start = (n - warm_up) % n;
  std::vector<uint8_t> values;
  std::vector<uint32_t> positions;
  for (uint64_t count = (uint64_t{warm_up} + n + tail) / 8; count >= 16; count /= 2) {
    values.resize(count);
    positions.resize(count);
    if (ReadDiskBytes(track, start, static_cast<int>(count), values.data(),
                      positions.data()))
      break;
    values.clear();
  }
  int64_t distance = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i == 0) {
      distance = (uint64_t{positions[0]} + n - start) % n;
    } else {
      uint64_t step = (uint64_t{positions[i]} + n - positions[i - 1]) % n;
      if (step < 8) step += n;
      distance += static_cast<int64_t>(step);
    }
    stream.push_back({values[i], positions[i], distance - warm_up});
  }
  return stream;
}

bool Marks(const std::vector<StreamByte>& s, std::size_t at, uint8_t a, uint8_t b,
           uint8_t c) {
  return at + 2 < s.size() && s[at].value == a && s[at + 1].value == b &&
         s[at + 2].value == c;
}

// The data field after the address field whose epilog ends before `from`.
void FindData(const TrackBits& track, const std::vector<StreamByte>& s, std::size_t from,
              Sector13& sector) {
  for (std::size_t j = from; j < from + kAddressToData && j + 2 < s.size(); ++j) {
    if (Marks(s, j, 0xD5, 0xAA, 0xB5)) return;  // the next sector: no data here
    if (!Marks(s, j, 0xD5, 0xAA, 0xAD)) continue;
    const std::size_t data = j + 3;
    if (data >= s.size()) return;
    sector.has_data = true;
    sector.data_bit = s[data].bit;
    uint8_t out[256];
    if (data + kNibbles53 <= s.size()) {
      uint8_t nibbles[kNibbles53];
      for (int k = 0; k < kNibbles53; ++k) nibbles[k] = s[data + k].value;
      sector.data_decodes = Decode53Sector256(nibbles, out);
    } else {
      sector.data_decodes = DecodeSector13(track, sector.data_bit, out);
    }
    const std::size_t end = data + kNibbles53;
    sector.data_good = sector.data_decodes && end + 1 < s.size() &&
                       s[end].value == 0xDE && s[end + 1].value == 0xAA;
    return;
  }
}

// Writes bytes bit by bit round a circular track, each followed by the
// zeros that make it a sync byte of `bits` bits.
class CircularWriter {
 public:
  CircularWriter(uint8_t* bits, uint32_t count, uint32_t at)
      : bits_(bits), count_(count), at_(at % count) {}
  void Byte(uint8_t value, int bits = 8) {
    for (int k = 0; k < bits; ++k) {
      const int bit = k < 8 ? (value >> (7 - k)) & 1 : 0;
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (at_ & 7));
      bits_[at_ >> 3] =
          static_cast<uint8_t>(bit ? bits_[at_ >> 3] | mask : bits_[at_ >> 3] & ~mask);
      if (++at_ == count_) at_ = 0;
    }
  }

 private:
  uint8_t* bits_;
  uint32_t count_;
  uint32_t at_;
};

void WriteAddress(BitWriter& out, uint8_t volume, uint8_t track, uint8_t sector) {
  for (uint8_t b : {0xD5, 0xAA, 0xB5}) out.Byte(b);
  for (uint8_t f :
       {volume, track, sector, static_cast<uint8_t>(volume ^ track ^ sector)}) {
    const auto pair = Encode44(f);
    out.Byte(pair[0]);
    out.Byte(pair[1]);
  }
  for (uint8_t b : {0xDE, 0xAA, 0xEB}) out.Byte(b);
}

}  // namespace

bool DecodeSector13(const TrackBits& track, uint32_t data_bit, uint8_t* out) {
  uint8_t nibbles[kNibbles53];
  return ReadDiskBytes(track, data_bit, kNibbles53, nibbles, nullptr) &&
         Decode53Sector256(nibbles, out);
}

std::vector<Sector13> ScanTrack13(const TrackBits& track) {
  std::vector<Sector13> sectors;
  const std::vector<StreamByte> s = ReadStream(track);
  const int64_t lap = track.bit_count;
  std::vector<int64_t> marks;  // where each address prolog of the lap begins
  for (std::size_t i = 0; i < s.size() && s[i].lap_bit < lap; ++i) {
    if (s[i].lap_bit >= 0 && Marks(s, i, 0xD5, 0xAA, 0xB5)) marks.push_back(s[i].lap_bit);
  }
  for (std::size_t i = 0; i + 14 <= s.size() && s[i].lap_bit < lap; ++i) {
    if (s[i].lap_bit < 0 || !Marks(s, i, 0xD5, 0xAA, 0xB5)) continue;
    uint8_t v[4];
    for (int f = 0; f < 4; ++f)
      v[f] = Decode44(s[i + 3 + 2 * f].value, s[i + 4 + 2 * f].value);
    if ((v[0] ^ v[1] ^ v[2]) != v[3] || s[i + 11].value != 0xDE ||
        s[i + 12].value != 0xAA)
      continue;
    Sector13 sector;
    sector.volume = v[0];
    sector.track = v[1];
    sector.sector = v[2];
    sector.address_bit = s[i].bit;
    sector.after_address = static_cast<uint32_t>((uint64_t{s[i + 13].bit} + 8) % lap);
    const int64_t after = s[i + 13].lap_bit + 8;
    auto next = std::upper_bound(marks.begin(), marks.end(), s[i].lap_bit);
    const int64_t next_mark = next != marks.end() ? *next : marks.front() + lap;
    sector.room = static_cast<uint32_t>(std::max<int64_t>(0, next_mark - after));
    FindData(track, s, i + 14, sector);
    auto same = std::find_if(sectors.begin(), sectors.end(), [&](const Sector13& old) {
      return old.sector == sector.sector;
    });
    if (same == sectors.end()) {
      sectors.push_back(sector);
    } else if (!same->data_decodes && sector.data_decodes) {
      *same = sector;
    }
  }
  return sectors;
}

void WriteTrack13(BitWriter& out, uint8_t volume, uint8_t track,
                  const uint8_t* const sectors[kSectors13], int sync_bits, int gap) {
  for (int s : kPhysicalOrder13) {
    WriteAddress(out, volume, track, static_cast<uint8_t>(s));
    out.Syncs(kFieldSyncs, sync_bits);
    if (sectors[s] != nullptr) {
      for (uint8_t b : {0xD5, 0xAA, 0xAD}) out.Byte(b);
      for (uint8_t n : Encode53Sector256(sectors[s])) out.Byte(n);
      for (uint8_t b : {0xDE, 0xAA, 0xEB}) out.Byte(b);
    } else {
      out.Syncs(3 + kNibbles53 + 3, sync_bits);  // what the field's place holds
    }
    out.Syncs(gap, sync_bits);
  }
}

std::vector<uint8_t> EncodeNib13(const std::vector<uint8_t>& d13,
                                 const std::vector<bool>& written) {
  std::vector<uint8_t> out;
  out.reserve(std::size_t{kNibTrackSize} * kNibTracks);
  for (int t = 0; t < kTracks13; ++t) {
    const uint8_t* sectors[kSectors13];
    for (int s = 0; s < kSectors13; ++s) {
      const int index = t * kSectors13 + s;
      const bool has = written.empty() || written[index];
      sectors[s] = has ? d13.data() + std::size_t{256} * index : nullptr;
    }
    BitWriter w;
    w.Syncs(48, 8);
    WriteTrack13(w, 254, static_cast<uint8_t>(t), sectors, 8, 40);
    std::vector<uint8_t> track = w.TakeBytes();
    track.resize(kNibTrackSize, 0xFF);
    out.insert(out.end(), track.begin(), track.end());
  }
  return out;
}

Disk13Image::Disk13Image(std::vector<uint8_t> file, Kind kind)
    : file_(std::move(file)), kind_(kind), found_(kTracks13) {}

std::unique_ptr<Disk13Image> Disk13Image::FromD13(std::vector<uint8_t> file) {
  if (file.size() != kD13Size) return nullptr;
  std::unique_ptr<Disk13Image> image(new Disk13Image(std::move(file), Kind::kSectors));
  image->description_ = "13-sector image (.d13)";
  return image;
}

std::unique_ptr<Disk13Image> Disk13Image::FromTracks(
    std::vector<uint8_t> file, std::vector<TrackPlace> tracks, Kind kind,
    std::string description, std::vector<std::pair<std::string, std::string>> fields) {
  std::unique_ptr<Disk13Image> image(new Disk13Image(std::move(file), kind));
  image->tracks_ = std::move(tracks);
  image->tracks_.resize(kTracks13);
  image->description_ = std::move(description);
  image->fields_ = std::move(fields);
  for (int t = 0; t < kTracks13; ++t) image->ScanTrack(t);
  return image;
}

TrackBits Disk13Image::BitsOf(int track) const {
  const TrackPlace& p = tracks_[track];
  if (p.bit_count == 0 || p.offset > file_.size() ||
      (uint64_t{p.bit_count} + 7) / 8 > file_.size() - p.offset)
    return {};
  return {file_.data() + p.offset, p.bit_count};
}

void Disk13Image::ScanTrack(int track) {
  found_[track].clear();
  const TrackBits bits = BitsOf(track);
  if (bits.bit_count == 0) return;
  for (const Sector13& s : ScanTrack13(bits)) {
    // A sector that names another track was read from a neighbour.
    if (s.track == track && s.sector < kSectors13) found_[track].push_back(s);
  }
}

const Sector13* Disk13Image::Find(int track, int sector) const {
  for (const Sector13& s : found_[track]) {
    if (s.sector == sector) return &s;
  }
  return nullptr;
}

bool Disk13Image::ReadSector(int track, int sector, uint8_t* out) {
  if (track < 0 || track >= kTracks13 || sector < 0 || sector >= kSectors13) return false;
  if (kind_ == Kind::kSectors) {
    std::memcpy(out, file_.data() + (std::size_t{256} * (track * kSectors13 + sector)),
                256);
    return true;
  }
  const Sector13* s = Find(track, sector);
  if (s == nullptr) return false;
  if (!s->has_data) {
    std::memset(out, 0, 256);
    return true;
  }
  return DecodeSector13(BitsOf(track), s->data_bit, out);
}

bool Disk13Image::WriteSector(int track, int sector, const uint8_t* in) {
  if (track < 0 || track >= kTracks13 || sector < 0 || sector >= kSectors13) return false;
  if (kind_ == Kind::kSectors) {
    const std::size_t at = std::size_t{256} * (track * kSectors13 + sector);
    std::memcpy(file_.data() + at, in, 256);
    changes_.push_back({at, 256});
    return true;
  }
  const Sector13* s = Find(track, sector);
  if (s == nullptr) return false;
  if (!s->has_data) {
    if (!WriteNewField(track, *s, in)) return false;
  } else {
    const TrackBits bits = BitsOf(track);
    uint32_t positions[kNibbles53];
    uint8_t old[kNibbles53];
    if (!ReadDiskBytes(bits, s->data_bit, kNibbles53, old, positions)) return false;
    const auto nibbles = Encode53Sector256(in);
    WriteDiskBytes(file_.data() + tracks_[track].offset, bits.bit_count, positions,
                   nibbles.data(), kNibbles53);
    TrackChanged(track);
  }
  uint8_t back[256];
  return ReadSector(track, sector, back) && std::memcmp(back, in, 256) == 0;
}

bool Disk13Image::WriteNewField(int track, const Sector13& at, const uint8_t* in) {
  const int sync_bits = kind_ == Kind::kNibbles ? 8 : 9;
  const uint32_t length = kFieldSyncs * sync_bits + (3 + kNibbles53 + 4) * 8;
  if (at.room < length + kMargin) return false;
  const TrackPlace& place = tracks_[track];
  CircularWriter w(file_.data() + place.offset, place.bit_count, at.after_address);
  for (int i = 0; i < kFieldSyncs; ++i) w.Byte(0xFF, sync_bits);
  for (uint8_t b : {0xD5, 0xAA, 0xAD}) w.Byte(b);
  for (uint8_t n : Encode53Sector256(in)) w.Byte(n);
  for (uint8_t b : {0xDE, 0xAA, 0xEB, 0xFF}) w.Byte(b);
  TrackChanged(track);
  return true;
}

void Disk13Image::TrackChanged(int track) {
  const TrackPlace& p = tracks_[track];
  changes_.push_back({p.offset, (uint64_t{p.bit_count} + 7) / 8});
  ScanTrack(track);
}

bool Disk13Image::ReadBlock(uint32_t block, uint8_t* out) {
  if (block >= kBlocks13) return false;
  for (int half = 0; half < 2; ++half) {
    const int index = static_cast<int>(block) * 2 + half;
    uint8_t* into = out + 256 * half;
    if (index >= kSectorsOnDisk) {
      std::memset(into, 0, 256);
    } else if (!ReadSector(index / kSectors13, index % kSectors13, into)) {
      return false;
    }
  }
  return true;
}

bool Disk13Image::WriteBlock(uint32_t block, const uint8_t* in) {
  if (block >= kBlocks13) return false;
  for (int half = 0; half < 2; ++half) {
    const int index = static_cast<int>(block) * 2 + half;
    if (index >= kSectorsOnDisk) continue;
    const int track = index / kSectors13, sector = index % kSectors13;
    // A half that stays as it is is not written: a sector never written
    // keeps having no data field.
    uint8_t now[256];
    if (ReadSector(track, sector, now) && std::memcmp(now, in + 256 * half, 256) == 0)
      continue;
    if (!WriteSector(track, sector, in + 256 * half)) return false;
  }
  return true;
}

void Disk13Image::Finish() {
  if (kind_ != Kind::kWoz || file_.size() < 12) return;
  PutLe32(file_.data() + 8, WozCrc(file_));
  changes_.push_back({8, 4});
}

std::vector<uint32_t> Disk13Image::UnreadableBlocks() const {
  std::vector<uint32_t> blocks;
  if (kind_ == Kind::kSectors) return blocks;
  for (uint32_t b = 0; b < kBlocks13; ++b) {
    for (int half = 0; half < 2; ++half) {
      const int index = static_cast<int>(b) * 2 + half;
      if (index >= kSectorsOnDisk) continue;
      const Sector13* s = Find(index / kSectors13, index % kSectors13);
      if (s == nullptr || (s->has_data && !s->data_decodes)) {
        blocks.push_back(b);
        break;
      }
    }
  }
  return blocks;
}

int Disk13Image::sectors_found() const {
  if (kind_ == Kind::kSectors) return kSectorsOnDisk;
  int found = 0;
  for (const auto& track : found_) found += static_cast<int>(track.size());
  return found;
}

}  // namespace prodos
