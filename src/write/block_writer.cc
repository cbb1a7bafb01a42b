#include "write/block_writer.h"

#include <algorithm>

#include "volume/volume.h"

namespace prodos {

void BlockWriter::Write(uint16_t block, const BlockBuffer& buffer) {
  WriteRun(block, 1, buffer.data());
}

void BlockWriter::CheckImage() {
  BlockDevice& device = *volume_.device_;
  if (device.ChangedOnHost()) {
    bool same = device.reads_host_file();
    BlockBuffer now, copy;
    volume_.kept_.ForEach([&](uint16_t block) {
      if (!same) return;
      volume_.kept_.Get(block, copy.data());
      same = device.Read(block, 1, now.data()) && now == copy;
    });
    if (!same) throw ImageChangedError{volume_.image_path()};
    device.AcceptHostFile();
  }
  checked_ = true;
}

void BlockWriter::WriteRun(uint16_t first, uint32_t count, const uint8_t* data) {
  if (!checked_) CheckImage();
  // Kept copies stay true.
  KeptBlocks& kept = volume_.kept_;
  kept.Refresh(first, count, data);
  if (uint64_t{first} + count > volume_.device_->block_count())
    throw VolumeError{VolumeError::Kind::kPastEnd, first};
  if (!volume_.device_->Write(first, count, data)) {
    // What is on the image is not known now: read it again when asked.
    for (uint32_t i = 0; i < count; ++i) kept.Erase(static_cast<uint16_t>(first + i));
    throw VolumeError{VolumeError::Kind::kUnwritable, first};
  }
}

DirectoryIndex* BlockWriter::IndexOf(uint16_t directory) {
  // The repair of a damaged volume writes too: its index is built all the
  // same (a directory that is not sound gets none).
  return const_cast<DirectoryIndex*>(volume_.BuildIndex(directory));
}

void BlockWriter::ForgetIndex(uint16_t directory) { volume_.indexes_.erase(directory); }

void BlockWriter::ForgetIndexes() { volume_.indexes_.clear(); }

}  // namespace prodos
