// Where a volume's blocks live. The Volume reads and writes whole blocks
// through this small interface: the image file with its layout is one
// device, a container held in memory another, a vector in memory a third
// (for tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_system.h"
#include "device/image_file.h"
#include "device/image_format.h"

namespace prodos {

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;

  // Blocks the device holds: nothing is read or written at or past this.
  virtual uint32_t block_count() const = 0;
  virtual bool read_only() const = 0;
  // `count` consecutive blocks from `first`, to or from count * 512 bytes
  // at `data`. False when any of them cannot be transferred whole (a block
  // past the end, a full host disk, a read-only device).
  virtual bool Read(uint32_t first, uint32_t count, uint8_t* data) = 0;
  virtual bool Write(uint32_t first, uint32_t count, const uint8_t* data) = 0;
  // Whether the host file with that device and inode is the one behind it.
  virtual bool IsHostFile(uint64_t device, uint64_t inode) const {
    (void)device;
    (void)inode;
    return false;
  }

  // Moves `bytes` from the blocks from `first` on into a host file (from
  // byte `offset`), inside the kernel where the device can. Anything but
  // kDone leaves the move to the caller, by reads and writes of its own
  // (which tell what went wrong, if anything did): kUnsupported when the
  // device cannot, kShort when the side read from ended first. (Into the
  // image, a buffer of gathered runs was the faster.)
  enum class Copy { kDone, kShort, kUnsupported };
  virtual Copy CopyToHost(uint32_t first, uint64_t bytes, int fd, uint64_t offset) {
    (void)first, (void)bytes, (void)fd, (void)offset;
    return Copy::kUnsupported;
  }
  // The end of a command: what was written since the last commit reaches
  // the host whole (a container held in memory goes into a new file that
  // takes the image's name once it is complete and synced; a file written
  // in place is synced). A host failure throws HostError, and the changes
  // stay, to be committed again.
  virtual void Commit() {}
  // Changes written that no commit has taken to the host yet.
  virtual bool uncommitted() const { return false; }
  // Whether another program wrote the image file since this device last
  // read or wrote it.
  virtual bool ChangedOnHost() { return false; }
  // Reading a block reads the host file itself, so that blocks copied
  // earlier can be compared with what the file holds now.
  virtual bool reads_host_file() const { return false; }
  // The file as it stands now is taken as the one read: its blocks were
  // compared and found as they were.
  virtual void AcceptHostFile() {}
  // Ends the device's use after a last Commit(); a host failure throws
  // HostError.
  virtual void Close() {}
};

// Room for many blocks on their way from one device to another, not
// cleared. A large one is a huge page of its own where the host gives
// them: the first touch of 1 MB of small pages (256 faults, each page
// cleared) took 0.5 ms here, an eighth of copying 16 MB through them.
class TransferBuffer {
 public:
  explicit TransferBuffer(std::size_t bytes);
  ~TransferBuffer();
  TransferBuffer(const TransferBuffer&) = delete;
  TransferBuffer& operator=(const TransferBuffer&) = delete;
  uint8_t* data() { return data_; }

 private:
  std::unique_ptr<uint8_t[]> small_;
  uint8_t* data_ = nullptr;
  std::size_t mapped_ = 0;  // bytes mapped for a large one
};

// An image file: raw blocks, DOS-order sectors or a 2MG container. Only the
// data area is touched, and the file is never made longer.
class ImageDevice : public BlockDevice {
 public:
  ImageDevice(std::unique_ptr<HostStream> file, const ImageLayout& layout,
              bool read_only);

  uint32_t block_count() const override { return block_count_; }
  bool read_only() const override { return read_only_; }
  bool Read(uint32_t first, uint32_t count, uint8_t* data) override;
  bool Write(uint32_t first, uint32_t count, const uint8_t* data) override;
  bool IsHostFile(uint64_t device, uint64_t inode) const override;
  Copy CopyToHost(uint32_t first, uint64_t bytes, int fd, uint64_t offset) override;
  void Commit() override;
  bool uncommitted() const override { return written_; }
  bool ChangedOnHost() override { return watch_.Changed(); }
  bool reads_host_file() const override { return true; }
  void AcceptHostFile() override { watch_.Record(); }
  void Close() override;
  // The image file watched for other programs' writes.
  void Watch(ImageFileWatch watch) { watch_ = std::move(watch); }

 private:
  // copy_file_range while the kernel takes it; the first refusal turns it
  // off for the rest of the run.
  Copy KernelCopy(int from, uint64_t from_offset, int to, uint64_t to_offset,
                  uint64_t bytes);
  std::unique_ptr<HostStream> file_;
  ImageLayout layout_;
  bool read_only_;
  uint32_t block_count_;
  uint64_t device_ = 0, inode_ = 0;
  bool kernel_copy_ = true;
  bool written_ = false;  // since the last commit
  ImageFileWatch watch_;
};

// Blocks in memory; `bytes` is the image, block 0 first.
class MemoryDevice : public BlockDevice {
 public:
  explicit MemoryDevice(std::vector<uint8_t> bytes, bool read_only = false)
      : bytes_(std::move(bytes)), read_only_(read_only) {}

  uint32_t block_count() const override {
    return static_cast<uint32_t>(std::min<std::size_t>(bytes_.size() / 512, UINT32_MAX));
  }
  bool read_only() const override { return read_only_; }
  bool Read(uint32_t first, uint32_t count, uint8_t* data) override;
  bool Write(uint32_t first, uint32_t count, const uint8_t* data) override;

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint64_t reads() const { return reads_; }
  uint64_t block_writes() const { return block_writes_; }
  // After this many read calls every further read throws, so that a walk
  // that would never end fails a test at once instead of hanging it.
  void LimitReads(uint64_t reads) { read_limit_ = reads; }

 private:
  std::vector<uint8_t> bytes_;
  bool read_only_;
  uint64_t reads_ = 0;
  uint64_t block_writes_ = 0;
  uint64_t read_limit_ = UINT64_MAX;
};

}  // namespace prodos
