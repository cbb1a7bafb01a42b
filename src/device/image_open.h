// Opens any image file this program reads and builds its block device, by
// the row of the table of image formats (formats/image_table.h) that
// recognises it: the image device for the rows read in place (raw,
// DOS-order and 2MG block images), a container device for those held in
// memory (WOZ, nibbles, DiskCopy 4.2, ShrinkIt, gzip). Whether block 2 holds a ProDOS volume is the caller's to check;
// only what the tracks themselves say (13-sector tracks, nothing
// decodable) is decided here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/host_system.h"
#include "device/block_device.h"

namespace prodos {

// Files larger than this are not read into memory as containers: as much
// as the largest image a gzip file may inflate to (a card's).
inline constexpr uint64_t kMaxContainerFile = 512u << 20;

struct OpenedImage {
  enum class Status { kOpened, kInUse, kUnsupported, kNotProdos };
  Status status = Status::kUnsupported;
  std::unique_ptr<BlockDevice> device;  // when kOpened
  // "ProDOS-order image", "2MG, DOS order", "WOZ 2, 5.25 inch",
  // "DiskCopy 4.2, 800K", "gzip of a 2MG, ProDOS order", "nibble image (.nib)".
  std::string description;
  std::vector<std::pair<std::string, std::string>> fields;  // for stat
  std::vector<std::string> notes;     // container problems: opened read-only
  std::vector<std::string> warnings;  // no damage: a CRC32 left behind, why read-only
  std::vector<uint32_t> unreadable;   // blocks that could not be decoded
  // Why it can't be written, as the open line says it: "opened with -r",
  // "write-protected in its WOZ header"; empty when it can.
  std::string read_only_reason;
  // kNotProdos: "DOS 3.2 disk (13 sectors)", "WOZ image with no readable
  // 16-sector tracks"; kUnsupported: why, when known. kOpened: what tracks
  // that hold no ProDOS disk hold ("DOS 3.2 disk (13 sectors)": the device
  // gives its sectors two by two, as formats/disk13.h has them).
  std::string what;
};

// `path` as the host names it (already expanded). Opened for writing
// unless `read_only` or the host will not let it be written, and locked:
// exclusive to write, shared to read. The container is recognised by the
// file's content; the name decides only between DOS and ProDOS order for
// a Disk II image that reads as a volume in both. A host failure throws
// HostError.
OpenedImage OpenImage(HostSystem& host, const std::string& path, bool read_only);

}  // namespace prodos
