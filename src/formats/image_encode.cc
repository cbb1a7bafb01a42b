#include "formats/image_encode.h"

#include <cstring>

namespace prodos {
namespace {

// The row that wraps other images (gzip).
const ImageFormat& Wrapper() { return FormatOf(ImageKind::kGzip); }

// "280", "800 or 1600", "280, 800 or 1600".
std::string SizesText(const ImageFormat& format) {
  std::string text;
  const int count = format.sizes[2] != 0 ? 3 : format.sizes[1] != 0 ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += i + 1 == count ? " or " : ", ";
    text += std::to_string(format.sizes[i]);
  }
  return text;
}

}  // namespace

std::optional<ImageFileFormat> FormatForName(const std::string& name) {
  std::string rest = name;
  ImageFileFormat wanted;
  const char* wrap = Wrapper().extensions[0].text;
  if (HasExtension(rest, wrap)) {
    wanted.gzip = true;
    rest.resize(rest.size() - std::strlen(wrap));
  }
  for (const ImageFormat& format : ImageFormats()) {
    if (format.encode == nullptr || format.holds != ImageHolds::kVolume) continue;
    for (const ImageExtension& extension : format.extensions) {
      if (extension.text == nullptr || extension.use == NameUse::kSeen) continue;
      if (HasExtension(rest, extension.text)) {
        wanted.kind = format.kind;
        return wanted;
      }
    }
  }
  return std::nullopt;
}

bool NamesOnlyWrapper(const std::string& name) {
  return !FormatForName(name) && HasExtension(name, Wrapper().extensions[0].text);
}

std::string FormatName(ImageKind kind) { return FormatOf(kind).name; }

std::string DescribeNewImage(const ImageFileFormat& format, uint32_t blocks) {
  const std::string what = FormatOf(format.kind).describe_new(blocks);
  if (!format.gzip) return what;
  // As the open line has it: "gzip of an ..." before a vowel.
  const bool vowel = std::string("AEIOUaeiou").find(what[0]) != std::string::npos;
  return std::string("gzip of ") + (vowel ? "an " : "a ") + what;
}

EncodeResult EncodeImage(const ImageFileFormat& format,
                         const std::vector<uint8_t>& blocks) {
  EncodeResult result;
  const ImageFormat& row = FormatOf(format.kind);
  const std::size_t count = blocks.size() / 512;
  auto refuse = [&](const std::string& holds) {
    result.error = "A " + std::string(row.name) + " holds " + holds +
                   " blocks; this volume has " + std::to_string(count);
    return result;
  };
  if (blocks.size() % 512 != 0 || count == 0) {
    result.error = "The volume's size is not a whole number of blocks";
    return result;
  }
  if (count > 65535) return refuse("at most 65535");
  if (!HoldsBlocks(row, static_cast<uint32_t>(count))) return refuse(SizesText(row));
  result.bytes = row.encode(blocks);
  if (format.gzip) result.bytes = Wrapper().encode(result.bytes);
  result.ok = true;
  return result;
}

}  // namespace prodos
