// New image files made from a volume's blocks, for conversion: the format
// a file name asks for, and the bytes of that format, by the table of
// image formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/image_table.h"

namespace prodos {

struct ImageFileFormat {
  ImageKind kind = ImageKind::kRaw;
  bool gzip = false;  // the name ends in .gz
};

// The format of a file name by its extension, any case; ".gz" after one
// of them wraps it. std::nullopt for an extension of no image format.
std::optional<ImageFileFormat> FormatForName(const std::string& name);
// Whether the name ends in what wraps an image (".gz") and no format
// before it.
bool NamesOnlyWrapper(const std::string& name);

// The name of a format as messages say it: "WOZ disk", "nibble image".
std::string FormatName(ImageKind kind);

// What the open line will call a new file of `format` holding `blocks`
// blocks: "WOZ 2, 5.25 inch", "DiskCopy 4.2, 800K", "gzip of a 2MG,
// ProDOS order".
std::string DescribeNewImage(const ImageFileFormat& format, uint32_t blocks);

struct EncodeResult {
  bool ok = false;
  std::vector<uint8_t> bytes;  // the whole file
  std::string error;           // when not ok
};

// The file of `format` holding `blocks` (a whole number of 512-byte
// blocks, block 0 first). Refused when the format holds another number of
// blocks: "A WOZ disk holds 280, 800 or 1600 blocks; this volume has 65535".
EncodeResult EncodeImage(const ImageFileFormat& format,
                         const std::vector<uint8_t>& blocks);

}  // namespace prodos
