#include "support/dos_disk.h"

#include <cstring>
#include <set>

namespace prodos::testing {
namespace {

int Word(const uint8_t* p) { return p[0] | (p[1] << 8); }

bool BitFree(const uint8_t* vtoc, int spt, int track, int sector) {
  const uint8_t* at = vtoc + 0x38 + 4 * track;
  const uint32_t word = (uint32_t{at[0]} << 24) | (at[1] << 16) | (at[2] << 8) | at[3];
  return (word >> (32 - spt + sector)) & 1;
}

struct Reader {
  const std::vector<uint8_t>& d;
  int spt;
  int tracks;
  const uint8_t* At(int t, int s) const {
    return d.data() + (std::size_t(t) * spt + s) * 256;
  }
  bool On(int t, int s) const { return t >= 0 && t < tracks && s >= 0 && s < spt; }

  bool Walk(OracleFile& f) const {
    std::set<std::pair<int, int>> seen;
    int t = f.ts_track, s = f.ts_sector;
    while (t != 0) {
      if (!On(t, s) || !seen.insert({t, s}).second) return false;
      f.lists.push_back({t, s});
      const uint8_t* list = At(t, s);
      for (int k = 0; k < 122; ++k)
        f.data.push_back({list[12 + 2 * k], list[13 + 2 * k]});
      t = list[1];
      s = list[2];
    }
    while (!f.data.empty() && f.data.back().first == 0) f.data.pop_back();
    for (auto [dt, ds] : f.data) {
      if (dt != 0 && !On(dt, ds)) return false;
      const uint8_t zeros[256] = {};
      const uint8_t* from = dt == 0 ? zeros : At(dt, ds);
      f.bytes.insert(f.bytes.end(), from, from + 256);
    }
    return true;
  }
};

}  // namespace

DosDiskBuilder::DosDiskBuilder(int sectors_per_track, int tracks, uint8_t volume)
    : spt_(sectors_per_track),
      tracks_(tracks),
      bytes_(std::size_t(tracks) * sectors_per_track * 256, 0) {
  uint8_t* v = Sector(17, 0);
  v[0] = spt_ == 16 ? 4 : 2;
  v[1] = 17;
  v[2] = static_cast<uint8_t>(spt_ - 1);
  v[3] = spt_ == 16 ? 3 : 2;
  v[6] = volume;
  v[0x27] = 122;
  v[0x30] = 17;
  v[0x31] = 1;
  v[0x34] = static_cast<uint8_t>(tracks);
  v[0x35] = static_cast<uint8_t>(spt_);
  v[0x37] = 1;
  for (int t = 0; t < tracks; ++t) {
    for (int s = 0; s < spt_; ++s) MarkUsed(t, s, t <= 2 || t == 17);
  }
  for (int s = spt_ - 1; s >= 1; --s) {
    if (s > 1) {
      Sector(17, s)[1] = 17;
      Sector(17, s)[2] = static_cast<uint8_t>(s - 1);
    }
  }
}

uint8_t* DosDiskBuilder::Sector(int track, int sector) {
  return bytes_.data() + (std::size_t(track) * spt_ + sector) * 256;
}

void DosDiskBuilder::MarkUsed(int track, int sector, bool used) {
  uint8_t* at = Sector(17, 0) + 0x38 + 4 * track;
  const int bit = 32 - spt_ + sector;  // of the big-endian word
  uint8_t& byte = at[3 - bit / 8];
  const uint8_t mask = static_cast<uint8_t>(1 << (bit % 8));
  byte = static_cast<uint8_t>(used ? byte & ~mask : byte | mask);
}

void DosDiskBuilder::PutEntry(int sector, int slot, const uint8_t entry[35]) {
  std::memcpy(Sector(17, sector) + 0x0B + 35 * slot, entry, 35);
}

void DosDiskBuilder::AddFile(const std::string& name, uint8_t type_byte, Pair list,
                             const std::vector<Pair>& data,
                             const std::vector<uint8_t>& bytes) {
  uint8_t* l = Sector(list.track, list.sector);
  int count = 1;
  MarkUsed(list.track, list.sector);
  for (std::size_t i = 0; i < data.size(); ++i) {
    l[12 + 2 * i] = static_cast<uint8_t>(data[i].track);
    l[13 + 2 * i] = static_cast<uint8_t>(data[i].sector);
    if (data[i].track == 0) continue;
    ++count;
    MarkUsed(data[i].track, data[i].sector);
    const std::size_t from = i * 256;
    if (from < bytes.size())
      std::memcpy(Sector(data[i].track, data[i].sector), bytes.data() + from,
                  std::min<std::size_t>(256, bytes.size() - from));
  }
  uint8_t entry[35];
  std::memset(entry, 0xA0, sizeof entry);
  entry[0] = static_cast<uint8_t>(list.track);
  entry[1] = static_cast<uint8_t>(list.sector);
  entry[2] = type_byte;
  for (std::size_t i = 0; i < name.size() && i < 30; ++i)
    entry[3 + i] = static_cast<uint8_t>(name[i] | 0x80);
  entry[33] = static_cast<uint8_t>(count);
  entry[34] = static_cast<uint8_t>(count >> 8);
  PutEntry(spt_ - 1 - next_entry_ / 7, next_entry_ % 7, entry);
  ++next_entry_;
}

std::optional<OracleDisk> ReadOracle(const std::vector<uint8_t>& d, int spt) {
  Reader r{d, spt, static_cast<int>(d.size() / 256 / spt)};
  const uint8_t* vtoc = r.At(17, 0);
  r.tracks = std::min<int>(r.tracks, vtoc[0x34]);
  OracleDisk disk;
  disk.volume = vtoc[6];
  std::set<std::pair<int, int>> seen;
  int t = vtoc[1], s = vtoc[2];
  bool ended = false;
  while (t != 0) {
    if (!r.On(t, s) || !seen.insert({t, s}).second) return std::nullopt;
    disk.catalog.push_back({t, s});
    const uint8_t* c = r.At(t, s);
    for (int i = 0; i < 7 && !ended; ++i) {
      const uint8_t* e = c + 0x0B + 35 * i;
      if (e[0] == 0) {
        ended = true;
        break;
      }
      OracleFile f;
      const bool deleted = e[0] == 0xFF;
      for (int k = 0; k < (deleted ? 29 : 30); ++k)
        f.name.push_back(static_cast<char>(e[3 + k] & 0x7F));
      while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
      f.type_byte = e[2];
      f.count = Word(e + 33);
      f.ts_track = deleted ? e[32] : e[0];
      f.ts_sector = e[1];
      if (!r.Walk(f) && !deleted) return std::nullopt;
      (deleted ? disk.deleted : disk.files).push_back(f);
    }
    t = c[1];
    s = c[2];
  }
  return disk;
}

std::string SoundnessProblem(const std::vector<uint8_t>& d, int spt) {
  const auto disk = ReadOracle(d, spt);
  if (!disk) return "a chain loops or leaves the disk";
  const uint8_t* vtoc = d.data() + std::size_t(17) * spt * 256;
  std::set<std::pair<int, int>> claimed;
  std::string problem;
  auto claim = [&](std::pair<int, int> ts, const std::string& who) {
    if (ts.first == 0 && who != "the VTOC") return;
    if (!claimed.insert(ts).second && problem.empty())
      problem = who + " claims T" + std::to_string(ts.first) + " S" +
                std::to_string(ts.second) + " twice";
    if (BitFree(vtoc, spt, ts.first, ts.second) && problem.empty())
      problem = who + "'s T" + std::to_string(ts.first) + " S" +
                std::to_string(ts.second) + " is marked free";
  };
  claim({17, 0}, "the VTOC");
  for (auto ts : disk->catalog) claim(ts, "the catalog");
  for (const OracleFile& f : disk->files) {
    for (auto ts : f.lists) claim(ts, f.name);
    for (auto ts : f.data) claim(ts, f.name);
  }
  return problem;
}

int LeakedSectors(const std::vector<uint8_t>& d, int spt) {
  const auto disk = ReadOracle(d, spt);
  if (!disk) return -1;
  const uint8_t* vtoc = d.data() + std::size_t(17) * spt * 256;
  std::set<std::pair<int, int>> claimed(disk->catalog.begin(), disk->catalog.end());
  for (const OracleFile& f : disk->files) {
    claimed.insert(f.lists.begin(), f.lists.end());
    claimed.insert(f.data.begin(), f.data.end());
  }
  int leaked = 0;
  const int tracks = std::min<int>(vtoc[0x34], static_cast<int>(d.size() / 256 / spt));
  for (int t = 3; t < tracks; ++t) {
    for (int s = 0; s < spt && t != 17; ++s)
      leaked += !BitFree(vtoc, spt, t, s) && !claimed.count({t, s});
  }
  return leaked;
}

bool FaultSectorDevice::WriteSector(int track, int sector, const uint8_t* in) {
  if (stopped_) throw SectorStopped{};
  if (++writes_ != at_write_) return inner_.WriteSector(track, sector, in);
  hit_ = true;
  if (fault_ == Fault::kFail) return false;
  stopped_ = true;
  throw SectorStopped{};
}

}  // namespace prodos::testing
