#include "device/block_device.h"

#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>


namespace prodos {

namespace {

constexpr std::size_t kHugePage = 2 << 20;
// Below this the faults cost little, and the heap hands the same room to
// the next file.
constexpr std::size_t kMappedFrom = 512 << 10;
// Writes this large are sent on to the disk at once.
constexpr std::size_t kWriteBackBytes = 256 << 10;

}  // namespace

TransferBuffer::TransferBuffer(std::size_t bytes) {
  if (bytes < kMappedFrom) {
    small_ = std::make_unique_for_overwrite<uint8_t[]>(std::max<std::size_t>(bytes, 1));
    data_ = small_.get();
    return;
  }
  // Whole huge pages on a huge page boundary: map one more, keep the
  // aligned part.
  const std::size_t wanted = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* place = mmap(nullptr, wanted + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (place == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(place);
  const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(place, aligned - start);
  const uintptr_t end = start + wanted + kHugePage;
  if (end > aligned + wanted)
    munmap(reinterpret_cast<void*>(aligned + wanted), end - aligned - wanted);
  data_ = reinterpret_cast<uint8_t*>(aligned);
  mapped_ = wanted;
#ifdef MADV_HUGEPAGE
  madvise(data_, mapped_, MADV_HUGEPAGE);  // a hint: small pages if refused
#endif
}

TransferBuffer::~TransferBuffer() {
  if (mapped_ > 0) munmap(data_, mapped_);
}

ImageDevice::ImageDevice(std::unique_ptr<HostStream> file, const ImageLayout& layout,
                         bool read_only)
    : file_(std::move(file)), layout_(layout), read_only_(read_only) {
  uint64_t bytes = layout_.data_length;
  if (bytes == 0) {  // a raw image: its blocks reach to the end of the file
    const uint64_t size = file_->Size();
    bytes = size > layout_.data_offset ? size - layout_.data_offset : 0;
  }
  // A ProDOS volume has at most 65,535 blocks, but partitioned media hold
  // many volumes: the device reaches to the end of the file. DOS order maps
  // the blocks of a small disk only.
  const uint64_t most = layout_.order == SectorOrder::kProdos ? UINT32_MAX : 65536;
  block_count_ = static_cast<uint32_t>(std::min<uint64_t>(bytes / kImageBlockSize, most));
  device_ = file_->device();
  inode_ = file_->inode();
}

namespace {

// Calls `transfer(offset, at, size)` for every piece of the blocks, in
// the order PiecesOfBlock gives; false as soon as one fails.
template <typename Transfer>
bool ForEachPiece(const ImageLayout& layout, uint32_t first, uint32_t count,
                  Transfer&& transfer) {
  if (layout.order == SectorOrder::kProdos) {
    // Consecutive blocks are consecutive bytes: one transfer.
    return transfer(layout.data_offset + uint64_t{first} * kImageBlockSize, 0,
                    static_cast<std::size_t>(count) * kImageBlockSize);
  }
  for (uint32_t i = 0; i < count; ++i) {
    BlockPieces pieces = PiecesOfBlock(layout, first + i);
    for (int p = 0; p < pieces.count; ++p) {
      if (!transfer(pieces.offset[p], i * kImageBlockSize + pieces.at[p], pieces.size[p]))
        return false;
    }
  }
  return true;
}

}  // namespace

bool ImageDevice::Read(uint32_t first, uint32_t count, uint8_t* data) {
  if (uint64_t{first} + count > block_count_) return false;
  return ForEachPiece(
      layout_, first, count, [&](uint64_t offset, std::size_t at, std::size_t size) {
        try {
          return file_->ReadAt(offset, data + at, size) == size;
        } catch (const HostError&) {
          return false;  // a block the host can't give is an unreadable block
        }
      });
}

bool ImageDevice::Write(uint32_t first, uint32_t count, const uint8_t* data) {
  if (read_only_ || uint64_t{first} + count > block_count_) return false;
  written_ = true;
  return ForEachPiece(layout_, first, count,
                      [&](uint64_t offset, std::size_t at, std::size_t size) {
                        try {
                          file_->WriteAt(offset, data + at, size);
                          // A large write goes to the disk while the
                          // command goes on: the sync at its end waits less.
                          if (size >= kWriteBackBytes)
                            file_->StartWriteBack(offset, size);
                          return true;
                        } catch (const HostError&) {
                          return false;
                        }
                      });
}

bool ImageDevice::IsHostFile(uint64_t device, uint64_t inode) const {
  return device == device_ && inode == inode_;
}

BlockDevice::Copy ImageDevice::KernelCopy(int from, uint64_t from_offset, int to,
                                          uint64_t to_offset, uint64_t bytes) {
  if (!kernel_copy_ || from < 0 || to < 0) return Copy::kUnsupported;
  auto in = static_cast<loff_t>(from_offset);
  auto out = static_cast<loff_t>(to_offset);
  uint64_t done = 0;
  while (done < bytes) {
    const ssize_t n = copy_file_range(from, &in, to, &out, bytes - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                        errno == EOPNOTSUPP || errno == EBADF || errno == EPERM)) {
        kernel_copy_ = false;  // across file systems, or not at all: by hand from now on
      }
      // A failing host, a full disk: the caller moves the bytes by hand,
      // and its reads and writes say what is wrong.
      return Copy::kUnsupported;
    }
    if (n == 0) return Copy::kShort;
    done += static_cast<uint64_t>(n);
  }
  return Copy::kDone;
}

BlockDevice::Copy ImageDevice::CopyToHost(uint32_t first, uint64_t bytes, int fd,
                                          uint64_t offset) {
  if (layout_.order != SectorOrder::kProdos) return Copy::kUnsupported;
  if (uint64_t{first} * kImageBlockSize + bytes > uint64_t{block_count_} * kImageBlockSize)
    return Copy::kUnsupported;
  // Into a new host file, only where both sides sit alike in their pages:
  // then the kernel moves whole pages (or shares extents). A run that
  // starts inside a page of the image (a tree's runs between its index
  // blocks) went faster read and written through a buffer: 9.8 ms against
  // 11.7 for 16 MB here. Into the image the kernel copy was the faster
  // either way.
  const uint64_t from = layout_.data_offset + uint64_t{first} * kImageBlockSize;
  static const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  if (from % page != offset % page) return Copy::kUnsupported;
  return KernelCopy(file_->native_handle(), from, fd, offset, bytes);
}

void ImageDevice::Commit() {
  if (!written_) return;
  // The writes were this program's own: the file as it is now is the one
  // read from here on, synced or not.
  watch_.Record();
  file_->Sync();
  written_ = false;
  watch_.RemoveStale();
}

void ImageDevice::Close() {
  Commit();
  file_->Close();
}

bool MemoryDevice::Read(uint32_t first, uint32_t count, uint8_t* data) {
  if (++reads_ > read_limit_) throw std::runtime_error("too many block reads");
  if (uint64_t{first} + count > block_count()) return false;
  std::memcpy(data, bytes_.data() + uint64_t{first} * kImageBlockSize,
              std::size_t{count} * kImageBlockSize);
  return true;
}

bool MemoryDevice::Write(uint32_t first, uint32_t count, const uint8_t* data) {
  if (read_only_ || uint64_t{first} + count > block_count()) return false;
  std::memcpy(bytes_.data() + uint64_t{first} * kImageBlockSize, data,
              std::size_t{count} * kImageBlockSize);
  block_writes_ += count;
  return true;
}

}  // namespace prodos
