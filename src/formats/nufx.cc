#include "formats/nufx.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "formats/byte_fields.h"
#include "formats/crc16.h"
#include "formats/nufx_lzw.h"
#include "formats/squeeze.h"

namespace prodos {
namespace {

constexpr uint8_t kMasterId[6] = {0x4E, 0xF5, 0x46, 0xE9, 0x6C, 0xE5};
constexpr uint8_t kRecordId[4] = {0x4E, 0xF5, 0x46, 0xD8};
constexpr uint8_t kSeaId[3] = {0xA2, 0x2E, 0x00};

// The fixed part of a record header, through the archived date.
constexpr size_t kRecordFixed = 56;
constexpr size_t kThreadHeaderSize = 16;
// Bounds past which a header is taken as damaged, not as a wish to
// allocate: no archiver writes anything near them.
constexpr uint16_t kMaxAttribCount = 1024;
constexpr uint16_t kMaxNameLength = 1024;
constexpr uint32_t kMaxThreads = 64;
// Nothing ProDOS can hold is larger: a file's EOF is 24 bits, a volume
// 65535 blocks.
constexpr uint64_t kMaxForkLength = 0xFFFFFF;
constexpr uint64_t kMaxDiskLength = 65535ull * 512;

bool HasAt(std::span<const uint8_t> bytes, size_t at, std::span<const uint8_t> id) {
  return at <= bytes.size() && bytes.size() - at >= id.size() &&
         std::memcmp(bytes.data() + at, id.data(), id.size()) == 0;
}
bool MasterAt(std::span<const uint8_t> bytes, size_t at) {
  return HasAt(bytes, at, kMasterId);
}
bool SeaAt(std::span<const uint8_t> bytes, size_t at) {
  return HasAt(bytes, at, kSeaId) && MasterAt(bytes, at + kNuSeaOffset);
}
bool Binary2HeaderAtStart(std::span<const uint8_t> bytes) {
  return bytes.size() >= kBinary2HeaderSize && bytes[0] == 0x0A && bytes[1] == 0x47 &&
         bytes[2] == 0x4C && bytes[18] == 0x02;
}

NuDateTime DateAt(std::span<const uint8_t> b, size_t at) {
  NuDateTime d;
  std::memcpy(d.raw.data(), b.data() + at, 8);
  return d;
}

std::string StripHighIfAllSet(std::string name) {
  if (name.empty()) return name;
  for (char c : name) {
    if ((static_cast<uint8_t>(c) & 0x80) == 0) return name;
  }
  for (char& c : name) c = static_cast<char>(static_cast<uint8_t>(c) & 0x7F);
  return name;
}

std::string Shown(const NuRecord& record, size_t index) {
  if (!record.name.empty()) return record.name;
  return "(record " + std::to_string(index + 1) + ")";
}

const char* ThreadWhat(uint16_t kind) {
  switch (kind) {
    case kNuKindDataFork:
      return "data fork";
    case kNuKindDiskImage:
      return "disk image";
    default:
      return "resource fork";
  }
}

// The fields of the header's fixed part (it is there); the thread count.
uint32_t ReadFixedFields(std::span<const uint8_t> bytes, size_t pos, NuRecord& r) {
  r.attrib_count = Get16(bytes, pos + 6);
  r.version = Get16(bytes, pos + 8);
  r.file_sys_id = Get16(bytes, pos + 14);
  r.separator = bytes[pos + 16];
  r.access = Get32(bytes, pos + 18);
  r.file_type = Get32(bytes, pos + 22);
  r.extra_type = Get32(bytes, pos + 26);
  r.storage_type = Get16(bytes, pos + 30);
  r.created = DateAt(bytes, pos + 32);
  r.modified = DateAt(bytes, pos + 40);
  r.archived = DateAt(bytes, pos + 48);
  return Get32(bytes, pos + 10);
}

// A version 1+ header's option list: GS/ShrinkIt has been seen to claim
// more than there is room for before the filename length.
std::vector<uint8_t> OptionList(std::span<const uint8_t> bytes, size_t pos,
                                size_t attrib_count) {
  const size_t room = attrib_count - 2 - (kRecordFixed + 2);
  const size_t size = std::min<size_t>(Get16(bytes, pos + kRecordFixed), room);
  const auto from = bytes.begin() + pos + kRecordFixed + 2;
  return {from, from + size};
}

// The thread headers at `threads_at` (they are there), each thread's data
// after the one before it; where the last one's data ends.
uint64_t ReadThreadHeaders(std::span<const uint8_t> bytes, size_t threads_at,
                           uint32_t count, NuRecord& r) {
  uint64_t data_at = threads_at + uint64_t{count} * kThreadHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = threads_at + i * kThreadHeaderSize;
    NuThread t;
    t.thread_class = Get16(bytes, at);
    t.format = Get16(bytes, at + 2);
    t.kind = Get16(bytes, at + 4);
    t.crc = Get16(bytes, at + 6);
    t.thread_eof = Get32(bytes, at + 8);
    t.comp_eof = Get32(bytes, at + 12);
    t.data_offset = data_at;
    data_at += t.comp_eof;
    r.threads.push_back(t);
  }
  return data_at;
}

// The filename thread names the record, even a damaged one, when its
// bytes are there.
void NameFromThread(std::span<const uint8_t> bytes, NuRecord& r) {
  for (const NuThread& t : r.threads) {
    if (t.thread_class != kNuClassFilename || t.kind != 0) continue;
    if (t.data_offset <= bytes.size() && bytes.size() - t.data_offset >= t.comp_eof) {
      const size_t n = std::min<size_t>(t.thread_eof, t.comp_eof);
      const auto from = bytes.begin() + t.data_offset;
      r.name = StripHighIfAllSet(std::string(from, from + n));
    }
    return;
  }
}

// Reads the record at `pos`; false when its extent is not known (the
// header is cut short or impossible), so the next one must be searched.
bool ParseRecord(std::span<const uint8_t> bytes, size_t pos, NuRecord& r) {
  r.offset = pos;
  const size_t available = bytes.size() - pos;
  auto fail = [&](const char* why) {
    r.damaged = true;
    r.problems.push_back(why);
    r.length = available;
    return false;
  };
  if (available < kRecordFixed + 2) return fail("record header truncated");
  const uint32_t total_threads = ReadFixedFields(bytes, pos, r);
  const size_t min_attrib = r.version == 0 ? kRecordFixed + 2 : kRecordFixed + 4;
  if (r.attrib_count < min_attrib || r.attrib_count > kMaxAttribCount) {
    return fail("impossible record header length");
  }
  if (total_threads > kMaxThreads) return fail("impossible thread count");
  if (available < r.attrib_count) return fail("record header truncated");
  if (r.version > 0) r.option_list = OptionList(bytes, pos, r.attrib_count);
  const uint16_t name_length = Get16(bytes, pos + r.attrib_count - 2);
  if (name_length > kMaxNameLength) return fail("impossible filename length");
  const size_t threads_at = pos + r.attrib_count + name_length;
  if (threads_at > bytes.size() ||
      (bytes.size() - threads_at) / kThreadHeaderSize < total_threads) {
    return fail("record header truncated");
  }
  const size_t header_end = threads_at + total_threads * kThreadHeaderSize;
  r.header_length = header_end - pos;
  r.name = StripHighIfAllSet(
      std::string(bytes.begin() + pos + r.attrib_count, bytes.begin() + threads_at));
  const uint64_t data_end = ReadThreadHeaders(bytes, threads_at, total_threads, r);
  NameFromThread(bytes, r);
  if (data_end > bytes.size()) return fail("record truncated");
  r.length = data_end - pos;
  if (Crc16(bytes.subspan(pos + 6, header_end - pos - 6)) != Get16(bytes, pos + 4)) {
    r.damaged = true;
    r.problems.push_back("record header CRC does not match");
  }
  if (r.version > 3) {
    r.damaged = true;
    r.problems.push_back("unknown record version " + std::to_string(r.version));
  }
  return true;
}

// The record's comment, and whether it holds a disk image and how large.
void ReadRecordThreads(std::span<const uint8_t> bytes, NuRecord& r,
                       NuLzwExpander* expander) {
  for (size_t i = 0; i < r.threads.size(); ++i) {
    const NuThread& t = r.threads[i];
    const auto buffer = bytes.subspan(t.data_offset, t.comp_eof);
    if (t.thread_class == kNuClassMessage && t.kind == kNuKindComment) {
      if (r.comment) continue;
      if (t.format == kNuFormatStored) {
        const size_t n = std::min<size_t>(t.thread_eof, t.comp_eof);
        r.comment.emplace(buffer.begin(), buffer.begin() + n);
      } else {
        const uint64_t length = std::min<uint64_t>(t.thread_eof, 65535);
        Unpacked u = expander != nullptr ? UnpackNuThread(bytes, t, length, *expander)
                                         : UnpackNuThread(bytes, t, length);
        if (u.ok()) r.comment = std::move(u.data);
      }
    } else if (t.thread_class == kNuClassData && t.kind == kNuKindDiskImage) {
      if (r.disk_thread < 0) r.disk_thread = static_cast<int>(i);
    }
  }
  if (r.disk_thread >= 0) {
    r.is_disk = true;
    // Some ShrinkIt versions wrote a wrong thread EOF and a storage type
    // that is no block size: the block count times 512 is the size then.
    const uint64_t blocks = r.extra_type;
    if (r.storage_type <= 13) {
      r.disk_size = blocks * 512;
    } else if (r.storage_type == 256 && blocks == 280 && r.file_sys_id == 2) {
      r.disk_size = blocks * 512;  // a 140K DOS 3.3 disk, never a 70K one
    } else {
      r.disk_size = blocks * r.storage_type;
    }
  }
}

// The forks or the disk image unpacked (the first thread of each kind);
// false when one is damaged. `notes` says what is not unpacked here.
bool UnpackForks(std::span<const uint8_t> bytes, NuRecord& r, const std::string& shown,
                 NuLzwExpander& expander, std::vector<std::string>& notes) {
  bool bad = false;
  for (const NuThread& t : r.threads) {
    if (t.thread_class != kNuClassData || t.kind > kNuKindResourceFork) continue;
    std::optional<Unpacked>& slot = t.kind == kNuKindDataFork    ? r.data_fork
                                    : t.kind == kNuKindDiskImage ? r.disk_image
                                                                 : r.resource_fork;
    if (slot) continue;
    const char* what = ThreadWhat(t.kind);
    const uint64_t length = t.kind == kNuKindDiskImage ? r.disk_size : t.thread_eof;
    const uint64_t limit = t.kind == kNuKindDiskImage ? kMaxDiskLength : kMaxForkLength;
    slot.emplace();
    if (length > limit) {
      slot->error = "too large to unpack";
      slot->unsupported = true;
      r.problems.push_back(std::string(what) + " too large to unpack");
      notes.push_back(shown + ": " + what + " too large to unpack");
      continue;
    }
    if (t.format != kNuFormatStored && t.format != kNuFormatSqueeze &&
        t.format != kNuFormatLzw1 && t.format != kNuFormatLzw2) {
      slot->error = NuFormatName(t.format) + " format not unpacked here";
      slot->unsupported = true;
      r.problems.push_back(std::string(what) + " in " + NuFormatName(t.format) +
                           " format, not unpacked");
      notes.push_back(shown + ": " + what + " in " + NuFormatName(t.format) +
                      " format, not unpacked");
      continue;
    }
    *slot = UnpackNuThread(bytes, t, length, expander);
    // Version 3 keeps a CRC of the unpacked data in the thread header.
    if (slot->ok() && r.version == 3 && Crc16(slot->data, 0xFFFF) != t.crc) {
      slot->error = "CRC does not match";
    }
    if (!slot->ok()) {
      bad = true;
      r.problems.push_back(std::string(what) + ": " + slot->error);
    }
  }
  return !bad;
}

}  // namespace

std::string NuFormatName(uint16_t format) {
  switch (format) {
    case 0:
      return "uncompressed";
    case 1:
      return "Squeeze";
    case 2:
      return "LZW/1";
    case 3:
      return "LZW/2";
    case 4:
      return "LZC-12";
    case 5:
      return "LZC-16";
    case 6:
      return "deflate";
    case 7:
      return "bzip2";
    default:
      return "format " + std::to_string(format);
  }
}

bool NuDateTime::IsSet() const {
  return std::any_of(raw.begin(), raw.end(), [](uint8_t b) { return b != 0; });
}

uint32_t NuDateTime::ToProdos() const {
  if (!IsSet()) return 0;
  const uint32_t minute = raw[1], hour = raw[2], day = raw[4], month = raw[5];
  const uint32_t year = 1900u + raw[3];
  if (minute > 59 || hour > 23 || day > 30 || month > 11) return 0;
  if (year < 1940 || year > 2039) return 0;
  const uint32_t date = (year % 100) << 9 | (month + 1) << 5 | (day + 1);
  const uint32_t time = hour << 8 | minute;
  return date | time << 16;
}

NuDateTime NuDateTime::FromProdos(uint32_t prodos) {
  NuDateTime d;
  const uint32_t date = prodos & 0xFFFF;
  const uint32_t time = prodos >> 16;
  const uint32_t year_field = date >> 9;
  const uint32_t month = (date >> 5) & 0x0F;
  const uint32_t day = date & 0x1F;
  if (date == 0 || month < 1 || month > 12 || day < 1) return d;
  const uint32_t hour = std::min<uint32_t>((time >> 8) & 0x1F, 23);
  const uint32_t minute = std::min<uint32_t>(time & 0x3F, 59);
  const uint32_t year = year_field < 40 ? 2000 + year_field : 1900 + year_field;
  d.raw[1] = static_cast<uint8_t>(minute);
  d.raw[2] = static_cast<uint8_t>(hour);
  d.raw[3] = static_cast<uint8_t>(year - 1900);
  d.raw[4] = static_cast<uint8_t>(day - 1);
  d.raw[5] = static_cast<uint8_t>(month - 1);
  // Weekday by Sakamoto's method, 1 = Sunday.
  static constexpr int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const int y = static_cast<int>(month < 3 ? year - 1 : year);
  const int weekday =
      (y + y / 4 - y / 100 + y / 400 + kOffsets[month - 1] + static_cast<int>(day)) % 7;
  d.raw[7] = static_cast<uint8_t>(weekday + 1);
  return d;
}

std::optional<NuLocation> FindNuFx(std::span<const uint8_t> bytes) {
  if (MasterAt(bytes, 0)) return NuLocation{NuWrapper::kNone, 0};
  if (SeaAt(bytes, 0)) return NuLocation{NuWrapper::kSea, kNuSeaOffset};
  // A Binary II file whose only entry is the archive (files to follow 0).
  if (Binary2HeaderAtStart(bytes) && bytes[127] == 0) {
    if (MasterAt(bytes, kBinary2HeaderSize)) {
      return NuLocation{NuWrapper::kBinary2, kBinary2HeaderSize};
    }
    if (SeaAt(bytes, kBinary2HeaderSize)) {
      return NuLocation{NuWrapper::kBinary2Sea, kBinary2HeaderSize + kNuSeaOffset};
    }
  }
  return std::nullopt;
}

Unpacked UnpackNuThread(std::span<const uint8_t> file, const NuThread& thread,
                        uint64_t length) {
  NuLzwExpander expander;
  return UnpackNuThread(file, thread, length, expander);
}

Unpacked UnpackNuThread(std::span<const uint8_t> file, const NuThread& thread,
                        uint64_t length, NuLzwExpander& expander) {
  Unpacked result;
  if (thread.data_offset > file.size() ||
      file.size() - thread.data_offset < thread.comp_eof) {
    result.error = "thread truncated";
    return result;
  }
  const auto packed = file.subspan(thread.data_offset, thread.comp_eof);
  switch (thread.format) {
    case kNuFormatStored:
      if (length > packed.size()) {
        result.error = "thread shorter than its data";
      } else {
        result.data.assign(packed.begin(), packed.begin() + length);
      }
      break;
    case kNuFormatSqueeze:
      result = Unsqueeze(packed, HasSqueezeMagic(packed), length);
      if (result.ok() && result.data.size() != length) {
        result.error = "squeezed data shorter than its length";
      }
      break;
    case kNuFormatLzw1:
    case kNuFormatLzw2:
      if (length > UINT32_MAX) {
        result.error = "too large to unpack";
        result.unsupported = true;
        break;
      }
      result = expander.Expand(
          thread.format == kNuFormatLzw1 ? NuLzwKind::kLzw1 : NuLzwKind::kLzw2, packed,
          static_cast<uint32_t>(length));
      break;
    default:
      result.error = NuFormatName(thread.format) + " format not unpacked here";
      result.unsupported = true;
      break;
  }
  return result;
}

namespace {

// Where the next record id is from `from` on.
std::optional<size_t> NextRecordId(std::span<const uint8_t> bytes, size_t from) {
  const auto next = std::search(bytes.begin() + from, bytes.end(), std::begin(kRecordId),
                                std::end(kRecordId));
  if (next == bytes.end()) return std::nullopt;
  return static_cast<size_t>(next - bytes.begin());
}

// The master header's fields (its 48 bytes are there) and whether its CRC
// holds.
void ReadMasterHeader(std::span<const uint8_t> bytes, size_t off, NuArchive& archive) {
  archive.total_records = Get32(bytes, off + 8);
  archive.created = DateAt(bytes, off + 12);
  archive.modified = DateAt(bytes, off + 20);
  archive.master_version = Get16(bytes, off + 28);
  archive.master_eof = Get32(bytes, off + 38);
  archive.master_header_ok =
      Crc16(bytes.subspan(off + 8, kNuMasterHeaderSize - 8)) == Get16(bytes, off + 6);
  if (!archive.master_header_ok) {
    archive.problems.push_back("Bad ShrinkIt master header");
  }
}

// Reads the record at `pos` (the `index`th) into `archive`, with its
// forks when there is an `expander`; where the next record starts, or
// std::nullopt when none can be found.
std::optional<size_t> ReadRecordAt(std::span<const uint8_t> bytes, size_t pos,
                                   size_t index, NuLzwExpander* expander,
                                   NuArchive& archive) {
  NuRecord record;
  const bool extent_known = ParseRecord(bytes, pos, record);
  bool bad = record.damaged;
  std::vector<std::string> notes;
  if (!record.damaged) {
    ReadRecordThreads(bytes, record, expander);
    if (expander && !UnpackForks(bytes, record, Shown(record, index), *expander, notes))
      bad = true;
  }
  if (bad) archive.problems.push_back("Bad ShrinkIt record: " + Shown(record, index));
  archive.problems.insert(archive.problems.end(), notes.begin(), notes.end());
  archive.records.push_back(std::move(record));
  NuRecord& r = archive.records.back();
  if (extent_known) return static_cast<size_t>(r.offset + r.length);
  // The damaged record is taken to end where the next one starts.
  const auto next = NextRecordId(bytes, pos + 4);
  if (next) r.length = *next - pos;
  return next;
}

}  // namespace

NuArchive ReadNuFx(std::span<const uint8_t> bytes, bool unpack) {
  NuArchive archive;
  const auto where = FindNuFx(bytes);
  if (!where) {
    archive.problems.push_back("Not a ShrinkIt archive");
    return archive;
  }
  archive.location = *where;
  const size_t off = where->offset;
  if (bytes.size() - off < kNuMasterHeaderSize) {
    archive.problems.push_back("ShrinkIt archive truncated");
    return archive;
  }
  ReadMasterHeader(bytes, off, archive);
  // With a damaged master header its count means nothing: read what
  // records there are.
  const uint64_t wanted = archive.master_header_ok ? archive.total_records : UINT64_MAX;
  std::optional<NuLzwExpander> expander;
  if (unpack) expander.emplace();
  size_t pos = off + kNuMasterHeaderSize;
  uint64_t found = 0;
  while (found < wanted && pos < bytes.size()) {
    if (!HasAt(bytes, pos, kRecordId)) {
      // Damage between records: go on at the next record there is.
      const auto next = NextRecordId(bytes, pos);
      if (!next) break;
      archive.problems.push_back("Bad ShrinkIt data before record " +
                                 std::to_string(found + 1));
      pos = *next;
    }
    const auto next =
        ReadRecordAt(bytes, pos, found, expander ? &*expander : nullptr, archive);
    ++found;
    if (!next) break;
    pos = *next;
  }
  if (archive.master_header_ok && found < archive.total_records) {
    archive.problems.push_back("ShrinkIt archive truncated: " + std::to_string(found) +
                               " of " + std::to_string(archive.total_records) +
                               " records");
  }
  return archive;
}

void UnpackNuRecord(std::span<const uint8_t> bytes, NuRecord& record, size_t index,
                    NuLzwExpander& expander, std::vector<std::string>& problems) {
  if (record.damaged) return;
  std::vector<std::string> notes;
  if (!UnpackForks(bytes, record, Shown(record, index), expander, notes))
    problems.push_back("Bad ShrinkIt record: " + Shown(record, index));
  problems.insert(problems.end(), notes.begin(), notes.end());
}

namespace {

struct OutThread {
  NuThread header;
  std::vector<uint8_t> data;
};

OutThread PackDataThread(uint16_t kind, std::span<const uint8_t> data,
                         NuLzwCompressor& compressor) {
  OutThread t;
  t.header.thread_class = kNuClassData;
  t.header.kind = kind;
  t.header.crc = Crc16(data, 0xFFFF);
  t.header.thread_eof = static_cast<uint32_t>(data.size());
  std::vector<uint8_t> packed;
  if (!data.empty()) packed = compressor.Compress(NuLzwKind::kLzw2, data);
  if (!data.empty() && packed.size() < data.size()) {
    t.header.format = kNuFormatLzw2;
    t.data = std::move(packed);
  } else {
    t.header.format = kNuFormatStored;
    t.data.assign(data.begin(), data.end());
  }
  t.header.comp_eof = static_cast<uint32_t>(t.data.size());
  return t;
}

void PutThreadHeader(std::vector<uint8_t>& out, const NuThread& t) {
  Put16(out, t.thread_class);
  Put16(out, t.format);
  Put16(out, t.kind);
  Put16(out, t.crc);
  Put32(out, t.thread_eof);
  Put32(out, t.comp_eof);
}

OutThread StoredThread(uint16_t thread_class, uint16_t kind,
                       std::span<const uint8_t> data) {
  OutThread t;
  t.header.thread_class = thread_class;
  t.header.kind = kind;
  t.data.assign(data.begin(), data.end());
  t.header.thread_eof = t.header.comp_eof = static_cast<uint32_t>(t.data.size());
  return t;
}

// The filename, the comment, then the forks or `disk`, packed.
std::vector<OutThread> ThreadsOf(const NuNewRecord& record,
                                 std::optional<std::span<const uint8_t>> disk,
                                 NuLzwCompressor& compressor) {
  std::vector<OutThread> threads;
  threads.push_back(StoredThread(
      kNuClassFilename, 0,
      {reinterpret_cast<const uint8_t*>(record.name.data()), record.name.size()}));
  if (record.comment)
    threads.push_back(StoredThread(kNuClassMessage, kNuKindComment, *record.comment));
  if (disk) threads.push_back(PackDataThread(kNuKindDiskImage, *disk, compressor));
  if (record.data_fork)
    threads.push_back(PackDataThread(kNuKindDataFork, *record.data_fork, compressor));
  if (record.resource_fork) {
    threads.push_back(
        PackDataThread(kNuKindResourceFork, *record.resource_fork, compressor));
  }
  return threads;
}

// The storage type given, else the forks': 5 with a resource fork, else
// seedling, sapling or tree by size.
uint16_t StorageTypeOf(const NuNewRecord& record) {
  if (record.storage_type != 0) return record.storage_type;
  if (record.resource_fork) return 5;
  if (!record.data_fork) return 0;
  const size_t size = record.data_fork->size();
  return size <= 512 ? 1 : size < 131072 ? 2 : 3;
}

// The record header through its thread headers, its CRC filled in.
void PutRecordHeader(std::vector<uint8_t>& out, const NuNewRecord& record,
                     const std::vector<OutThread>& threads, size_t attrib_count) {
  const size_t start = out.size();
  for (uint8_t b : kRecordId) out.push_back(b);
  Put16(out, 0);  // the CRC, once the header is complete
  Put16(out, static_cast<uint32_t>(attrib_count));
  Put16(out, 3);
  Put32(out, static_cast<uint32_t>(threads.size()));
  Put16(out, record.file_sys_id);
  out.push_back(record.separator);
  out.push_back(0);
  Put32(out, record.access);
  Put32(out, record.file_type);
  Put32(out, record.extra_type);
  Put16(out, StorageTypeOf(record));
  for (const NuDateTime* d : {&record.created, &record.modified, &record.archived}) {
    out.insert(out.end(), d->raw.begin(), d->raw.end());
  }
  const size_t options = record.option_list.size();
  Put16(out, static_cast<uint32_t>(options));
  out.insert(out.end(), record.option_list.begin(), record.option_list.end());
  if (options & 1) out.push_back(0);
  Put16(out, 0);  // no header filename: it is in its thread
  for (const OutThread& t : threads) PutThreadHeader(out, t.header);
  UpdateNuRecordCrc(std::span<uint8_t>(out).subspan(start));
}

// The record at the end of `out` (which grows as a vector does: an
// archive of many records is not copied again for each), with `disk` as
// its disk image when there is one.
void AppendNuRecord(std::vector<uint8_t>& out, const NuNewRecord& record,
                    std::optional<std::span<const uint8_t>> disk,
                    NuLzwCompressor& compressor) {
  const std::vector<OutThread> threads = ThreadsOf(record, disk, compressor);
  const size_t options = record.option_list.size();
  const size_t attrib_count = kRecordFixed + 2 + options + (options & 1) + 2;
  size_t total = attrib_count + threads.size() * kThreadHeaderSize;
  for (const OutThread& t : threads) total += t.data.size();
  if (out.capacity() - out.size() < total)
    out.reserve(std::max(out.size() + total, 2 * out.size()));
  PutRecordHeader(out, record, threads, attrib_count);
  for (const OutThread& t : threads) out.insert(out.end(), t.data.begin(), t.data.end());
}

}  // namespace

std::vector<uint8_t> EncodeNuRecord(const NuNewRecord& record) {
  NuLzwCompressor compressor;
  return EncodeNuRecord(record, compressor);
}

std::vector<uint8_t> EncodeNuRecord(const NuNewRecord& record,
                                    NuLzwCompressor& compressor) {
  std::vector<uint8_t> out;
  AppendNuRecord(out, record, record.disk_image, compressor);
  return out;
}

std::array<uint8_t, kNuMasterHeaderSize> MakeNuMasterHeader(uint32_t records,
                                                            uint32_t master_eof,
                                                            const NuDateTime& created,
                                                            const NuDateTime& modified) {
  std::array<uint8_t, kNuMasterHeaderSize> h{};
  std::memcpy(h.data(), kMasterId, 6);
  std::memcpy(h.data() + 12, created.raw.data(), 8);
  std::memcpy(h.data() + 20, modified.raw.data(), 8);
  Set16(h, 28, 2);
  UpdateNuMasterHeader(h, records, master_eof);
  return h;
}

void UpdateNuMasterHeader(std::span<uint8_t> header, uint32_t records,
                          uint32_t master_eof) {
  Set32(header, 8, records);
  if (Get16(header, 28) >= 1) Set32(header, 38, master_eof);
  Set16(header, 6, Crc16(header.subspan(8, kNuMasterHeaderSize - 8)));
}

std::vector<uint8_t> WriteNuFx(const std::vector<NuNewRecord>& records,
                               const NuDateTime& when) {
  NuFxWriter writer(when);
  for (const NuNewRecord& record : records) writer.Add(record);
  return writer.Finish();
}

NuFxWriter::NuFxWriter(const NuDateTime& when) : out_(kNuMasterHeaderSize), when_(when) {}

void NuFxWriter::Add(const NuNewRecord& record) {
  AppendNuRecord(out_, record, record.disk_image, compressor_);
  ++count_;
}

void NuFxWriter::Add(const NuNewRecord& record, std::span<const uint8_t> disk_image) {
  AppendNuRecord(out_, record, disk_image, compressor_);
  ++count_;
}

std::vector<uint8_t> NuFxWriter::Finish() {
  const auto header =
      MakeNuMasterHeader(count_, static_cast<uint32_t>(out_.size()), when_, when_);
  std::copy(header.begin(), header.end(), out_.begin());
  return std::move(out_);
}

void SetNuThreadHeader(std::span<uint8_t> header, size_t thread_index,
                       const NuThread& t) {
  const size_t attrib_count = Get16(header, 6);
  const size_t at =
      attrib_count + Get16(header, attrib_count - 2) + thread_index * kThreadHeaderSize;
  Set16(header, at, t.thread_class);
  Set16(header, at + 2, t.format);
  Set16(header, at + 4, t.kind);
  Set16(header, at + 6, t.crc);
  Set32(header, at + 8, t.thread_eof);
  Set32(header, at + 12, t.comp_eof);
}

void UpdateNuRecordCrc(std::span<uint8_t> header) {
  Set16(header, 4, Crc16(header.subspan(6)));
}

std::vector<uint8_t> RewrapNuFx(std::span<const uint8_t> old_file,
                                const NuLocation& where, std::vector<uint8_t> archive) {
  if (where.wrapper == NuWrapper::kNone) return archive;
  std::vector<uint8_t> out;
  const bool binary2 =
      where.wrapper == NuWrapper::kBinary2 || where.wrapper == NuWrapper::kBinary2Sea;
  const bool sea =
      where.wrapper == NuWrapper::kSea || where.wrapper == NuWrapper::kBinary2Sea;
  if (binary2) out.assign(old_file.begin(), old_file.begin() + kBinary2HeaderSize);
  if (sea) {
    const size_t sea_start = out.size();
    out.insert(out.end(), old_file.begin() + sea_start,
               old_file.begin() + sea_start + kNuSeaOffset);
    const uint32_t length = static_cast<uint32_t>(archive.size());
    const auto segment = std::span<uint8_t>(out).subspan(sea_start);
    Set32(segment, 0x2EA2, length + 68);  // the segment's BYTECNT
    Set32(segment, 0x2EAA, length);       // its LENGTH
    Set32(segment, 0x2EE1, length);       // the LCONST holding the archive
  }
  out.insert(out.end(), archive.begin(), archive.end());
  if (sea) out.push_back(0);  // the OMF END record
  if (binary2) {
    const uint32_t eof = static_cast<uint32_t>(out.size() - kBinary2HeaderSize);
    const uint32_t blocks = (eof + 511) / 512;
    out[20] = static_cast<uint8_t>(eof);
    out[21] = static_cast<uint8_t>(eof >> 8);
    out[22] = static_cast<uint8_t>(eof >> 16);
    out[116] = static_cast<uint8_t>(eof >> 24);
    out[8] = static_cast<uint8_t>(blocks);
    out[9] = static_cast<uint8_t>(blocks >> 8);
    out[114] = static_cast<uint8_t>(blocks >> 16);
    out[115] = static_cast<uint8_t>(blocks >> 24);
    out.resize(kBinary2HeaderSize + (eof + 127) / 128 * 128, 0);
  }
  return out;
}

}  // namespace prodos
