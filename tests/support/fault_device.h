// A device that fails, or stops everything, at the k-th block write: how
// the tests stop a command at every write it makes.
#pragma once

#include <cstdint>

#include "device/block_device.h"

namespace prodos {

// Passes everything to `inner` until the k-th block write (counting each
// block of a multi-block write), then either fails that write (a short
// write, as a full disk gives) or stops: the blocks before the k-th reach
// `inner`, nothing after does, and the write throws DeviceStopped, as if
// the process had been killed there.
class FaultDevice : public BlockDevice {
 public:
  // kFail: the k-th block write fails and later ones go on; kStop: the
  // writes before it land and everything stops; kTear: as kStop, and of the
  // k-th block the piece a DOS-order image writes first lands too.
  enum class Fault { kFail, kStop, kTear };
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
