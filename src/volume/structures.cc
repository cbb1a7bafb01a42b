#include "volume/structures.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace prodos {

DirEntry DirEntry::At(const BlockBuffer& block, std::size_t position) {
  // Every caller bounds its slots first; a slot past the block is a bug.
  if (position + kEntrySize > kBlockSize) throw std::out_of_range("slot past its block");
  DirEntry entry;
  std::memcpy(entry.bytes.data(), block.data() + position, kEntrySize);
  return entry;
}

void DirEntry::StoreAt(BlockBuffer& block, std::size_t position) const {
  if (position + kEntrySize > kBlockSize) throw std::out_of_range("slot past its block");
  std::memcpy(block.data() + position, bytes.data(), kEntrySize);
}

std::string DirEntry::name() const {
  return std::string(reinterpret_cast<const char*>(bytes.data() + 1), name_length());
}

void DirEntry::set_name(const std::string& name) {
  std::size_t length = std::min<std::size_t>(name.size(), 15);
  std::fill(bytes.begin() + 1, bytes.begin() + 16, 0);
  std::memcpy(bytes.data() + 1, name.data(), length);
  set_storage_and_length(storage_type(), static_cast<uint8_t>(length));
}

uint16_t CaseBits(const DirEntry& entry) {
  const std::size_t at = entry.storage_type() == kVolumeHeader ? 22 : 28;
  const uint16_t word = GetWord(entry.bytes, at);
  return (word & 0x8000) != 0 ? word : 0;
}

void SetCaseBits(DirEntry& entry, uint16_t bits) {
  PutWord(entry.bytes, entry.storage_type() == kVolumeHeader ? 22 : 28, bits);
}

int YearFromField(int field) {
  if (field < 40) return 2000 + field;
  if (field < 100) return 1900 + field;
  return 1900 + field;  // 100-127: 2000-2027 as older tools wrote them
}

int YearField(int year) {
  year = std::clamp(year, 1940, 2039);
  return year < 2000 ? year - 1900 : year - 2000;
}

DecodedDate DecodeDateTime(uint32_t value) {
  uint16_t date = value & 0xFFFF;
  uint16_t time = value >> 16;
  // The hour keeps its top three bits and the minute its top two at 0;
  // some writers store other things there.
  return DecodedDate{date & 0x1F, (date >> 5) & 0x0F, YearFromField(date >> 9),
                     (time >> 8) & 0x1F, time & 0x3F};
}

uint32_t EncodeDateTime(const DateTime& when) {
  uint32_t date =
      static_cast<uint32_t>(when.day + 32 * when.month + 512 * YearField(when.year));
  uint32_t time = static_cast<uint32_t>(256 * when.hour + when.minute);
  return (date & 0xFFFF) | (time << 16);
}

uint32_t ProdosStampOf(int64_t host_seconds) {
  const DateTime when = LocalDateTimeOf(host_seconds);
  if (when.year < 1940 || when.year > 2039) return 0;
  return EncodeDateTime(when);
}

std::optional<int64_t> HostTimeOfStamp(uint32_t stamp) {
  if (stamp == 0) return std::nullopt;
  const DecodedDate d = DecodeDateTime(stamp);
  return HostTimeOf(DateTime{d.year, d.month, d.day, d.hour, d.minute});
}

}  // namespace prodos
