// The lists of formats that help and usage texts and messages give, made
// from the table so that they never leave a format out.
#include <algorithm>
#include <string>
#include <vector>

#include "formats/image_table.h"

namespace prodos {
namespace {

bool Written(const ImageFormat& format) {
  return format.encode != nullptr && format.holds == ImageHolds::kVolume;
}

const ImageFormat& Wrapper() { return FormatOf(ImageKind::kGzip); }

// A format's extensions of one use, in the table's order.
std::vector<std::string> ExtensionsOf(const ImageFormat& format, NameUse use) {
  std::vector<std::string> found;
  for (const ImageExtension& extension : format.extensions) {
    if (extension.text != nullptr && extension.use == use)
      found.push_back(extension.text);
  }
  return found;
}

// "a, b and c" (`last` " and "), "a or b" (" or "); ", " between the others.
std::string Joined(const std::vector<std::string>& items, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? last : ", ";
    text += items[i];
  }
  return text;
}

std::string ListedExtensions(const ImageFormat& format) {
  return Joined(ExtensionsOf(format, NameUse::kListed), ", ");
}

// "400K or 800K" of the block counts the format holds; "" for any.
std::string KilobyteSizes(const ImageFormat& format) {
  std::vector<std::string> sizes;
  for (uint16_t blocks : format.sizes) {
    if (blocks != 0) sizes.push_back(std::to_string(blocks / 2) + "K");
  }
  return Joined(sizes, " or ");
}

// ".do or .dsk (DOS order, 140K)".
std::string ConvertEntry(const ImageFormat& format) {
  std::string text = Joined(ExtensionsOf(format, NameUse::kListed), " or ");
  std::vector<std::string> notes;
  if (format.convert_note != nullptr) notes.push_back(format.convert_note);
  if (const std::string sizes = KilobyteSizes(format); !sizes.empty())
    notes.push_back(sizes);
  if (!notes.empty()) text += " (" + Joined(notes, ", ") + ")";
  return text;
}

}  // namespace

std::string ImageExtensionsText() {
  std::vector<std::string> entries;
  for (const ImageFormat& format : ImageFormats()) {
    if (!Written(format)) continue;
    std::string entry = ListedExtensions(format);
    const auto also = ExtensionsOf(format, NameUse::kAlso);
    if (!also.empty()) entry += " (also " + Joined(also, ", ") + ")";
    entries.push_back(entry);
  }
  return Joined(entries, " or ") + ", with " + Wrapper().extensions[0].text +
         " after it or not";
}

std::string ReadFormatsText() {
  std::vector<std::string> entries;
  for (const ImageFormat& format : ImageFormats()) {
    switch (format.listed) {
      case Listed::kNot:
        break;
      case Listed::kByExtensions:
        entries.push_back(ListedExtensions(format));
        break;
      case Listed::kByName:
        entries.push_back(format.list_name);
        break;
      case Listed::kByNameAndExtensions:
        entries.push_back(std::string(format.list_name) + " (" +
                          ListedExtensions(format) + ")");
        break;
    }
  }
  return Joined(entries, ", ");
}

std::string ConvertFormatsText() {
  std::vector<std::string> entries;
  for (const ImageFormat& format : ImageFormats()) {
    if (Written(format)) entries.push_back(ConvertEntry(format));
  }
  return Joined(entries, ", ") + "; " + Wrapper().extensions[0].text + " " +
         Wrapper().convert_note;
}

std::string ShortFormatsText() {
  std::vector<std::string> entries;
  for (const ImageFormat& format : ImageFormats()) {
    if (Written(format)) entries.push_back(format.extensions[0].text);
  }
  entries.push_back(Wrapper().extensions[0].text);
  return Joined(entries, ", ");
}

std::string SmallFormatsText() {
  std::vector<std::string> groups;
  std::vector<uint32_t> done;
  for (const ImageFormat& format : ImageFormats()) {
    const uint32_t blocks = DefaultBlocks(format);
    if (!Written(format) || blocks == kDefaultBlankBlocks) continue;
    if (std::find(done.begin(), done.end(), blocks) != done.end()) continue;
    done.push_back(blocks);
    std::vector<std::string> extensions;
    for (const ImageFormat& other : ImageFormats()) {
      if (!Written(other) || DefaultBlocks(other) != blocks) continue;
      for (const std::string& e : ExtensionsOf(other, NameUse::kListed))
        extensions.push_back(e);
    }
    groups.push_back(std::to_string(blocks) + " for " + Joined(extensions, " and "));
  }
  return Joined(groups, ", ");
}

std::string UsageFormatLines() {
  std::string lines;
  for (const ImageFormat& format : ImageFormats()) {
    if (!Written(format)) continue;
    std::string column = ListedExtensions(format);
    column.resize(std::max<std::size_t>(column.size() + 1, 12), ' ');
    lines += "  " + column + format.usage + "\n";
  }
  return lines + "  " + Wrapper().extensions[0].text + " " + Wrapper().usage + "\n";
}

}  // namespace prodos
