#include "volume/volume.h"

#include <algorithm>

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

namespace {

// Whether `size` bytes at `offset` lie inside the image's data area; bytes
// around it (a 2MG header, comment or creator data) are never touched.
bool InDataArea(const ImageLayout& layout, uint64_t offset, uint64_t size) {
  return layout.data_length == 0 ||
         offset + size <= layout.data_offset + layout.data_length;
}

template <typename Transfer>
void ForEachPiece(const Volume& volume, uint16_t first, uint32_t count,
                  Transfer&& transfer) {
  const ImageLayout& layout = volume.layout;
  if (layout.order == SectorOrder::kProdos) {
    // Consecutive blocks are consecutive bytes: one transfer.
    uint64_t offset = layout.data_offset + uint64_t{first} * kBlockSize;
    std::size_t size = static_cast<std::size_t>(count) * kBlockSize;
    if (!InDataArea(layout, offset, size) || !transfer(offset, 0, size))
      FatalVolumeError(1);
    return;
  }
  std::size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    BlockPieces pieces = PiecesOfBlock(layout, static_cast<uint16_t>(first + i));
    for (int p = 0; p < pieces.count; ++p) {
      if (!InDataArea(layout, pieces.offset[p], pieces.size[p]) ||
          !transfer(pieces.offset[p], at, pieces.size[p])) {
        FatalVolumeError(1);
      }
      at += pieces.size[p];
    }
  }
}

}  // namespace

void ReadBlocks(const Volume& volume, uint16_t first, uint32_t count, uint8_t* data) {
  BlockCache* cache = volume.cache.get();
  if (cache != nullptr && count == 1) {
    auto found = cache->blocks.find(first);
    if (found != cache->blocks.end()) {
      std::copy(found->second.begin(), found->second.end(), data);
      return;
    }
  }
  ForEachPiece(
      volume, first, count, [&](uint64_t offset, std::size_t at, std::size_t size) {
        return volume.host_file.ReadAt(offset, data + at, size, IoSite::kImageRead) ==
               size;
      });
  if (cache != nullptr && count == 1 && cache->blocks.size() < BlockCache::kMaxBlocks) {
    std::copy_n(data, kBlockSize, cache->blocks[first].begin());
  }
}

void WriteBlocks(const Volume& volume, uint16_t first, uint32_t count,
                 const uint8_t* data) {
  if (BlockCache* cache = volume.cache.get()) {
    // Keep cached copies true; look from whichever side is smaller.
    auto refresh = [&](uint16_t block, BlockBuffer& copy) {
      std::copy_n(data + static_cast<std::size_t>(block - first) * kBlockSize, kBlockSize,
                  copy.begin());
    };
    if (cache->blocks.size() < count) {
      for (auto& [block, copy] : cache->blocks) {
        if (block >= first && static_cast<uint32_t>(block - first) < count)
          refresh(block, copy);
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        auto found = cache->blocks.find(static_cast<uint16_t>(first + i));
        if (found != cache->blocks.end()) refresh(found->first, found->second);
      }
    }
  }
  ForEachPiece(
      volume, first, count, [&](uint64_t offset, std::size_t at, std::size_t size) {
        return volume.host_file.WriteAt(offset, data + at, size, IoSite::kImageWrite) ==
               size;
      });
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
  HostFile file =
      HostFile::Open(volume.image_path, HostFile::Mode::kReadWrite, IoSite::kImageOpen);
  // Two programs that each keep the bitmap in memory would lose each
  // other's allocations.
  if (!file.TryLock()) return OpenResult::kInUse;
  ImageLayout layout;
  if (DetectImageLayout(file, volume.image_path, layout) != LayoutResult::kOk) {
    return OpenResult::kUnsupported;
  }
  if (layout.locked) HostIoStop(kDosAccessDenied, IoSite::kImageOpen);
  if (layout.order == SectorOrder::kDos && layout.data_length == 0) {
    layout.data_length = kDiskIISize;  // a Disk II image never grows
  }
  volume.layout = layout;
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
