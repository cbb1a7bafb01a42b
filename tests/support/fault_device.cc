#include "support/fault_device.h"

#include <cstring>

#include "formats/sector_layout.h"

namespace prodos {

bool FaultDevice::Write(uint32_t first, uint32_t count, const uint8_t* data) {
  if (stopped_) throw DeviceStopped{};
  if (writes_ + count < at_write_) {
    writes_ += count;
    return inner_.Write(first, count, data);
  }
  // The k-th block write lies in this call: the blocks before it go out.
  const uint32_t before = static_cast<uint32_t>(at_write_ - 1 - writes_);
  hit_ = true;
  if (before > 0 && !inner_.Write(first, before, data)) return false;
  writes_ += before;
  if (fault_ == Fault::kFail) return false;
  stopped_ = true;
  if (fault_ == Fault::kTear) {
    const uint32_t block = first + before;
    const BlockPieces pieces = PiecesOfBlock(ImageLayout{SectorOrder::kDos}, block);
    uint8_t torn[kImageBlockSize];
    if (inner_.Read(block, 1, torn)) {
      const uint8_t* bytes = data + std::size_t{before} * kImageBlockSize;
      std::memcpy(torn + pieces.at[0], bytes + pieces.at[0], pieces.size[0]);
      inner_.Write(block, 1, torn);
    }
  }
  throw DeviceStopped{};
}

}  // namespace prodos
