// The open disk image: its host file, its bitmap and the current directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "volume/bitmap.h"
#include "volume/block_device.h"
#include "volume/directory_index.h"
#include "volume/structures.h"

namespace prodos {

// Kept in memory while a command that adds entry after entry (import)
// runs: the blocks read (every write goes through them), and an index of
// each directory written to.
struct BlockCache {
  static constexpr std::size_t kMaxBlocks = 4096;  // 2 MB
  std::unordered_map<uint16_t, BlockBuffer> blocks;
  std::unordered_map<uint16_t, DirectoryIndex> directories;
};

struct Volume {
  std::unique_ptr<BlockDevice> device;  // the image's blocks
  std::string image_path;               // as ExpandHostPath made it
  std::unique_ptr<VolumeBitmap> bitmap;
  uint16_t root_block = kRootBlock;
  DirEntry volume_header;  // taken at open, never refreshed
  uint16_t current_block = kRootBlock;
  DirEntry current_header;            // refreshed by every walk
  std::unique_ptr<BlockCache> cache;  // only while a CachedBlocks lives
  // The image cannot be written: its file has no write permission or lies
  // on a read-only file system, a 2MG's locked flag, or opened with -r.
  bool image_read_only = false;
  // The scan at open found damage other than leaked blocks.
  bool damaged = false;

  bool is_open() const { return device != nullptr; }
  // Writing commands run only then.
  bool writable() const { return is_open() && !image_read_only && !damaged; }
  // total_blocks of the volume header, the bound for every chain we follow.
  uint16_t total_blocks() const { return volume_header.total_blocks(); }
  // Whether `path` names the open image's host file.
  bool IsImage(const std::string& path) const {
    return device != nullptr && device->SameFileAs(path);
  }
  // The same by the device and inode a look at a host file found.
  bool IsImageFile(uint64_t host_device, uint64_t inode) const {
    return device != nullptr && device->IsHostFile(host_device, inode);
  }
};

enum class OpenResult { kOpened, kInUse, kUnsupported };

// Opens the image, for reading and writing unless `read_only` is asked for
// or the image cannot be written, locks it (shared when read-only), recognises its
// container, reads the volume header, loads the bitmap and scans the volume
// (a damaged volume is open read-only). A host failure ends the program; an image
// another program holds, or one in a form we cannot read, is left closed.
OpenResult OpenVolume(Volume& volume, const std::string& name, bool read_only = false);
// The same over a device of blocks that is already at hand (tests).
void AttachVolume(Volume& volume, std::unique_ptr<BlockDevice> device,
                  const std::string& name);
// Writes the bitmap back if it changed, then closes the image.
void CloseVolume(Volume& volume);
void EnterDirectory(Volume& volume, uint16_t block);

// One read or write of a whole block; a block the device cannot transfer
// is a fatal volume error 1.
void ReadBlock(const Volume& volume, uint16_t block, BlockBuffer& buffer);
// A block just written that the command will read again (a directory's
// new block): kept in memory when the command keeps blocks.
void KeepBlock(const Volume& volume, uint16_t block, const BlockBuffer& buffer);
// The same where a block the image does not hold is no stop: false.
bool TryReadBlock(const Volume& volume, uint16_t block, BlockBuffer& buffer);
void WriteBlock(const Volume& volume, uint16_t block, const BlockBuffer& buffer);

// Bytes between a host file and the blocks from `first` on, inside the
// kernel where the device can (BlockDevice::CopyFromHost); blocks kept in
// memory for the command are dropped first.
BlockDevice::Copy CopyIntoBlocks(const Volume& volume, int fd, uint64_t offset,
                                 uint16_t first, uint64_t bytes);
BlockDevice::Copy CopyOutOfBlocks(const Volume& volume, uint16_t first, uint64_t bytes,
                                  int fd, uint64_t offset);

// `count` consecutive blocks from `first` in one transfer, to or from
// `count` * 512 bytes at `data`; a failed transfer is fatal error 1.
void ReadBlocks(const Volume& volume, uint16_t first, uint32_t count, uint8_t* data);
void WriteBlocks(const Volume& volume, uint16_t first, uint32_t count,
                 const uint8_t* data);

// Keeps single blocks read in memory for as long as it lives.
class CachedBlocks {
 public:
  explicit CachedBlocks(Volume& volume) : volume_(volume) {
    volume_.cache = std::make_unique<BlockCache>();
  }
  ~CachedBlocks() { volume_.cache.reset(); }
  CachedBlocks(const CachedBlocks&) = delete;
  CachedBlocks& operator=(const CachedBlocks&) = delete;

 private:
  Volume& volume_;
};

// Ends the program with exit status 1 and the line of the code.
[[noreturn]] void FatalVolumeError(int16_t code);
std::string FatalVolumeErrorLine(int16_t code);

}  // namespace prodos
