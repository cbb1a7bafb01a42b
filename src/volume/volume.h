// An open ProDOS volume, read-only to all but its writer: the image's
// blocks, its bitmap held in memory, and what the scan at open found.
// Anyone may read through it; its one writer (write/file_system.h) alone
// writes a block, marks one in the bitmap or changes what the volume knows
// of its damage. Which directory is current, and which volumes are open, is
// the session's business, not the disk's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "device/block_device.h"
#include "host/host_system.h"
#include "volume/bitmap.h"
#include "volume/directory_index.h"
#include "volume/foreign_disk.h"
#include "volume/kept_blocks.h"
#include "volume/structures.h"
#include "volume/volume_scan.h"

namespace prodos {

// A block that could not be read or written, or a bitmap that could not
// give what was asked of it. Thrown from inside a command; the command
// says what it was doing, and the session goes on. Nothing written before
// is lost: every change is written in an order that leaves the volume
// sound at each step.
struct VolumeError {
  enum class Kind {
    kPastEnd,      // the block lies past the end of the image
    kOutside,      // a pointer to a block past total_blocks
    kUnreadable,   // the image holds it, but it can't be read (or decoded)
    kUnwritable,   // the write failed (a full host disk, a device error)
    kNoFreeBlock,  // allocation found nothing (the pre-checks should have)
    kBadMark,      // a block marked as it already was
  };
  Kind kind;
  uint32_t block = 0;
};

// What holds a volume's blocks, as the open line and stat tell it.
struct ImageInfo {
  std::string path;  // as ExpandHostPath made it
  // "ProDOS-order image", "2MG, DOS order", ...
  std::string container;
  // The container's own fields, for stat.
  std::vector<std::pair<std::string, std::string>> fields;
  // What the container found wrong with itself (a checksum that does not
  // match, blocks it could not decode), said when the image opens.
  std::vector<std::string> notes;
  // Problems that make the volume read-only (the first notes).
  bool container_damaged = false;
  // Why the image can't be written ("opened with -r"); empty when it can.
  std::string read_only_reason;
  // Where the volume lies when the image holds several: its partition
  // (number 0 for a volume that is the whole image).
  struct Partition {
    int number = 0;
    uint32_t first = 0;            // in the image
    uint32_t blocks = 0;           // the range the volume lies on
    bool place_read_only = false;  // the partition itself may not be written
    // "MicroDrive partition 1 of 10, blocks 256-41215"
    std::string place;
    // The map's lines that name it ("partition 2: its volume claims ...").
    std::vector<std::string> problems;
  };
  Partition partition;
};

struct Mounted;

class Volume {
 public:
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;
  ~Volume();

  const ImageInfo& image() const { return info_; }
  const std::string& image_path() const { return info_.path; }
  const std::string& container() const { return info_.container; }
  const std::vector<std::pair<std::string, std::string>>& container_fields() const {
    return info_.fields;
  }
  const std::vector<std::string>& container_notes() const { return info_.notes; }
  // Taken at open, kept up to date by a volume rename.
  const DirEntry& volume_header() const { return header_; }
  const VolumeBitmap& bitmap() const { return *bitmap_; }
  // The image cannot be written: its file has no write permission or lies
  // on a read-only file system, a 2MG's locked flag, or opened with -r.
  bool image_read_only() const { return image_read_only_; }
  // The scan at open (or after a repair) found damage other than leaked
  // blocks, or the container a problem of its own.
  bool damaged() const { return damaged_; }
  // The first problem the scan at open found, when it found damage.
  const std::optional<ScanNote>& first_problem() const { return first_problem_; }
  // Whether a writer was made for it (write/file_system.h): there is one at
  // most in its life.
  bool has_writer() const { return has_writer_; }

  // total_blocks of the volume header, the bound for every chain we follow.
  uint16_t total_blocks() const { return header_.total_blocks(); }
  // Blocks the image holds (may be fewer or more than total_blocks).
  uint32_t image_blocks() const { return device_->block_count(); }
  // Whether the host file with that device and inode is the image.
  bool IsImageFile(uint64_t host_device, uint64_t inode) const {
    return device_->IsHostFile(host_device, inode);
  }
  // The device the volume lies on, for what must never write over it.
  const BlockDevice& device() const { return *device_; }

  // One block, or a run of them; a block the image does not hold (or can't
  // give) throws VolumeError.
  void Read(uint16_t block, BlockBuffer& buffer) const;
  void ReadRun(uint16_t first, uint32_t count, uint8_t* data) const;
  // A directory or index block: kept in memory for the session (every
  // write goes through the kept copies), so that walking a directory
  // again costs no reads.
  void ReadKept(uint16_t block, BlockBuffer& buffer) const;
  // The same where a block the image does not hold, or can't give, is no
  // error: false.
  bool TryReadKept(uint16_t block, BlockBuffer& buffer) const;
  // Bytes of the blocks from `first` on into a host file, inside the
  // kernel where the device can.
  BlockDevice::Copy CopyOut(uint16_t first, uint64_t bytes, int fd, uint64_t offset) const;

  // The index of a directory (names, free slots), built by one walk on first
  // use and kept up to date by every write; nullptr for a chain that is
  // damaged, or on a damaged volume, where lookups walk as ProDOS does.
  const DirectoryIndex* IndexOf(uint16_t directory) const;

 private:
  friend Mounted MountVolume(std::shared_ptr<BlockDevice>, ImageInfo);
  // The writer alone changes what is on the volume, and what the volume
  // knows of it.
  friend class FileSystem;
  friend class BlockWriter;
  // The tests' one way to set the damage state by hand (tests/test_support.h).
  friend struct VolumeTestPeer;

  Volume(std::shared_ptr<BlockDevice> device, ImageInfo info);
  void Keep(uint16_t block, const uint8_t* data) const;
  const DirectoryIndex* BuildIndex(uint16_t directory) const;
  // Reads the header, the bitmap and the scan; false when block 2 holds no
  // volume directory header (or, with a prev link other than 0, one whose
  // entry length and entries per block are not ProDOS's).
  bool Load();

  std::shared_ptr<BlockDevice> device_;
  ImageInfo info_;
  DirEntry header_;
  std::unique_ptr<VolumeBitmap> bitmap_;
  bool image_read_only_ = false;
  bool damaged_ = false;
  std::optional<ScanNote> first_problem_;
  bool has_writer_ = false;
  mutable KeptBlocks kept_;
  mutable std::unordered_map<uint16_t, DirectoryIndex> indexes_;
};

// Free functions over a volume, as most code reads it.
inline void ReadBlock(const Volume& volume, uint16_t block, BlockBuffer& buffer) {
  volume.Read(block, buffer);
}
inline void ReadBlocks(const Volume& volume, uint16_t first, uint32_t count,
                       uint8_t* data) {
  volume.ReadRun(first, count, data);
}
// A block the volume does not hold (past total_blocks or the image) is no
// error: false.
bool TryReadBlock(const Volume& volume, uint16_t block, BlockBuffer& buffer);
inline bool IsBlockFree(const Volume& volume, uint16_t block) {
  return volume.bitmap().IsFree(block);
}

// A volume read from a device: what its block 2 holds when that is no
// volume directory header.
struct Mounted {
  std::unique_ptr<Volume> volume;
  ForeignDisk foreign = ForeignDisk::kNone;
};
// Reads the volume header, loads the bitmap and scans the volume (a damaged
// one, or one whose container found problems, is read-only for every
// writer). A device whose block 2 holds no volume directory header is let
// go, and what it holds instead told.
Mounted MountVolume(std::shared_ptr<BlockDevice> device, ImageInfo info);

enum class OpenResult { kOpened, kInUse, kUnsupported, kNotProdos };
struct OpenOutcome {
  OpenResult result = OpenResult::kOpened;
  ForeignDisk foreign = ForeignDisk::kNone;
  std::string what;  // what the container says it is, or why it can't be read
  std::unique_ptr<Volume> volume;            // when kOpened
  std::shared_ptr<BlockDevice> device;       // the image's, when kOpened
};

// The image opened and its container recognised, its blocks not yet read
// as a volume: the device and what the open line says of it, or why it
// did not open.
struct OpenedDevice {
  OpenResult result = OpenResult::kOpened;
  ForeignDisk foreign = ForeignDisk::kNone;
  // Why it did not open; kOpened: what tracks that hold no ProDOS disk
  // hold ("DOS 3.2 disk (13 sectors)"), or empty.
  std::string what;
  std::shared_ptr<BlockDevice> device;  // when kOpened
  ImageInfo info;
};
// `path` as ExpandHostPath made it; locked and opened as OpenVolume says.
OpenedDevice OpenImageDevice(HostSystem& host, const std::string& path, bool read_only);

// Opens the image, for reading and writing unless `read_only` is asked for
// or the image cannot be written, locks it (shared when read-only), recognises its
// container and mounts the volume on it. A host failure throws HostError; an
// image another program holds, or one in a form we cannot read, is left closed.
OpenOutcome OpenVolume(HostSystem& host, const std::string& path, bool read_only = false);

}  // namespace prodos
