#include "formats/woz.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "formats/byte_fields.h"
#include "formats/track_writer.h"

namespace prodos {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr uint8_t kMagicTail[4] = {0xFF, 0x0A, 0x0D, 0x0A};
constexpr std::size_t kTrackRecordV1 =
    6656;  // a WOZ 1 TRK: 6646 bytes of bits and fields
constexpr std::size_t kBitsV1 = 6646;
constexpr int kTmapEntries = 160;
// INFO's version 1 fields, and with the version 2 ones.
constexpr uint64_t kInfoV1Size = 37;
constexpr uint64_t kInfoV2Size = 46;
// A WOZ 2 file's first track block: header and chunks fill blocks 0-2.
constexpr uint64_t kFirstTrackBlock = 3;
// Bits a flux track may make: some 40 turns of a 5.25" or 3.5" disk. More
// is a lying timing or bit cell, not a track.
constexpr uint64_t kMaxFluxBits = uint64_t{1} << 21;
constexpr const char* kFluxReadOnly = "WOZ 2.1 with flux tracks: read only";

struct Chunk {
  uint64_t data = 0;
  uint64_t size = 0;
  bool found = false;
};

// The first chunk of each kind read here.
struct WozChunks {
  Chunk info, tmap, trks, meta, flux;
};

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "$%08X", v);
  return text;
}

std::string Trimmed(const uint8_t* p, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

bool HasWozHeader(const std::vector<uint8_t>& file) {
  return file.size() >= kHeaderSize && std::memcmp(file.data(), "WOZ", 3) == 0 &&
         (file[3] == '1' || file[3] == '2') &&
         std::memcmp(file.data() + 4, kMagicTail, 4) == 0;
}

// The chunk list after the header; a chunk cut short ends it.
WozChunks FindChunks(const std::vector<uint8_t>& file) {
  WozChunks chunks;
  for (uint64_t at = kHeaderSize; at + 8 <= file.size();) {
    const uint8_t* head = file.data() + at;
    const uint64_t size = GetLe32(head + 4);
    const uint64_t data = at + 8;
    if (size > file.size() - data) break;
    const Chunk c{data, size, true};
    for (auto [id, chunk] :
         {std::pair{"INFO", &chunks.info}, std::pair{"TMAP", &chunks.tmap},
          std::pair{"TRKS", &chunks.trks}, std::pair{"META", &chunks.meta},
          std::pair{"FLUX", &chunks.flux}}) {
      if (std::memcmp(head, id, 4) == 0 && !chunk->found) *chunk = c;
    }
    at = data + size;
  }
  return chunks;
}

// (A chunk not found has no bytes.)
bool HasNeededChunks(const WozChunks& c) {
  return c.info.size >= kInfoV1Size && c.tmap.size >= kTmapEntries && c.trks.found;
}

// INFO's fields; the version 2 ones only where the chunk holds them.
WozInfo ReadInfo(const std::vector<uint8_t>& file, const Chunk& chunk) {
  WozInfo info;
  info.file_version = file[3] - '0';
  const uint8_t* in = file.data() + chunk.data;
  info.info_version = in[0];
  info.disk_type = in[1];
  info.write_protected = in[2] == 1;
  info.synchronized = in[3] == 1;
  info.cleaned = in[4] == 1;
  info.creator = Trimmed(in + 5, 32);
  if (info.info_version >= 2 && chunk.size >= kInfoV2Size) {
    info.sides = in[37];
    info.boot_format = in[38];
    info.bit_timing = in[39];
    info.compatible_hardware = GetLe16(in + 40);
    info.required_ram = GetLe16(in + 42);
    info.largest_track = GetLe16(in + 44);
  }
  return info;
}

// Flux ticks (125 ns) a bit cell: INFO's optimal timing, else the usual
// 4 us of a 5.25" disk or 2 us of a 3.5".
int BitCell(const WozInfo& info) {
  if (info.bit_timing > 0) return info.bit_timing;
  return info.disk_type == 1 ? 32 : 16;
}

// WOZ 1: fixed records; a bit count longer than its record's bits is
// no track.
std::vector<TrackPlace> EntriesV1(const std::vector<uint8_t>& file, const Chunk& trks) {
  std::vector<TrackPlace> entries(kTmapEntries);
  const uint64_t records = trks.size / kTrackRecordV1;
  for (uint64_t i = 0; i < records && i < kTmapEntries; ++i) {
    const uint64_t record = trks.data + i * kTrackRecordV1;
    const uint32_t bits = GetLe16(file.data() + record + kBitsV1 + 2);
    if (bits > kBitsV1 * 8) continue;
    entries[i] = {record, bits};
  }
  return entries;
}

// WOZ 2's TRKS entry `i`: {first block, blocks, bits (a flux track:
// bytes)}. Where its data lies and how many bits or bytes, when its blocks
// lie past the chunks, inside the file, and hold them; else nothing.
std::optional<TrackPlace> EntryV2(const std::vector<uint8_t>& file, const Chunk& trks,
                                  int i, bool flux) {
  const uint8_t* e = file.data() + trks.data + i * 8;
  const uint64_t start = GetLe16(e), count = GetLe16(e + 2);
  const uint32_t size = GetLe32(e + 4);
  const uint64_t bytes = flux ? size : (uint64_t{size} + 7) / 8;
  if (start < kFirstTrackBlock || bytes > count * 512 ||
      (start + count) * 512 > file.size())
    return std::nullopt;
  return TrackPlace{start * 512, size};
}

// Every WOZ 2 entry as a bit track; an entry of no bits is no track
// either way.
std::vector<TrackPlace> EntriesV2(const std::vector<uint8_t>& file, const Chunk& trks) {
  std::vector<TrackPlace> entries(kTmapEntries);
  for (int i = 0; i < kTmapEntries; ++i) {
    if (const auto entry = EntryV2(file, trks, i, false)) entries[i] = *entry;
  }
  return entries;
}

// WOZ 2.1: the entries FLUX names hold flux timings. Their bits go after
// `bits` (the file's bytes, copied there with the first), each entry's
// place among them by its index; an entry whose bits no track could hold
// stays absent.
std::vector<TrackPlace> FluxEntries(const std::vector<uint8_t>& file,
                                    const WozChunks& chunks, int cell,
                                    std::vector<uint8_t>& bits) {
  std::vector<TrackPlace> entries(kTmapEntries);
  const uint8_t* map = file.data() + chunks.flux.data;
  for (int q = 0; q < kTmapEntries; ++q) {
    const uint8_t i = map[q];
    if (i >= kTmapEntries || entries[i].bit_count > 0) continue;
    const auto entry = EntryV2(file, chunks.trks, i, true);
    if (!entry) continue;
    uint32_t count = 0;
    const std::vector<uint8_t> track =
        BitsOfFlux({file.data() + entry->offset, entry->bit_count}, cell, count);
    if (count == 0) continue;
    if (bits.empty()) bits = file;
    entries[i] = {bits.size(), count};
    bits.insert(bits.end(), track.begin(), track.end());
  }
  return entries;
}

TrackPlace EntryOf(const std::vector<TrackPlace>& entries, uint8_t index) {
  return index < entries.size() ? entries[index] : TrackPlace{};
}

// TMAP and its entries, and FLUX and its entries when there is one.
struct TrackMaps {
  const uint8_t* tmap;
  const std::vector<TrackPlace>& entries;
  const uint8_t* flux;  // null: no FLUX chunk
  const std::vector<TrackPlace>& flux_entries;

  // The track at map index `i`: FLUX's when it names one, else TMAP's.
  TrackPlace At(int i, int& flux_tracks) const {
    if (flux != nullptr) {
      const TrackPlace place = EntryOf(flux_entries, flux[i]);
      if (place.bit_count > 0) {
        ++flux_tracks;
        return place;
      }
    }
    return EntryOf(entries, tmap[i]);
  }
  bool Mapped(int i) const {
    return tmap[i] < entries.size() || (flux != nullptr && flux[i] < flux_entries.size());
  }
};

// The disk the maps make of the entries: 5.25" tracks at whole quarter
// tracks, 3.5" by track and side (two sides when INFO says so or, before
// version 2, when a second side is mapped). `flux_tracks` counts the
// tracks made from flux.
GcrDisk DiskOfMaps(const TrackMaps& maps, const WozInfo& info, int& flux_tracks) {
  std::vector<TrackPlace> places;
  if (info.disk_type == 1) {
    for (int t = 0; t < 35; ++t) places.push_back(maps.At(t * 4, flux_tracks));
    return GcrDisk(GcrKind::k525, 1, std::move(places));
  }
  bool side_one = false;
  for (int i = 0; i < kTmapEntries; ++i) {
    places.push_back(maps.At(i, flux_tracks));
    if (i % 2 == 1 && maps.Mapped(i)) side_one = true;
  }
  const int sides = (info.info_version >= 2 && (info.sides == 1 || info.sides == 2))
                        ? info.sides
                        : (side_one ? 2 : 1);
  return GcrDisk(GcrKind::k35, sides, std::move(places));
}

// META's `key<TAB>value` lines; a line without a key is passed over.
std::vector<std::pair<std::string, std::string>> MetaLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t end = text.find('\n', line_start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(line_start, end - line_start);
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos && tab > 0)
      lines.push_back({line.substr(0, tab), line.substr(tab + 1)});
    line_start = end + 1;
  }
  return lines;
}

}  // namespace

std::vector<uint8_t> BitsOfFlux(std::span<const uint8_t> timings, int cell,
                                uint32_t& bit_count) {
  bit_count = 0;
  if (cell <= 0) return {};
  // Whole cells in `ticks`, to the nearest.
  auto cells = [cell](uint64_t ticks) { return (ticks + cell / 2) / cell; };
  // The bits counted first: a track no disk holds is refused unmade.
  uint64_t count = 0, ticks = 0;
  for (uint8_t t : timings) {
    ticks += t;
    if (t == 255) continue;
    count += std::max<uint64_t>(cells(ticks), 1);
    ticks = 0;
  }
  count += cells(ticks);  // the time after the last transition: zeros
  if (count > kMaxFluxBits) return {};
  std::vector<uint8_t> bits((count + 7) / 8, 0);
  uint64_t at = 0;
  ticks = 0;
  for (uint8_t t : timings) {
    ticks += t;
    if (t == 255) continue;
    at += std::max<uint64_t>(cells(ticks), 1) - 1;  // the zeros, then the 1
    bits[at >> 3] |= static_cast<uint8_t>(0x80 >> (at & 7));
    ++at;
    ticks = 0;
  }
  bit_count = static_cast<uint32_t>(count);
  return bits;
}

uint32_t WozCrc(const std::vector<uint8_t>& file) {
  if (file.size() <= kHeaderSize) return 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  const uint8_t* p = file.data() + kHeaderSize;
  std::size_t left = file.size() - kHeaderSize;
  while (left > 0) {  // zlib takes at most a uInt at a time
    const uInt n = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    crc = crc32(crc, p, n);
    p += n;
    left -= n;
  }
  return static_cast<uint32_t>(crc);
}

WozImage::WozImage(std::vector<uint8_t> file, WozInfo info, GcrDisk disk)
    : file_(std::move(file)), info_(std::move(info)), disk_(std::move(disk)) {}

std::unique_ptr<WozImage> WozImage::Open(std::vector<uint8_t> file, std::string& error) {
  if (!HasWozHeader(file)) {
    error = "no WOZ header";
    return nullptr;
  }
  const WozChunks chunks = FindChunks(file);
  if (!HasNeededChunks(chunks)) {
    error = "a WOZ image without its INFO, TMAP or TRKS chunk";
    return nullptr;
  }
  WozInfo info = ReadInfo(file, chunks.info);
  if (info.disk_type != 1 && info.disk_type != 2) {
    error = "a WOZ image of an unknown disk type";
    return nullptr;
  }
  // Where each TRKS entry's bits lie; entries that are not sane stay absent.
  std::vector<TrackPlace> entries;
  if (info.file_version == 1) {
    entries = EntriesV1(file, chunks.trks);
  } else if (chunks.trks.size < kTmapEntries * 8) {
    error = "a WOZ 2 image whose TRKS chunk is cut short";
    return nullptr;
  } else {
    entries = EntriesV2(file, chunks.trks);
  }
  // WOZ 2.1: FLUX's tracks are made bits, after a copy of the file.
  std::vector<uint8_t> flux_bits;
  std::vector<TrackPlace> flux_entries;
  const bool flux = info.file_version == 2 && chunks.flux.size >= kTmapEntries;
  if (flux) flux_entries = FluxEntries(file, chunks, BitCell(info), flux_bits);
  const TrackMaps maps{file.data() + chunks.tmap.data, entries,
                       flux ? file.data() + chunks.flux.data : nullptr, flux_entries};
  int flux_tracks = 0;
  GcrDisk disk = DiskOfMaps(maps, info, flux_tracks);
  disk.Scan(flux_tracks > 0 ? flux_bits : file);
  std::unique_ptr<WozImage> image(
      new WozImage(std::move(file), std::move(info), std::move(disk)));
  if (flux_tracks > 0) {
    // Read only: a write would have to turn the flux into bits first.
    image->track_bits_ = std::move(flux_bits);
    image->flux_tracks_ = flux_tracks;
    image->warnings_.push_back(kFluxReadOnly);
  }
  image->CheckCrc();
  if (chunks.meta.found) {
    const uint8_t* meta = image->file_.data() + chunks.meta.data;
    image->meta_ = MetaLines(std::string(reinterpret_cast<const char*>(meta),
                                         static_cast<std::size_t>(chunks.meta.size)));
  }
  return image;
}

void WozImage::CheckCrc() {
  const uint32_t stored = GetLe32(file_.data() + 8);
  if (stored == 0) {
    crc_state_ = "not computed";
    return;
  }
  const uint32_t actual = WozCrc(file_);
  if (actual == stored) {
    crc_state_ = Hex32(stored) + ", right";
    return;
  }
  crc_state_ = Hex32(stored) + ", the file's is " + Hex32(actual);
  // An image whose writer stopped before its close looks like this: the
  // blocks are still worth reading and writing.
  warnings_.push_back("The WOZ CRC32 " + Hex32(stored) + " does not match the file's " +
                      Hex32(actual) + "; it is written anew when the image changes");
}

bool WozImage::ReadBlock(uint32_t block, uint8_t* out) {
  return disk_.ReadBlock(flux_tracks_ > 0 ? track_bits_ : file_, block, out);
}

bool WozImage::WriteBlock(uint32_t block, const uint8_t* in) {
  if (flux_tracks_ > 0) return false;
  return disk_.WriteBlock(file_, block, in, changes_);
}

std::vector<ByteRange> WozImage::TakeChanges() { return std::exchange(changes_, {}); }

void WozImage::Finish() {
  PutLe32(file_.data() + 8, WozCrc(file_));
  changes_.push_back({8, 4});
  warnings_.clear();
}

std::string WozImage::Describe() const {
  std::string version = info_.file_version == 1 ? "WOZ 1" : "WOZ 2";
  if (info_.file_version == 2 && info_.info_version >= 3) version = "WOZ 2.1";
  return version + (info_.disk_type == 1 ? ", 5.25 inch" : ", 3.5 inch");
}

std::vector<std::pair<std::string, std::string>> WozImage::Fields() const {
  auto yes_no = [](bool b) { return std::string(b ? "yes" : "no"); };
  std::vector<std::pair<std::string, std::string>> fields = {
      {"INFO version", std::to_string(info_.info_version)},
      {"Disk type", info_.disk_type == 1 ? "5.25 inch" : "3.5 inch"},
      {"Write protected", yes_no(info_.write_protected)},
      {"Synchronized", yes_no(info_.synchronized)},
      {"Cleaned", yes_no(info_.cleaned)},
      {"Creator", info_.creator},
  };
  if (info_.info_version >= 2) {
    static const char* const kBoot[] = {"unknown", "16-sector", "13-sector",
                                        "16 and 13-sector"};
    fields.push_back({"Sides", std::to_string(info_.sides)});
    fields.push_back({"Boot sector format", info_.boot_format <= 3
                                                ? kBoot[info_.boot_format]
                                                : std::to_string(info_.boot_format)});
    fields.push_back(
        {"Optimal bit timing", std::to_string(info_.bit_timing * 125) + " ns"});
    char hardware[8];
    std::snprintf(hardware, sizeof hardware, "$%04X", info_.compatible_hardware);
    fields.push_back({"Compatible hardware", hardware});
    fields.push_back({"Required RAM", std::to_string(info_.required_ram) + "K"});
    fields.push_back({"Largest track", std::to_string(info_.largest_track) + " blocks"});
  }
  if (flux_tracks_ > 0) fields.push_back({"Flux tracks", std::to_string(flux_tracks_)});
  fields.push_back({"CRC32", crc_state_});
  for (const auto& [key, value] : meta_) fields.push_back({"META " + key, value});
  return fields;
}

namespace {

// The tracks of a disk EncodeWoz writes: each one's bits and bit count,
// and TMAP.
struct EncodedTracks {
  std::vector<std::vector<uint8_t>> bits;
  std::vector<uint32_t> bit_counts;
  uint8_t tmap[kTmapEntries];
};

void EncodeTracks525(const std::vector<uint8_t>& blocks, EncodedTracks& out) {
  for (int t = 0; t < 35; ++t) {
    const auto sectors = SectorsOfTrack525(blocks, t);
    BitWriter w;
    // 57 syncs ahead of sector 0 bring the track to about 51,200 bits,
    // a turn at 300 rpm of 4 us cells.
    WriteTrack525(w, 254, static_cast<uint8_t>(t), sectors.data(), 10, 57);
    out.bit_counts.push_back(w.bit_count());
    out.bits.push_back(w.TakeBytes());
    // The quarter tracks beside a whole track read it too.
    for (int q = t * 4 - 1; q <= t * 4 + 1; ++q) {
      if (q >= 0 && q < kTmapEntries) out.tmap[q] = static_cast<uint8_t>(t);
    }
  }
}

void EncodeTracks35(const std::vector<uint8_t>& blocks, EncodedTracks& out) {
  const std::size_t count = blocks.size() / 512;
  const int sides = count == 1600 ? 2 : 1;
  const uint8_t format = sides == 2 ? 0x22 : 0x02;
  // Bits a turn holds in each speed zone at 2 us cells (394 to 590 rpm).
  constexpr uint32_t kZoneBits[5] = {76142, 69930, 63559, 57142, 50847};
  std::size_t block = 0;
  for (int t = 0; t < 80; ++t) {
    for (int side = 0; side < sides; ++side) {
      const int n = SectorsOnTrack35(t);
      std::vector<std::vector<uint8_t>> data(n, std::vector<uint8_t>(524, 0));
      std::vector<const uint8_t*> sectors(n);
      for (int s = 0; s < n; ++s, ++block) {
        std::memcpy(data[s].data() + 12, blocks.data() + block * 512, 512);
        sectors[s] = data[s].data();
      }
      BitWriter w;
      WriteTrack35(w, static_cast<uint8_t>(t), side, format, sectors.data());
      if (w.bit_count() < kZoneBits[t / 16])
        w.Syncs(static_cast<int>((kZoneBits[t / 16] - w.bit_count()) / 10), 10);
      out.tmap[t * 2 + side] = static_cast<uint8_t>(out.bits.size());
      out.bit_counts.push_back(w.bit_count());
      out.bits.push_back(w.TakeBytes());
    }
  }
}

uint16_t BlocksOf(const std::vector<uint8_t>& bits) {
  return static_cast<uint16_t>((bits.size() + 511) / 512);
}

// The header, INFO and TMAP of a file whose first 1536 bytes are `out`.
void WriteWozHead(const EncodedTracks& tracks, std::size_t block_count, uint8_t* out) {
  const bool small = block_count == 280;
  std::memcpy(out, "WOZ2", 4);
  std::memcpy(out + 4, kMagicTail, 4);
  uint8_t* info = out + 12;
  std::memcpy(info, "INFO", 4);
  PutLe32(info + 4, 60);
  uint8_t* d = info + 8;
  d[0] = 2;
  d[1] = small ? 1 : 2;
  d[2] = 0;  // not write protected
  d[3] = 0;  // tracks not synchronized
  d[4] = 1;  // cleaned: no stray bits
  std::memset(d + 5, ' ', 32);
  std::memcpy(d + 5, "prodos-shell", 12);
  d[37] = small ? 1 : (block_count == 1600 ? 2 : 1);
  d[38] = small ? 1 : 0;  // a ProDOS 5.25" disk boots as 16 sectors
  d[39] = small ? 32 : 16;
  uint16_t largest = 0;
  for (const auto& t : tracks.bits) largest = std::max(largest, BlocksOf(t));
  PutLe16(d + 44, largest);
  uint8_t* tm = out + 80;
  std::memcpy(tm, "TMAP", 4);
  PutLe32(tm + 4, kTmapEntries);
  std::memcpy(tm + 8, tracks.tmap, kTmapEntries);
}

}  // namespace

std::vector<uint8_t> EncodeWoz(const std::vector<uint8_t>& blocks) {
  EncodedTracks tracks;
  std::memset(tracks.tmap, 0xFF, sizeof tracks.tmap);
  if (blocks.size() / 512 == 280) {
    EncodeTracks525(blocks, tracks);
  } else {
    EncodeTracks35(blocks, tracks);
  }
  std::size_t size = 1536;
  for (const auto& t : tracks.bits) size += BlocksOf(t) * std::size_t{512};
  std::vector<uint8_t> out;
  out.reserve(size);
  out.resize(1536, 0);
  WriteWozHead(tracks, blocks.size() / 512, out.data());
  std::memcpy(out.data() + 248, "TRKS", 4);
  uint16_t next_block = kFirstTrackBlock;
  for (std::size_t i = 0; i < tracks.bits.size(); ++i) {
    const std::vector<uint8_t>& bits = tracks.bits[i];
    const uint16_t n = BlocksOf(bits);
    uint8_t* e = out.data() + 256 + i * 8;
    PutLe16(e, next_block);
    PutLe16(e + 2, n);
    PutLe32(e + 4, tracks.bit_counts[i]);
    out.insert(out.end(), bits.begin(), bits.end());
    out.resize(out.size() + std::size_t{n} * 512 - bits.size(), 0);
    next_block = static_cast<uint16_t>(next_block + n);
  }
  PutLe32(out.data() + 252, static_cast<uint32_t>(out.size() - 256));
  PutLe32(out.data() + 8, WozCrc(out));
  return out;
}

}  // namespace prodos
