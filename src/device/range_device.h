// A block range of another device as a device of its own: the partitions
// of a card, a hard disk or a CD-ROM, each opened as a volume beside the
// others. Blocks 0 to count - 1 of the range are blocks first to
// first + count - 1 of the image; nothing outside them can be reached
// through the range, whatever is asked of it (the image itself is not
// reachable from it, and every call is bounded by the range).
//
// An owner of several partitions' volumes (the session) keeps the image's
// own device beside them and commits and closes that, once for all, as it
// does any image several volumes share; the volumes reach the image only
// through their ranges.
#pragma once

#include <cstdint>
#include <memory>

#include "device/block_device.h"

namespace prodos {

class RangeDevice;

// The image under several ranges, and what they keep in common: how many
// are open, and the other programs' writes of the image each of them has
// yet to see. Copies are handles to the same image.
class ImageShare {
 public:
  explicit ImageShare(std::shared_ptr<BlockDevice> image);

  // Blocks `first` to `first + count - 1` of the image as a device, read-only
  // when `read_only` (or the image is); nullptr when they are not all
  // inside the image, or `count` is 0.
  std::shared_ptr<RangeDevice> Range(uint32_t first, uint32_t count,
                                     bool read_only) const;

  uint32_t image_blocks() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Every transfer is refused (false, kUnsupported) unless it lies wholly
// inside the range. Commit() commits the image: an image with nothing new
// to write does nothing then, so several ranges of one image commit it
// once. Close() commits it too, and closes the image when this was the last
// range open on it and nothing else holds the image; an owner that holds
// the image itself (the session) closes it itself.
class RangeDevice : public BlockDevice {
 public:
  // Never writes: a range dropped without Close() is a program stopped.
  ~RangeDevice() override;

  uint32_t block_count() const override { return count_; }
  bool read_only() const override;
  bool Read(uint32_t first, uint32_t count, uint8_t* data) override;
  bool Write(uint32_t first, uint32_t count, const uint8_t* data) override;
  bool IsHostFile(uint64_t device, uint64_t inode) const override;
  Copy CopyToHost(uint32_t first, uint64_t bytes, int fd, uint64_t offset) override;
  void Commit() override;
  bool uncommitted() const override;
  // Another program's write of the image is told to every range, each
  // once, until it accepts the file as it stands (after it compared the
  // blocks it holds copies of): one range's acceptance is not another's.
  bool ChangedOnHost() override;
  bool reads_host_file() const override;
  void AcceptHostFile() override;
  void Close() override;

  // Where the range lies in the image, for what the open line says.
  uint32_t first_block() const { return first_; }

 private:
  friend class ImageShare;
  RangeDevice(std::shared_ptr<ImageShare::State> state, uint32_t first, uint32_t count,
              bool read_only);
  // Whether `count` blocks from `first` lie inside the range (and the
  // range is open).
  bool Inside(uint32_t first, uint64_t count) const;
  std::shared_ptr<ImageShare::State> state_;
  uint32_t first_;
  uint32_t count_;
  bool read_only_;
  bool open_ = true;
  uint64_t seen_changes_ = 0;  // the image's host changes this range accepted
};

}  // namespace prodos
