#include "device/range_device.h"

#include <utility>

namespace prodos {

struct ImageShare::State {
  std::shared_ptr<BlockDevice> image;
  int open_ranges = 0;
  // Other programs' writes of the image seen so far, through any range.
  uint64_t host_changes = 0;
};

namespace {

constexpr uint64_t kBlockBytes = 512;

uint64_t BlocksOfBytes(uint64_t bytes) { return (bytes + kBlockBytes - 1) / kBlockBytes; }

}  // namespace

ImageShare::ImageShare(std::shared_ptr<BlockDevice> image)
    : state_(std::make_shared<State>()) {
  state_->image = std::move(image);
}

uint32_t ImageShare::image_blocks() const { return state_->image->block_count(); }

std::shared_ptr<RangeDevice> ImageShare::Range(uint32_t first, uint32_t count,
                                               bool read_only) const {
  if (count == 0 || uint64_t{first} + count > state_->image->block_count())
    return nullptr;
  ++state_->open_ranges;
  return std::shared_ptr<RangeDevice>(new RangeDevice(state_, first, count, read_only));
}

RangeDevice::RangeDevice(std::shared_ptr<ImageShare::State> state, uint32_t first,
                         uint32_t count, bool read_only)
    : state_(std::move(state)),
      first_(first),
      count_(count),
      read_only_(read_only),
      seen_changes_(state_->host_changes) {}

RangeDevice::~RangeDevice() {
  if (open_) --state_->open_ranges;
}

bool RangeDevice::Inside(uint32_t first, uint64_t count) const {
  return open_ && uint64_t{first} + count <= count_;
}

bool RangeDevice::read_only() const { return read_only_ || state_->image->read_only(); }

bool RangeDevice::Read(uint32_t first, uint32_t count, uint8_t* data) {
  return Inside(first, count) && state_->image->Read(first_ + first, count, data);
}

bool RangeDevice::Write(uint32_t first, uint32_t count, const uint8_t* data) {
  return !read_only() && Inside(first, count) &&
         state_->image->Write(first_ + first, count, data);
}

bool RangeDevice::IsHostFile(uint64_t device, uint64_t inode) const {
  return state_->image->IsHostFile(device, inode);
}

BlockDevice::Copy RangeDevice::CopyToHost(uint32_t first, uint64_t bytes, int fd,
                                          uint64_t offset) {
  if (!Inside(first, BlocksOfBytes(bytes))) return Copy::kUnsupported;
  return state_->image->CopyToHost(first_ + first, bytes, fd, offset);
}

void RangeDevice::Commit() {
  if (open_) state_->image->Commit();
}

bool RangeDevice::uncommitted() const { return open_ && state_->image->uncommitted(); }

bool RangeDevice::ChangedOnHost() {
  if (!open_) return false;
  if (state_->image->ChangedOnHost()) {
    // Counted once for all the ranges; the image then watches for the
    // next one.
    ++state_->host_changes;
    state_->image->AcceptHostFile();
  }
  return seen_changes_ != state_->host_changes;
}

bool RangeDevice::reads_host_file() const { return state_->image->reads_host_file(); }

void RangeDevice::AcceptHostFile() { seen_changes_ = state_->host_changes; }

void RangeDevice::Close() {
  if (!open_) return;
  // A failure throws with the range still open, its changes kept.
  state_->image->Commit();
  open_ = false;
  --state_->open_ranges;
  if (state_->open_ranges == 0 && state_->image.use_count() == 1) state_->image->Close();
}

}  // namespace prodos
