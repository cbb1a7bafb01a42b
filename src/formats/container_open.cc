#include "formats/container_open.h"

#include <cstring>

#include "formats/disk_copy.h"
#include "formats/gzip.h"
#include "formats/nibble_image.h"
#include "formats/nufx.h"
#include "formats/nufx_disk.h"
#include "formats/sector_image.h"
#include "formats/sector_layout.h"
#include "formats/woz.h"

namespace prodos {
namespace {

bool IsWoz(const uint8_t* head, std::size_t size) {
  return size >= 4 &&
         (std::memcmp(head, "WOZ1", 4) == 0 || std::memcmp(head, "WOZ2", 4) == 0);
}

bool IsNibble2mg(const uint8_t* head, std::size_t size, uint64_t file_size) {
  const auto header = Parse2mgHeader(head, size, file_size);
  return header && header->format == 2;
}

bool EndsWithDo(const std::string& name) {
  std::string lower;
  for (char c : name)
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.size() >= 6 && lower.compare(lower.size() - 6, 6, ".do.gz") == 0;
}

// A track-level verdict on a disk whose tracks held no ProDOS sectors.
template <typename Image>
ContainerOpen CheckTracks(std::unique_ptr<Image> image, const std::string& kind) {
  ContainerOpen result;
  const GcrDisk& disk = image->disk();
  if (disk.sectors_found() == 0) {
    result.status = ContainerOpen::Status::kNotProdos;
    result.what = disk.thirteen_sector_marks() > 0
                      ? "DOS 3.2 disk (13 sectors)"
                      : kind + " with no readable 16-sector tracks";
    return result;
  }
  result.status = ContainerOpen::Status::kOpened;
  result.container = std::move(image);
  return result;
}

ContainerOpen OpenInner(std::vector<uint8_t> file, const std::string& name,
                        bool in_gzip) {
  ContainerOpen result;
  const std::size_t size = file.size();
  if (IsGzip(file.data(), size)) {
    if (in_gzip) {
      result.what = "a gzip file inside a gzip file";
      return result;
    }
    std::vector<uint8_t> inner;
    bool too_large = false;
    if (!Gunzip(file.data(), size, kMaxInflated, inner, result.what, &too_large)) {
      // No volume is that large: said so, not as an image unknown.
      if (too_large) result.status = ContainerOpen::Status::kNotProdos;
      return result;
    }
    ContainerOpen opened = OpenInner(std::move(inner), name, true);
    if (opened.status != ContainerOpen::Status::kOpened) return opened;
    opened.container =
        std::make_unique<GzipImage>(std::move(file), std::move(opened.container));
    return opened;
  }
  if (FindNuFx(file)) {
    std::string error;
    auto disk = NufxDisk::Open(std::move(file), &error);
    if (!disk) {
      result.status = ContainerOpen::Status::kNotProdos;
      result.what = error == "ShrinkIt archive holds no disk image"
                        ? "ShrinkIt file archive, not a disk: import it into a volume"
                        : error;
      return result;
    }
    result.status = ContainerOpen::Status::kOpened;
    result.container = std::move(disk);
    return result;
  }
  if (IsWoz(file.data(), size)) {
    std::string error;
    auto woz = WozImage::Open(std::move(file), error);
    if (!woz) {
      result.what = error;
      return result;
    }
    if (woz->info().disk_type == 2) {
      const GcrDisk& disk = woz->disk();
      if (disk.sectors_found() == 0) {
        result.status = ContainerOpen::Status::kNotProdos;
        result.what = "WOZ image with no readable 3.5 inch sectors";
        return result;
      }
      result.status = ContainerOpen::Status::kOpened;
      result.container = std::move(woz);
      return result;
    }
    return CheckTracks(std::move(woz), "WOZ image");
  }
  if (const auto header = Parse2mgHeader(file.data(), size, size);
      header && header->format == 2) {
    auto nib = NibbleImage::Open(std::move(file), header->data_offset,
                                 header->data_length, true, header->locked);
    if (!nib) {
      result.what = "a 2MG of nibbles whose data is not 35 tracks";
      return result;
    }
    return CheckTracks(std::move(nib), "2MG nibble image");
  }
  if (LooksLikeDiskCopy(file.data(), size, size)) {
    result.status = ContainerOpen::Status::kOpened;
    result.container = DiskCopyImage::Open(std::move(file));
    return result;
  }
  if (LooksLikeNibbles(file.data(), std::min<std::size_t>(size, kNibTrackSize), size)) {
    auto nib = NibbleImage::Open(std::move(file), 0, size, false, false);
    return CheckTracks(std::move(nib), "nibble image");
  }
  if (in_gzip) {
    auto plain = OpenSectorImage(std::move(file), EndsWithDo(name));
    if (plain && plain->block_count() > 0) {
      result.status = ContainerOpen::Status::kOpened;
      result.container = std::move(plain);
      return result;
    }
    result.what = "a gzip file of no image this program reads";
    return result;
  }
  result.what = "not a container";
  return result;
}

}  // namespace

bool IsMemoryContainer(const uint8_t* head, std::size_t head_size, uint64_t file_size) {
  return IsGzip(head, head_size) || IsWoz(head, head_size) ||
         FindNuFx(std::span<const uint8_t>(head, head_size)).has_value() ||
         IsNibble2mg(head, head_size, file_size) ||
         LooksLikeDiskCopy(head, head_size, file_size) ||
         LooksLikeNibbles(head, std::min<std::size_t>(head_size, kNibTrackSize),
                          file_size);
}

ContainerOpen OpenContainer(std::vector<uint8_t> file, const std::string& name) {
  return OpenInner(std::move(file), name, false);
}

}  // namespace prodos
