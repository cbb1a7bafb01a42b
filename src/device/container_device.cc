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
  watch_ = ImageFileWatch(host_, path_);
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
  }
  return true;
}

bool ContainerDevice::IsHostFile(uint64_t device, uint64_t inode) const {
  return device == file_->device() && inode == file_->inode();
}

void ContainerDevice::ReplaceImage() {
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
    // The new file is the image from the rename on: locked before anyone
    // can open it under the image's name.
    temp->TryLock(true);
    // Brought up to date and written as it is made: a compressed image is
    // never whole in memory beside the volume.
    uint64_t at = 0;
    container_->WriteFinished([&](const uint8_t* bytes, std::size_t size) {
      temp->WriteAt(at, bytes, size);
      at += size;
    });
    temp->Sync();
    host_.CopyPermissions(path_, temp_path);
    host_.Rename(temp_path, path_, true);
    host_.SyncFolder(split.folder);
  } catch (HostError& error) {
    temp.reset();
    try {
      host_.Remove(temp_path);
    } catch (const HostError&) {
    }
    error.path = path_;
    throw;
  } catch (...) {
    temp.reset();
    try {
      host_.Remove(temp_path);
    } catch (const HostError&) {
    }
    throw;
  }
  file_->Close();
  file_ = std::move(temp);
}

void ContainerDevice::Commit() {
  if (!changed_ || read_only_) return;
  ReplaceImage();
  container_->TakeChanges();  // the whole file was written anew
  changed_ = false;
  watch_.Record();
  watch_.RemoveStale();
}

void ContainerDevice::Close() {
  Commit();
  file_->Close();
}

}  // namespace prodos
