#include "device/container_device.h"

#include <errno.h>

#include <algorithm>

#include "host/host_path.h"

namespace prodos {

ContainerDevice::ContainerDevice(std::unique_ptr<DiskContainer> container,
                                 std::unique_ptr<HostStream> file, HostSystem& host,
                                 std::string path, bool read_only)
    : container_(std::move(container)),
      file_(std::move(file)),
      host_(host),
      path_(std::move(path)),
      read_only_(read_only || container_->write_protected()) {
  // The new file replaces the image itself, not a link that leads to it.
  if (auto real = host_.RealPath(path_)) path_ = *real;
}

bool ContainerDevice::Read(uint32_t first, uint32_t count, uint8_t* data) {
  if (uint64_t{first} + count > block_count()) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!container_->ReadBlock(first + i, data + std::size_t{i} * 512)) return false;
  }
  return true;
}

bool ContainerDevice::Write(uint32_t first, uint32_t count, const uint8_t* data) {
  if (read_only_ || uint64_t{first} + count > block_count()) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!container_->WriteBlock(first + i, data + std::size_t{i} * 512)) return false;
    changed_ = true;
    // Block by block, so that a stop leaves each block old or new.
    if (container_->writes_in_place() && !WriteChanges()) return false;
  }
  return true;
}

bool ContainerDevice::WriteChanges() {
  const std::vector<uint8_t>& bytes = container_->bytes();
  for (const ByteRange& range : container_->TakeChanges()) {
    if (range.offset + range.length > bytes.size()) return false;
    try {
      file_->WriteAt(range.offset, bytes.data() + range.offset,
                     static_cast<std::size_t>(range.length));
    } catch (const HostError&) {
      return false;  // the write of the block fails, as a full disk's does
    }
  }
  return true;
}

bool ContainerDevice::IsHostFile(uint64_t device, uint64_t inode) const {
  return device == file_->device() && inode == file_->inode();
}

void ContainerDevice::ReplaceImage() {
  const std::vector<uint8_t>& bytes = container_->bytes();
  const SplitPath split = SplitHostPath(path_);
  const std::string base = LastComponent(path_);
  // A name nobody else holds, made new: never an existing file.
  std::unique_ptr<HostStream> temp;
  std::string temp_path;
  for (int attempt = 0; attempt < 1000 && !temp; ++attempt) {
    temp_path = split.folder + "." + base + "." + std::to_string(attempt) + ".tmp";
    temp = host_.CreateNew(temp_path);
  }
  if (!temp) throw HostError{path_, EEXIST};
  try {
    temp->WriteAt(0, bytes.data(), bytes.size());
    temp->Sync();
    temp->Close();
    host_.CopyPermissions(path_, temp_path);
    host_.Rename(temp_path, path_, true);
  } catch (HostError& error) {
    temp.reset();
    try {
      host_.Remove(temp_path);
    } catch (const HostError&) {
    }
    error.path = path_;
    throw;
  }
}

void ContainerDevice::Close() {
  if (changed_ && !read_only_) {
    container_->Finish();
    if (container_->writes_in_place()) {
      if (!WriteChanges()) throw HostError{path_, ENOSPC};
    } else {
      ReplaceImage();
    }
    changed_ = false;
  }
  file_->Close();
}

}  // namespace prodos
