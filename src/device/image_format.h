// How an image file holds its blocks: raw ProDOS order, DOS 3.3 sector
// order (5.25" disks as .do/.dsk), or either inside a 2MG container. The
// mapping itself is in formats/sector_layout.h, shared with the in-memory
// containers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "formats/sector_layout.h"
#include "host/host_system.h"

namespace prodos {

enum class LayoutResult { kOk, kUnsupported };

// Recognises the container by the file's content; the name decides only
// when a Disk II image reads as a volume in both orders (".do": DOS order).
LayoutResult DetectImageLayout(HostStream& file, const std::string& name,
                               ImageLayout& layout);
// What the open line says of the container: "ProDOS-order image", "2MG,
// DOS order", ...
std::string DescribeLayout(const ImageLayout& layout);

}  // namespace prodos
