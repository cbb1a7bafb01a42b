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

// Directory and index blocks kept for the session, stored by what they
// hold (volume/kept_blocks.h): 8 MB at most, room for all of them on any
// volume but one of very many full directory blocks (a 65535-block volume
// full of 1 KB files keeps its 21,291 index blocks and the directory's
// 1638 in about 1 MB). With fewer, a delete in a large directory read each
// file's index block again, and the directory's blocks after each clear.
// A volume with more is read again where the copies give out.
constexpr std::size_t kMaxKeptBytes = 8u << 20;

}  // namespace

void Volume::Read(uint16_t block, BlockBuffer& buffer) const {
  ReadRun(block, 1, buffer.data());
}

void Volume::ReadRun(uint16_t first, uint32_t count, uint8_t* data) const {
  if (count == 1 && kept_.Get(first, data)) return;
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
  if (kept_.Get(block, buffer.data())) return;
  ReadRun(block, 1, buffer.data());
  Keep(block, buffer.data());
}

bool Volume::TryReadKept(uint16_t block, BlockBuffer& buffer) const {
  if (kept_.Get(block, buffer.data())) return true;
  if (block >= device_->block_count() || !device_->Read(block, 1, buffer.data()))
    return false;
  Keep(block, buffer.data());
  return true;
}

void Volume::Keep(uint16_t block, const uint8_t* data) const {
  if (kept_.stored_bytes() >= kMaxKeptBytes && !kept_.Holds(block)) kept_.Clear();
  kept_.Put(block, data);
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
  if (!TryReadKept(kRootBlock, block)) return false;
  const DirEntry header = DirEntry::At(block, kFirstSlot);
  if (header.storage_type() != kVolumeHeader) return false;
  // A prev link that is not 0 is damage the scan names (and check fix
  // mends), not a reason to leave the files unread; but then the header
  // must lay out its entries as ProDOS does, so that another system's
  // block 2 is not taken for one.
  if (PrevPointer(block) != 0 && (header.entry_length() != kEntrySize ||
                                  header.entries_per_block() != kSlotsPerBlock))
    return false;
  header_ = header;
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

OpenedDevice OpenImageDevice(HostSystem& host, const std::string& path, bool read_only) {
  OpenedImage image = OpenImage(host, path, read_only);
  OpenedDevice opened;
  switch (image.status) {
    case OpenedImage::Status::kOpened:
      break;
    case OpenedImage::Status::kInUse:
      opened.result = OpenResult::kInUse;
      return opened;
    case OpenedImage::Status::kUnsupported:
      opened.result = OpenResult::kUnsupported;
      opened.what = image.what;
      return opened;
    case OpenedImage::Status::kNotProdos:
      // What the container found instead, as the messages for disks name it.
      opened.result = OpenResult::kNotProdos;
      opened.foreign = image.what.starts_with("DOS 3.2") ? ForeignDisk::kDos32
                       : image.what.find("no readable") != std::string::npos
                           ? ForeignDisk::kNoSectors
                           : ForeignDisk::kUnknown;
      opened.what = image.what;
      return opened;
  }
  opened.info.path = path;
  opened.info.container = image.description;
  opened.info.fields = image.fields;
  opened.info.notes = image.notes;
  opened.info.container_damaged = !image.notes.empty();
  opened.info.read_only_reason = image.read_only_reason;
  opened.info.notes.insert(opened.info.notes.end(), image.warnings.begin(),
                           image.warnings.end());
  opened.device = std::move(image.device);
  // Tracks of another kind that still read (a 13-sector disk's) say so.
  opened.what = image.what;
  return opened;
}

OpenOutcome OpenVolume(HostSystem& host, const std::string& name, bool read_only) {
  OpenedDevice image = OpenImageDevice(host, ExpandHostPath(host, name), read_only);
  if (image.result != OpenResult::kOpened)
    return {image.result, image.foreign, image.what, nullptr, nullptr};
  Mounted mounted = MountVolume(image.device, std::move(image.info));
  if (!mounted.volume) return {OpenResult::kNotProdos, mounted.foreign, "", nullptr, nullptr};
  return {OpenResult::kOpened, ForeignDisk::kNone, "", std::move(mounted.volume),
          std::move(image.device)};
}

}  // namespace prodos
