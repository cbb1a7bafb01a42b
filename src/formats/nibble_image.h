// Nibble images: 35 tracks of the disk bytes a controller read, sync bits
// lost, 6656 bytes a track (.nib) or 6384 (.nb2), alone or as the data of a
// 2MG file of format 2. Read and written in place like WOZ track bits, with
// 8-bit cells.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/disk_container.h"
#include "formats/gcr_disk.h"

namespace prodos {

inline constexpr uint32_t kNibTrackSize = 6656;
inline constexpr uint32_t kNb2TrackSize = 6384;
inline constexpr int kNibTracks = 35;

class NibbleImage : public DiskContainer {
 public:
  // The nibble data of a .nib/.nb2 file (`data_offset` 0) or of a 2MG
  // file; nullptr when its length is neither size.
  static std::unique_ptr<NibbleImage> Open(std::vector<uint8_t> file,
                                           uint64_t data_offset, uint64_t data_length,
                                           bool in_2mg, bool locked);

  uint32_t block_count() const override { return disk_.block_count(); }
  bool ReadBlock(uint32_t block, uint8_t* out) override;
  bool WriteBlock(uint32_t block, const uint8_t* in) override;
  bool writes_in_place() const override { return true; }
  std::vector<ByteRange> TakeChanges() override;
  void Finish() override {}
  const std::vector<uint8_t>& bytes() const override { return file_; }
  bool write_protected() const override { return locked_; }
  std::string WriteProtectReason() const override { return "locked in its 2MG header"; }
  std::string Describe() const override;
  std::vector<std::pair<std::string, std::string>> Fields() const override;
  std::vector<uint32_t> UnreadableBlocks() const override {
    return disk_.UnreadableBlocks();
  }

  const GcrDisk& disk() const { return disk_; }

 private:
  NibbleImage(std::vector<uint8_t> file, uint32_t track_size, bool in_2mg, bool locked,
              GcrDisk disk);
  std::vector<uint8_t> file_;
  uint32_t track_size_;
  bool in_2mg_;
  bool locked_;
  GcrDisk disk_;
  std::vector<ByteRange> changes_;
};

// Whether a file of `size` bytes starting with `head` looks like a bare
// nibble image: its size, and disk bytes (high bit set) at its start.
bool LooksLikeNibbles(const uint8_t* head, std::size_t head_size, uint64_t size);

// A .nib file (6656-byte tracks) of a 280-block volume.
std::vector<uint8_t> EncodeNib(const std::vector<uint8_t>& blocks);

}  // namespace prodos
