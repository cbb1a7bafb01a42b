#include "volume/volume.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "host/host_path.h"
#include "volume/foreign_disk.h"
#include "device/image_open.h"
#include "volume/volume_scan.h"

namespace prodos {
namespace {

// Directory and index blocks kept for the session: 16 MB at most, room for
// all of them on a 65535-block volume full of files of two blocks or more
// (one full of 1 KB files has about 23,000: 21,291 index blocks and the
// directory's 1638). With fewer, a delete in a large directory read each
// file's index block again, and the directory's blocks after each clear.
// A volume with more is read again where the copies give out.
constexpr std::size_t kMaxKeptBlocks = 32768;

}  // namespace

void Volume::Read(uint16_t block, BlockBuffer& buffer) const {
  ReadRun(block, 1, buffer.data());
}

void Volume::ReadRun(uint16_t first, uint32_t count, uint8_t* data) const {
  if (count == 1) {
    auto found = kept_.find(first);
    if (found != kept_.end()) {
      std::copy(found->second.begin(), found->second.end(), data);
      return;
    }
  }
  if (uint64_t{first} + count > device_->block_count()) {
    throw VolumeError{VolumeError::Kind::kPastEnd,
                      std::max<uint32_t>(first, device_->block_count())};
  }
  if (!device_->Read(first, count, data)) {
    // Which block it was, where a run was asked for.
    uint8_t one[kBlockSize];
    for (uint32_t i = 0; i < count; ++i) {
      if (!device_->Read(first + i, 1, one))
        throw VolumeError{VolumeError::Kind::kUnreadable, first + i};
    }
    throw VolumeError{VolumeError::Kind::kUnreadable, first};
  }
}

void Volume::ReadKept(uint16_t block, BlockBuffer& buffer) const {
  auto found = kept_.find(block);
  if (found != kept_.end()) {
    buffer = found->second;
    return;
  }
  ReadRun(block, 1, buffer.data());
  Keep(block, buffer.data());
}

bool Volume::TryReadKept(uint16_t block, BlockBuffer& buffer) const {
  auto found = kept_.find(block);
  if (found != kept_.end()) {
    buffer = found->second;
    return true;
  }
  if (block >= device_->block_count() || !device_->Read(block, 1, buffer.data()))
    return false;
  Keep(block, buffer.data());
  return true;
}

void Volume::Keep(uint16_t block, const uint8_t* data) const {
  if (kept_.size() >= kMaxKeptBlocks && kept_.count(block) == 0) kept_.clear();
  std::copy_n(data, kBlockSize, kept_[block].begin());
}

BlockDevice::Copy Volume::CopyOut(uint16_t first, uint64_t bytes, int fd,
                                  uint64_t offset) const {
  return device_->CopyToHost(first, bytes, fd, offset);
}

const DirectoryIndex* Volume::IndexOf(uint16_t directory) const {
  return damaged_ ? nullptr : BuildIndex(directory);
}

const DirectoryIndex* Volume::BuildIndex(uint16_t directory) const {
  if (directory < 2 || directory >= total_blocks()) return nullptr;
  auto found = indexes_.find(directory);
  if (found == indexes_.end()) {
    auto built = DirectoryIndex::Build(*this, directory);
    if (!built) return nullptr;
    found = indexes_.emplace(directory, std::move(*built)).first;
  }
  return &found->second;
}

bool TryReadBlock(const Volume& volume, uint16_t block, BlockBuffer& buffer) {
  if (block >= volume.total_blocks() || block >= volume.image_blocks()) return false;
  ReadBlock(volume, block, buffer);
  return true;
}

Volume::Volume(std::shared_ptr<BlockDevice> device, ImageInfo info)
    : device_(std::move(device)), info_(std::move(info)) {
  image_read_only_ = device_->read_only();
}

Volume::~Volume() = default;

bool Volume::Load() {
  BlockBuffer block;
  if (!TryReadKept(kRootBlock, block) ||
      DirEntry::At(block, kFirstSlot).storage_type() != kVolumeHeader ||
      PrevPointer(block) != 0)
    return false;
  header_ = DirEntry::At(block, kFirstSlot);
  bitmap_ = std::make_unique<VolumeBitmap>();
  bitmap_->Load(*this);
  const VolumeScan scan = ScanVolume(*this);
  // A container with a problem of its own is read-only too.
  damaged_ = scan.damaged() || info_.container_damaged;
  for (const ScanNote& note : scan.notes) {
    if (IsNotice(note.kind)) continue;
    first_problem_ = note;
    break;
  }
  bitmap_->ReserveOwned(*scan.owned);
  return true;
}

Mounted MountVolume(std::shared_ptr<BlockDevice> device, ImageInfo info) {
  Mounted mounted;
  BlockDevice& blocks = *device;
  std::unique_ptr<Volume> volume(new Volume(std::move(device), std::move(info)));
  if (!volume->Load()) {
    mounted.foreign = IdentifyForeignDisk(blocks);
    if (mounted.foreign == ForeignDisk::kNone) mounted.foreign = ForeignDisk::kUnknown;
    return mounted;
  }
  mounted.volume = std::move(volume);
  return mounted;
}

OpenOutcome OpenVolume(HostSystem& host, const std::string& name, bool read_only) {
  const std::string path = ExpandHostPath(host, name);
  OpenedImage image = OpenImage(host, path, read_only);
  switch (image.status) {
    case OpenedImage::Status::kOpened:
      break;
    case OpenedImage::Status::kInUse:
      return {OpenResult::kInUse, ForeignDisk::kNone, "", nullptr, nullptr, {}};
    case OpenedImage::Status::kUnsupported:
      return {OpenResult::kUnsupported, ForeignDisk::kNone, image.what, nullptr, nullptr,
              {}};
    case OpenedImage::Status::kNotProdos: {
      // What the container found instead, as the messages for disks name it.
      const ForeignDisk found = image.what.starts_with("DOS 3.2") ? ForeignDisk::kDos32
                                : image.what.find("no readable") != std::string::npos
                                    ? ForeignDisk::kNoSectors
                                    : ForeignDisk::kUnknown;
      return {OpenResult::kNotProdos, found, image.what, nullptr, nullptr, {}};
    }
  }
  ImageInfo info{path, image.description, image.fields, image.notes, !image.notes.empty(),
                 image.read_only_reason};
  info.notes.insert(info.notes.end(), image.warnings.begin(), image.warnings.end());
  std::shared_ptr<BlockDevice> device = std::move(image.device);
  const ImageInfo kept = info;
  Mounted mounted = MountVolume(device, std::move(info));
  if (!mounted.volume) {
    // The tracks said what they are (a 13-sector disk) where they did.
    const ForeignDisk foreign =
        image.what.starts_with("DOS 3.2") ? ForeignDisk::kDos32 : mounted.foreign;
    return {OpenResult::kNotProdos, foreign, image.what, nullptr, std::move(device), kept};
  }
  return {OpenResult::kOpened, ForeignDisk::kNone, "", std::move(mounted.volume),
          std::move(device), {}};
}

}  // namespace prodos
