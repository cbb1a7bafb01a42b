// How an image file read in place holds its blocks: raw ProDOS order, DOS
// 3.3 sector order (5.25" disks as .do/.dsk), or either inside a 2MG
// container, as the table of image formats (formats/image_table.h)
// recognises them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/sector_layout.h"
#include "host/host_system.h"

namespace prodos {

enum class LayoutResult { kOk, kUnsupported };

// Recognises the layout by the file's content, among the formats read in
// place; the name decides only when a Disk II image reads as a volume in
// both orders (".do": DOS order).
LayoutResult DetectImageLayout(HostStream& file, const std::string& name,
                               ImageLayout& layout);

// The first kProbeBytes bytes of `file` (all of a smaller one), which the
// recogniser looks at.
std::vector<uint8_t> ReadProbeHead(HostStream& file);

}  // namespace prodos
