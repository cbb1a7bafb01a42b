// Where a volume's blocks live. The Volume reads and writes whole blocks
// through this small interface: the image file with its layout is one
// device, a vector in memory another (for tests), and a fault-injecting
// wrapper a third (it fails, or stops everything, at the k-th block write).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_file.h"
#include "volume/image_format.h"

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
  // Whether `path` names the host file behind the device.
  virtual bool SameFileAs(const std::string& path) const {
    (void)path;
    return false;
  }
  // Ends the device's use; host failures end the program.
  virtual void Close() {}
};

// An image file: raw blocks, DOS-order sectors or a 2MG container. Only the
// data area is touched, and the file is never made longer.
class ImageDevice : public BlockDevice {
 public:
  ImageDevice(HostFile file, const ImageLayout& layout, bool read_only);

  uint32_t block_count() const override { return block_count_; }
  bool read_only() const override { return read_only_; }
  bool Read(uint32_t first, uint32_t count, uint8_t* data) override;
  bool Write(uint32_t first, uint32_t count, const uint8_t* data) override;
  bool SameFileAs(const std::string& path) const override;
  void Close() override;

 private:
  HostFile file_;
  ImageLayout layout_;
  bool read_only_;
  uint32_t block_count_;
};

// Blocks in memory; `bytes` is the image, block 0 first.
class MemoryDevice : public BlockDevice {
 public:
  explicit MemoryDevice(std::vector<uint8_t> bytes, bool read_only = false)
      : bytes_(std::move(bytes)), read_only_(read_only) {}

  uint32_t block_count() const override {
    return static_cast<uint32_t>(std::min<std::size_t>(bytes_.size() / 512, 65536));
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

// Passes everything to `inner` until the k-th block write (counting each
// block of a multi-block write), then either fails that write (a short
// write, as a full disk gives) or stops: the blocks before the k-th reach
// `inner`, nothing after does, and the write throws DeviceStopped, as if
// the process had been killed there.
class FaultDevice : public BlockDevice {
 public:
  enum class Fault { kFail, kStop };
  struct DeviceStopped {};

  FaultDevice(BlockDevice& inner, uint64_t at_write, Fault fault)
      : inner_(inner), at_write_(at_write), fault_(fault) {}

  uint32_t block_count() const override { return inner_.block_count(); }
  bool read_only() const override { return inner_.read_only(); }
  bool Read(uint32_t first, uint32_t count, uint8_t* data) override {
    return !stopped_ && inner_.Read(first, count, data);
  }
  bool Write(uint32_t first, uint32_t count, const uint8_t* data) override;

  uint64_t block_writes() const { return writes_; }
  bool hit() const { return hit_; }

 private:
  BlockDevice& inner_;
  uint64_t at_write_;
  Fault fault_;
  uint64_t writes_ = 0;
  bool hit_ = false;
  bool stopped_ = false;
};

}  // namespace prodos
