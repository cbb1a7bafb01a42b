// A block device over an image held in memory (WOZ, nibbles, DiskCopy,
// gzip, ShrinkIt) and the image's host file, open and locked. Writes go to
// the container in memory; at the end of each command that changed it
// (Commit()) the whole image goes into a new file beside it that takes the
// image's name only once it is complete and synced. The file is never
// written in place, so no stop can leave a sector half old, half new.
#pragma once

#include <memory>
#include <string>

#include "formats/disk_container.h"
#include "host/host_system.h"
#include "device/block_device.h"
#include "device/image_file.h"

namespace prodos {

class ContainerDevice : public BlockDevice {
 public:
  // `path` names the image, for the file written in its place.
  ContainerDevice(std::unique_ptr<DiskContainer> container, std::unique_ptr<HostStream> file,
                  HostSystem& host, std::string path, bool read_only);
  // Never writes: a device dropped without Close() is a program stopped.
  ~ContainerDevice() override = default;

  uint32_t block_count() const override { return container_->block_count(); }
  bool read_only() const override { return read_only_; }
  bool Read(uint32_t first, uint32_t count, uint8_t* data) override;
  bool Write(uint32_t first, uint32_t count, const uint8_t* data) override;
  bool IsHostFile(uint64_t device, uint64_t inode) const override;
  // Brings the container up to date (Finish()) and writes it when anything
  // changed; a host failure throws HostError with the old image whole and
  // the changes kept.
  void Commit() override;
  bool uncommitted() const override { return changed_; }
  bool ChangedOnHost() override { return watch_.Changed(); }
  void Close() override;

  const DiskContainer& container() const { return *container_; }
  bool changed() const { return changed_; }

 private:
  void ReplaceImage();
  std::unique_ptr<DiskContainer> container_;
  std::unique_ptr<HostStream> file_;
  HostSystem& host_;
  std::string path_;
  bool read_only_;
  bool changed_ = false;
  ImageFileWatch watch_;
};

}  // namespace prodos
