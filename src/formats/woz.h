// WOZ 1, 2 and 2.1 images: the tracks as bit streams (TRKS), which track
// is where (TMAP), what the disk is (INFO), and other chunks kept byte for
// byte. 5.25" 16-sector disks and 3.5" 400K/800K disks hold ProDOS blocks;
// a block write re-encodes its sectors' data fields in the track bits, in
// place, and Finish() brings the header's CRC32 up to date.
//
// WOZ 2.1 may record tracks as flux timings instead (the FLUX chunk maps
// them as TMAP maps bit tracks, and takes precedence): they are read as
// the bits they make, and an image with any is read only.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/disk_container.h"
#include "formats/gcr_disk.h"

namespace prodos {

struct WozInfo {
  int file_version = 0;  // 1 or 2, from the header
  int info_version = 0;  // 1, 2 or 3 (2.1)
  int disk_type = 0;     // 1 = 5.25", 2 = 3.5"
  bool write_protected = false;
  bool synchronized = false;
  bool cleaned = false;
  std::string creator;  // trailing blanks removed
  int sides = 1;
  int boot_format = 0;  // 0 unknown, 1 16-sector, 2 13-sector, 3 both
  int bit_timing = 0;   // in 125 ns units
  uint16_t compatible_hardware = 0;
  uint16_t required_ram = 0;   // KB
  uint16_t largest_track = 0;  // blocks
};

class WozImage : public DiskContainer {
 public:
  // std::nullopt-like: nullptr, with `error` saying why the bytes are no
  // WOZ image this program can read.
  static std::unique_ptr<WozImage> Open(std::vector<uint8_t> file, std::string& error);

  uint32_t block_count() const override { return disk_.block_count(); }
  bool ReadBlock(uint32_t block, uint8_t* out) override;
  bool WriteBlock(uint32_t block, const uint8_t* in) override;
  bool writes_in_place() const override { return true; }
  std::vector<ByteRange> TakeChanges() override;
  void Finish() override;
  const std::vector<uint8_t>& bytes() const override { return file_; }
  // Its INFO says so, or it has flux tracks (a warning then says why).
  bool write_protected() const override {
    return info_.write_protected || flux_tracks_ > 0;
  }
  std::string WriteProtectReason() const override {
    return info_.write_protected ? "write-protected in its WOZ header"
                                 : "its flux tracks can't be written";
  }
  std::string Describe() const override;
  std::vector<std::pair<std::string, std::string>> Fields() const override;
  std::vector<uint32_t> UnreadableBlocks() const override {
    return disk_.UnreadableBlocks();
  }
  std::vector<std::string> Warnings() const override { return warnings_; }

  const WozInfo& info() const { return info_; }
  const GcrDisk& disk() const { return disk_; }
  // The META chunk's lines as they stand.
  const std::vector<std::pair<std::string, std::string>>& meta() const { return meta_; }

 private:
  WozImage(std::vector<uint8_t> file, WozInfo info, GcrDisk disk);
  // The header's CRC32 against the file's: its state for stat, and a
  // warning when they differ.
  void CheckCrc();
  std::vector<uint8_t> file_;
  WozInfo info_;
  GcrDisk disk_;
  std::vector<std::pair<std::string, std::string>> meta_;
  std::vector<std::string> warnings_;
  std::vector<ByteRange> changes_;
  std::string crc_state_;
  // With flux tracks: the file's bytes, then the bits of those tracks (the
  // disk reads its tracks here, not in file_).
  std::vector<uint8_t> track_bits_;
  int flux_tracks_ = 0;
};

// The bits of a flux track: each byte of `timings` the ticks (125 ns) to
// the next flux transition, 255 adding its ticks to the next byte's. A
// transition is a 1, after as many 0s as further whole bit cells of
// `cell` ticks its interval holds (to the nearest cell); the time after
// the last one, 0s. Empty (`bit_count` 0) for no bits, or more than any
// track holds.
std::vector<uint8_t> BitsOfFlux(std::span<const uint8_t> timings, int cell,
                                uint32_t& bit_count);

// The CRC32 the header keeps: zlib's, of every byte after the header.
uint32_t WozCrc(const std::vector<uint8_t>& file);

// A WOZ 2 file of a 280-block (5.25"), 800- or 1600-block (3.5") volume,
// `blocks` holding its blocks in order.
std::vector<uint8_t> EncodeWoz(const std::vector<uint8_t>& blocks);

}  // namespace prodos
