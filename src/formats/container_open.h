// Opens an image held whole in memory by the table's row for its content
// (formats/image_table.h): the containers (gzip around any image, WOZ, 2MG
// of nibbles, DiskCopy 4.2, .nib/.nb2, ShrinkIt disk archives), and inside
// a gzip file the plain images too.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/disk_container.h"

namespace prodos {

struct ImageFormat;

struct ContainerOpen {
  enum class Status {
    kOpened,
    kUnsupported,  // not a container, or a damaged one: `what` says why
    kNotProdos,    // tracks of another kind: `what` names it, and `container`
                   // (when set) reads them: a 13-sector disk's, for DOS 3.2
  };
  Status status = Status::kUnsupported;
  std::unique_ptr<DiskContainer> container;
  std::string what;
};

// Opens the whole `file`; `name` decides only, inside gzip, whether a
// Disk II image readable in both orders is in DOS order (".do.gz").
ContainerOpen OpenContainer(std::vector<uint8_t> file, const std::string& name);

// The same for a file already recognised as `format`; `inside`: within
// another image, where an image read in place is held in memory too.
ContainerOpen OpenImageAs(const ImageFormat& format, std::vector<uint8_t> file,
                          const std::string& name, bool inside);
// `file` recognised by its content, then opened as above.
ContainerOpen OpenImageBytes(std::vector<uint8_t> file, const std::string& name,
                             bool inside);

}  // namespace prodos
