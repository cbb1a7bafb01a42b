#include "device/image_open.h"

#include "device/partition_map.h"

#include <errno.h>

#include <algorithm>
#include <optional>

#include "device/container_device.h"
#include "device/image_file.h"
#include "device/image_format.h"
#include "device/partition_map.h"
#include "formats/container_open.h"
#include "formats/gzip.h"
#include "formats/image_table.h"
#include "host/host_path.h"

namespace prodos {
namespace {

// For writing unless asked not to or the host will not have it written
// (no write permission, a read-only file system, another user's file): then
// for reading.
std::unique_ptr<HostStream> OpenFile(HostSystem& host, const std::string& path,
                                     bool& read_only) {
  if (!read_only) {
    auto entry = host.Look(path);
    if (entry && !entry->read_only) {
      try {
        return host.Open(path, HostSystem::Access::kReadWrite);
      } catch (const HostError& error) {
        if (error.error != EACCES && error.error != EPERM && error.error != EROFS &&
            error.error != ETXTBSY)
          throw;
      }
    }
  }
  read_only = true;
  return host.Open(path, HostSystem::Access::kRead);
}

// An image whose blocks are read and written where they lie in the file.
OpenedImage OpenInPlace(const ImageFormat& format, const ImageProbe& probe,
                        std::unique_ptr<HostStream> file, HostSystem& host,
                        const std::string& path, bool read_only) {
  OpenedImage opened;
  const std::optional<ImageLayout> layout = format.locate(probe);
  if (!layout) return opened;
  if (layout->locked && !read_only) {
    read_only = true;
    opened.read_only_reason = "locked in its 2MG header";
  }
  opened.description = format.describe(*layout);
  if (format.stat != nullptr) {
    HostStream& stream = *file;
    format.stat([&](uint64_t offset, uint8_t* into,
                    std::size_t bytes) { return stream.ReadAt(offset, into, bytes); },
                probe.file_size, *layout, opened.fields);
  }
  auto device = std::make_unique<ImageDevice>(std::move(file), *layout, read_only);
  // Another program's write is told by the file the name leads to.
  device->Watch(ImageFileWatch(host, host.RealPath(path).value_or(path)));
  opened.device = std::move(device);
  opened.status = OpenedImage::Status::kOpened;
  return opened;
}

// What the container says of itself, and its device.
void TakeContainer(OpenedImage& opened, ContainerOpen& container,
                   std::unique_ptr<HostStream> file, HostSystem& host,
                   const std::string& path, bool read_only) {
  const DiskContainer& c = *container.container;
  opened.description = c.Describe();
  opened.fields = c.Fields();
  opened.notes = c.Notes();
  opened.warnings = c.Warnings();
  opened.unreadable = c.UnreadableBlocks();
  if (!read_only && c.write_protected()) {
    opened.read_only_reason = c.WriteProtectReason();
  } else if (!read_only && !opened.notes.empty()) {
    opened.read_only_reason = "its container has a problem (below)";
  }
  read_only = read_only || c.write_protected() || !opened.notes.empty();
  opened.device = std::make_unique<ContainerDevice>(
      std::move(container.container), std::move(file), host, path, read_only);
  opened.status = OpenedImage::Status::kOpened;
}

// Whether the blocks a gzip stream inflated to can be an image: a volume
// (some tools make 65,536 blocks) or partitioned media, which alone may be
// larger.
bool HoldsVolumeOrMedia(BlockDevice& device) {
  constexpr uint32_t kLargestVolume = 65536;
  return device.block_count() <= kLargestVolume ||
         ReadPartitionMap(device).layout != PartitionLayout::kNone;
}

// An image read into memory whole and opened there by its container.
OpenedImage OpenHeld(const ImageFormat& format, std::unique_ptr<HostStream> file,
                     HostSystem& host, const std::string& path, bool read_only) {
  OpenedImage opened;
  const uint64_t size = file->Size();
  if (size > kMaxContainerFile) {
    if (format.kind == ImageKind::kGzip) {  // it inflates to more than any volume
      opened.status = OpenedImage::Status::kNotProdos;
      opened.what = kGzipTooLarge;
      return opened;
    }
    opened.what =
        "an image file larger than " + std::to_string(kMaxContainerFile >> 20) + " MB";
    return opened;
  }
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  if (file->ReadAt(0, bytes.data(), bytes.size()) < bytes.size()) {
    opened.what = "the image file ended while it was read";
    return opened;
  }
  ContainerOpen container = OpenImageAs(format, std::move(bytes), path, false);
  // Tracks of no ProDOS disk that still read (a 13-sector disk's) open for
  // the other file system; `what` keeps what they are.
  const bool foreign_tracks =
      container.status == ContainerOpen::Status::kNotProdos && container.container;
  if (container.status != ContainerOpen::Status::kOpened && !foreign_tracks) {
    opened.status = container.status == ContainerOpen::Status::kNotProdos
                        ? OpenedImage::Status::kNotProdos
                        : OpenedImage::Status::kUnsupported;
    opened.what = container.what;
    return opened;
  }
  TakeContainer(opened, container, std::move(file), host, path, read_only);
  if (format.kind == ImageKind::kGzip && !HoldsVolumeOrMedia(*opened.device)) {
    opened = OpenedImage{};
    opened.status = OpenedImage::Status::kNotProdos;
    opened.what = kGzipTooLarge;
    return opened;
  }
  if (foreign_tracks) opened.what = container.what;
  return opened;
}

// The temporaries an interrupted run left beside the image, said at open.
void NameStale(const std::vector<std::string>& stale, OpenedImage& opened) {
  for (const std::string& path : stale) {
    opened.warnings.push_back(LastComponent(path) +
                              " was left by an interrupted run: it goes when the image "
                              "is next written");
  }
}

}  // namespace

OpenedImage OpenImage(HostSystem& host, const std::string& path, bool read_only) {
  const bool asked = read_only;
  std::unique_ptr<HostStream> file = OpenFile(host, path, read_only);
  const std::string file_reason = asked       ? "opened with -r"
                                  : read_only ? "the image file can't be written"
                                              : "";
  // Two programs that each keep the bitmap in memory would lose each
  // other's allocations; readers may share.
  if (!file->TryLock(!read_only)) {
    OpenedImage opened;
    opened.status = OpenedImage::Status::kInUse;
    return opened;
  }
  const std::vector<uint8_t> head = ReadProbeHead(*file);
  const ImageProbe probe = ProbeOf(head, file->Size(), path);
  const ImageFormat& format = RecogniseImage(probe);
  OpenedImage opened = format.held == ImageHeld::kInPlace
                           ? OpenInPlace(format, probe, std::move(file), host, path, read_only)
                           : OpenHeld(format, std::move(file), host, path, read_only);
  if (opened.status == OpenedImage::Status::kOpened) {
    NameStale(StaleTemporaries(host, host.RealPath(path).value_or(path)), opened);
    if (!file_reason.empty()) opened.read_only_reason = file_reason;
  }
  return opened;
}

}  // namespace prodos
