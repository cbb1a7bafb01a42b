#include "dos/dos_convert.h"

#include <algorithm>

#include "formats/byte_fields.h"

namespace prodos {
namespace {

// A text file's bytes: to its first $00, or (random access) to its last
// non-zero byte when any follows that $00.
std::vector<uint8_t> TextContents(std::span<const uint8_t> sectors) {
  const auto first_zero = std::find(sectors.begin(), sectors.end(), uint8_t{0});
  const auto last_nonzero =
      std::find_if(sectors.rbegin(), sectors.rend(), [](uint8_t b) { return b != 0; });
  const auto end = last_nonzero.base();  // one past the last non-zero byte
  if (first_zero >= end) return {sectors.begin(), first_zero};
  return {sectors.begin(), end};
}

// The bytes after a header whose length word is at `length_at`.
std::vector<uint8_t> AfterHeader(std::span<const uint8_t> sectors, std::size_t header,
                                 bool& short_of_length) {
  if (sectors.size() < header) {
    short_of_length = !sectors.empty();
    return {};
  }
  const std::size_t length = GetLe16(sectors.data() + header - 2);
  const std::size_t held = sectors.size() - header;
  short_of_length = length > held;
  const auto begin = sectors.begin() + static_cast<std::ptrdiff_t>(header);
  return {begin, begin + static_cast<std::ptrdiff_t>(std::min(length, held))};
}

std::vector<uint8_t> WithHeader(std::span<const uint8_t> data,
                                std::optional<uint16_t> address) {
  std::vector<uint8_t> bytes;
  bytes.reserve(data.size() + 4);
  if (address) Put16(bytes, *address);
  Put16(bytes, static_cast<uint32_t>(data.size()));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

}  // namespace

ProdosTypeOfDos ProdosTypeOf(uint8_t type_byte) {
  switch (DosTypeOf(type_byte)) {
    case kDosText:
      return {kProdosTxt, 0};
    case kDosInteger:
      return {kProdosInt, 0};
    case kDosApplesoft:
      return {kProdosBas, kApplesoftStart};
    case kDosBinary:
      return {kProdosBin, 0};
    case kDosSpecial:
      return {kProdosS, 0};
    case kDosRelocatable:
      return {kProdosRel, 0};
    case kDosNewA:
      return {kProdosNewA, 0};
    default:
      return {kProdosNewB, 0};
  }
}

ProdosContents ProdosContentsOf(uint8_t type_byte, std::span<const uint8_t> sectors) {
  ProdosContents out;
  const ProdosTypeOfDos type = ProdosTypeOf(type_byte);
  out.file_type = type.file_type;
  out.aux_type = type.aux_type;
  switch (DosTypeOf(type_byte)) {
    case kDosText:
      out.data = TextContents(sectors);
      break;
    case kDosInteger:
    case kDosApplesoft:
      out.data = AfterHeader(sectors, 2, out.short_of_length);
      break;
    case kDosBinary:
      if (sectors.size() >= 2) out.aux_type = GetLe16(sectors.data());
      out.data = AfterHeader(sectors, 4, out.short_of_length);
      break;
    default:
      out.data.assign(sectors.begin(), sectors.end());
      break;
  }
  return out;
}

DosAsProdos ReadAsProdos(const DosVolume& volume, const DosEntry& entry,
                         bool keep_going) {
  DosAsProdos out;
  out.name = ProdosNameFromDos(entry.bytes.data() + kEntryName,
                               entry.deleted() ? kNameLength - 1 : kNameLength);
  out.locked = entry.locked();
  const DosFileData data = volume.ReadData(volume.MapOf(entry), keep_going);
  out.contents = ProdosContentsOf(entry.type_byte(), data.bytes);
  out.unreadable = data.unreadable;
  out.map_whole = data.map_whole;
  return out;
}

std::optional<DosFileForm> DosFormOf(uint8_t file_type, uint16_t aux_type,
                                     std::span<const uint8_t> data, bool locked) {
  DosFileForm form;
  const uint8_t lock = locked ? kDosLocked : 0;
  const bool headed =
      file_type == kProdosInt || file_type == kProdosBas || file_type == kProdosBin;
  if (headed && data.size() > kMaxDosLength) return std::nullopt;
  switch (file_type) {
    case kProdosTxt:
      form.type_byte = kDosText;
      form.bytes.assign(data.begin(), data.end());
      form.holes = true;
      break;
    case kProdosInt:
      form.type_byte = kDosInteger;
      form.bytes = WithHeader(data, std::nullopt);
      break;
    case kProdosBas:
      form.type_byte = kDosApplesoft;
      form.bytes = WithHeader(data, std::nullopt);
      break;
    case kProdosBin:
      form.type_byte = kDosBinary;
      form.bytes = WithHeader(data, aux_type);
      break;
    default:
      form.type_byte = file_type == kProdosRel    ? kDosRelocatable
                       : file_type == kProdosNewA ? kDosNewA
                       : file_type == kProdosNewB ? kDosNewB
                                                  : kDosSpecial;
      form.bytes.assign(data.begin(), data.end());
      break;
  }
  form.type_byte |= lock;
  return form;
}

}  // namespace prodos
