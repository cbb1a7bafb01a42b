// The open disk image: its host file, its bitmap and the current directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "host/host_file.h"
#include "volume/bitmap.h"
#include "volume/image_format.h"
#include "volume/structures.h"

namespace prodos {

// Blocks kept in memory while a command that walks the same directory over
// and over (import) runs; every write goes through it.
struct BlockCache {
  static constexpr std::size_t kMaxBlocks = 4096;  // 2 MB
  std::unordered_map<uint16_t, BlockBuffer> blocks;
};

struct Volume {
  HostFile host_file;
  std::string image_path;  // as ExpandHostPath made it
  ImageLayout layout;      // where the blocks lie in the file
  std::unique_ptr<VolumeBitmap> bitmap;
  uint16_t root_block = kRootBlock;
  DirEntry volume_header;  // taken at open, never refreshed
  uint16_t current_block = kRootBlock;
  DirEntry current_header;            // refreshed by every walk
  std::unique_ptr<BlockCache> cache;  // only while a CachedBlocks lives

  // total_blocks of the volume header, the bound for every chain we follow.
  uint16_t total_blocks() const { return volume_header.total_blocks(); }
};

enum class OpenResult { kOpened, kInUse, kUnsupported };

// Opens the image for reading and writing, takes an exclusive lock on it,
// recognises its container, reads the volume header and loads the bitmap.
// A host failure ends the program, and so does a locked 2MG image (as a
// read-only file would); an image another program holds, or one in a form
// we cannot read, is left closed.
OpenResult OpenVolume(Volume& volume, const std::string& name);
// Writes the bitmap back if it changed, then closes the image.
void CloseVolume(Volume& volume);
void EnterDirectory(Volume& volume, uint16_t block);

// One positioned read or write of a whole block; a short transfer is a
// fatal volume error 1.
void ReadBlock(const Volume& volume, uint16_t block, BlockBuffer& buffer);
void WriteBlock(const Volume& volume, uint16_t block, const BlockBuffer& buffer);

// `count` consecutive blocks from `first` in one positioned transfer, to or
// from `count` * 512 bytes at `data`; a short transfer is fatal error 1.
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
