// DOS disks for the tests, built byte by byte from the layout in
// formats.md (section 16) without the program's own DOS code, and a small
// reader of their own to check what the program reads and writes: the
// independent second opinion on every DOS test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/sector_device.h"

namespace prodos::testing {

// A disk in DOS order (sector s of track t at (t * sectors + s) * 256).
class DosDiskBuilder {
 public:
  // A blank disk as INIT leaves it: the VTOC at T17 S0, the catalog from
  // T17 S(sectors-1) down to S1, tracks 0-2 and 17 used.
  explicit DosDiskBuilder(int sectors_per_track = 16, int tracks = 35,
                          uint8_t volume = 254);

  uint8_t* Sector(int track, int sector);
  void MarkUsed(int track, int sector, bool used = true);
  // A file whose T/S list is at `list` and whose data sectors are `data`
  // (track 0: a hole), with those bytes; the entry goes into the next
  // free catalog slot, its sector count as DOS keeps it, its sectors
  // marked used.
  struct Pair {
    int track, sector;
  };
  void AddFile(const std::string& name, uint8_t type_byte, Pair list,
               const std::vector<Pair>& data, const std::vector<uint8_t>& bytes);
  // A raw catalog entry in slot `slot` of catalog sector `sector` of track 17.
  void PutEntry(int sector, int slot, const uint8_t entry[35]);

  int sectors_per_track() const { return spt_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  int spt_;
  int tracks_;
  int next_entry_ = 0;
  std::vector<uint8_t> bytes_;
};

// What the tests' own reader sees of a disk.
struct OracleFile {
  std::string name;  // low seven bits, trailing blanks cut
  uint8_t type_byte = 0;
  int count = 0;  // the entry's sector count
  int ts_track = 0, ts_sector = 0;
  std::vector<std::pair<int, int>> lists, data;  // data: (0, 0) is a hole
  std::vector<uint8_t> bytes;                    // every data sector, holes as zeros
};
struct OracleDisk {
  int volume = 0;
  std::vector<OracleFile> files;    // catalog order, up to the first unused entry
  std::vector<OracleFile> deleted;  // name without its last byte, old track restored
  std::vector<std::pair<int, int>> catalog;
};
// Reads a disk in DOS order; std::nullopt when a chain loops or leaves the
// disk (the tests build those on purpose and check them otherwise).
std::optional<OracleDisk> ReadOracle(const std::vector<uint8_t>& dos_order, int sectors);

// What must hold at every moment of every write: no sector claimed twice
// (the VTOC, the catalog, every file's lists and data), none of them
// marked free. Empty when it holds; otherwise what does not.
std::string SoundnessProblem(const std::vector<uint8_t>& dos_order, int sectors);
// Sectors marked used that nothing claims (outside tracks 0-2 and 17).
int LeakedSectors(const std::vector<uint8_t>& dos_order, int sectors);

// Stops (or fails) at the k-th sector write: the writes before it reach
// `inner`, none after; kStop throws SectorStopped, as if the process died.
class FaultSectorDevice : public SectorDevice {
 public:
  enum class Fault { kFail, kStop };
  struct SectorStopped {};
  FaultSectorDevice(SectorDevice& inner, uint64_t at_write, Fault fault)
      : inner_(inner), at_write_(at_write), fault_(fault) {}
  int tracks() const override { return inner_.tracks(); }
  int sectors_per_track() const override { return inner_.sectors_per_track(); }
  bool read_only() const override { return inner_.read_only(); }
  bool ReadSector(int track, int sector, uint8_t* out) override {
    return !stopped_ && inner_.ReadSector(track, sector, out);
  }
  bool WriteSector(int track, int sector, const uint8_t* in) override;
  uint64_t writes() const { return writes_; }
  bool hit() const { return hit_; }

 private:
  SectorDevice& inner_;
  uint64_t at_write_;
  Fault fault_;
  uint64_t writes_ = 0;
  bool hit_ = false;
  bool stopped_ = false;
};

// A shared_ptr that does not own: a device on the test's stack behind the
// interfaces that share theirs.
template <typename T>
std::shared_ptr<T> Borrowed(T& object) {
  return std::shared_ptr<T>(&object, [](T*) {});
}

}  // namespace prodos::testing
