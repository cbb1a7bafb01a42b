#include "volume/volume.h"

#include "host/host_path.h"
#include "host/stop.h"

namespace prodos {

std::string FatalVolumeErrorLine(int16_t code) {
  switch (code) {
    case 1:
      return "ERROR: IO error";
    case 2:
      return "ERROR: invalid file";
    case 3:
      return "ERROR: no free block";
    case 4:
      return "ERROR: bad block mark";
    default:
      return "Error #" + std::to_string(code);
  }
}

void FatalVolumeError(int16_t code) { throw ProgramStop{FatalVolumeErrorLine(code), 1}; }

void ReadBlocks(const Volume& volume, uint16_t first, uint32_t count, uint8_t* data) {
  uint64_t offset = static_cast<uint64_t>(first) * kBlockSize;
  std::size_t size = static_cast<std::size_t>(count) * kBlockSize;
  if (volume.host_file.ReadAt(offset, data, size, IoSite::kImageRead) < size) {
    FatalVolumeError(1);
  }
}

void WriteBlocks(const Volume& volume, uint16_t first, uint32_t count, const uint8_t* data) {
  uint64_t offset = static_cast<uint64_t>(first) * kBlockSize;
  std::size_t size = static_cast<std::size_t>(count) * kBlockSize;
  if (volume.host_file.WriteAt(offset, data, size, IoSite::kImageWrite) < size) {
    FatalVolumeError(1);
  }
}

void ReadBlock(const Volume& volume, uint16_t block, BlockBuffer& buffer) {
  ReadBlocks(volume, block, 1, buffer.data());
}

void WriteBlock(const Volume& volume, uint16_t block, const BlockBuffer& buffer) {
  WriteBlocks(volume, block, 1, buffer.data());
}

OpenResult OpenVolume(Volume& volume, const std::string& name) {
  volume.image_path = ExpandHostPath(name);
  volume.root_block = kRootBlock;
  HostFile file = HostFile::Open(volume.image_path, HostFile::Mode::kReadWrite,
                                 IoSite::kImageOpen);
  // Two programs that each keep the bitmap in memory would lose each
  // other's allocations.
  if (!file.TryLock()) return OpenResult::kInUse;
  volume.host_file = std::move(file);
  BlockBuffer block;
  ReadBlock(volume, volume.root_block, block);
  volume.volume_header = DirEntry::At(block, kFirstSlot);
  LoadBitmap(volume);
  return OpenResult::kOpened;
}

void CloseVolume(Volume& volume) {
  FlushBitmap(volume);
  volume.bitmap.reset();
  volume.host_file.Close(IoSite::kImageClose);
}

void EnterDirectory(Volume& volume, uint16_t block) {
  volume.current_block = block;
  BlockBuffer buffer;
  ReadBlock(volume, block, buffer);
  volume.current_header = DirEntry::At(buffer, kFirstSlot);
}

}  // namespace prodos
