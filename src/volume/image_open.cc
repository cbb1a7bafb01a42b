#include "volume/image_open.h"

#include <errno.h>

#include <algorithm>
#include <optional>

#include "formats/byte_fields.h"
#include "formats/container_open.h"
#include "formats/gzip.h"
#include "formats/nibble_image.h"
#include "volume/container_device.h"
#include "volume/image_format.h"

namespace prodos {
namespace {

// What stat shows of a 2MG comment at most.
constexpr uint64_t kMax2mgComment = 4096;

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

// A 2MG header's creator code and its comment (plain text with CR line
// ends, somewhere in the file) as stat shows them; a comment whose place
// lies outside the file is left out.
void Add2mgText(HostStream& file, uint64_t size,
                std::vector<std::pair<std::string, std::string>>& fields) {
  uint8_t header[k2mgHeaderSize] = {};
  if (file.ReadAt(0, header, sizeof header) < sizeof header) return;
  fields.push_back(
      {"Creator", std::string(reinterpret_cast<const char*>(header + 4), 4)});
  const uint64_t offset = GetLe32(header + 0x20);
  const uint64_t length = std::min<uint64_t>(GetLe32(header + 0x24), kMax2mgComment);
  if (length == 0 || offset < k2mgHeaderSize || offset + length > size) return;
  std::string text(static_cast<std::size_t>(length), '\0');
  text.resize(file.ReadAt(offset, text.data(), text.size()));
  std::string comment;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (i + 1 < text.size()) comment += " / ";  // one line of stat for all
    } else {
      comment += text[i];
    }
  }
  if (!comment.empty()) fields.push_back({"Comment", comment});
}

}  // namespace

OpenedImage OpenImage(HostSystem& host, const std::string& path, bool read_only) {
  OpenedImage opened;
  std::unique_ptr<HostStream> file = OpenFile(host, path, read_only);
  // Two programs that each keep the bitmap in memory would lose each
  // other's allocations; readers may share.
  if (!file->TryLock(!read_only)) {
    opened.status = OpenedImage::Status::kInUse;
    return opened;
  }
  const uint64_t size = file->Size();
  // Enough to find a ShrinkIt archive inside its self-extracting wrapper.
  std::vector<uint8_t> head(static_cast<std::size_t>(std::min<uint64_t>(size, 16384)));
  head.resize(file->ReadAt(0, head.data(), head.size()));

  if (!IsMemoryContainer(head.data(), head.size(), size)) {
    ImageLayout layout;
    if (DetectImageLayout(*file, path, layout) != LayoutResult::kOk) return opened;
    if (layout.order == SectorOrder::kDos && layout.data_length == 0) {
      layout.data_length = kDiskIISize;  // a Disk II image never grows
    }
    read_only = read_only || layout.locked;
    opened.description = DescribeLayout(layout);
    if (layout.is_2mg) {
      opened.fields.push_back({"Locked", layout.locked ? "yes" : "no"});
      Add2mgText(*file, size, opened.fields);
    }
    opened.device = std::make_unique<ImageDevice>(std::move(file), layout, read_only);
    opened.status = OpenedImage::Status::kOpened;
    return opened;
  }

  if (size > kMaxContainerFile) {
    if (IsGzip(head.data(), head.size())) {  // it inflates to more than any volume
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
  ContainerOpen container = OpenContainer(std::move(bytes), path);
  if (container.status != ContainerOpen::Status::kOpened) {
    opened.status = container.status == ContainerOpen::Status::kNotProdos
                        ? OpenedImage::Status::kNotProdos
                        : OpenedImage::Status::kUnsupported;
    opened.what = container.what;
    return opened;
  }
  DiskContainer& c = *container.container;
  opened.description = c.Describe();
  opened.fields = c.Fields();
  opened.notes = c.Notes();
  opened.warnings = c.Warnings();
  opened.unreadable = c.UnreadableBlocks();
  read_only = read_only || c.write_protected() || !opened.notes.empty();
  opened.device = std::make_unique<ContainerDevice>(
      std::move(container.container), std::move(file), host, path, read_only);
  opened.status = OpenedImage::Status::kOpened;
  return opened;
}

}  // namespace prodos
