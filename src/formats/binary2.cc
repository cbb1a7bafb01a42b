#include "formats/binary2.h"

#include <algorithm>
#include <cstring>

#include "formats/byte_fields.h"
#include "formats/squeeze.h"

namespace prodos {
namespace {

constexpr size_t kBlock = 128;
constexpr size_t kMaxName = 64;
// Nothing ProDOS holds unpacks to more.
constexpr size_t kMaxUnsqueezed = 0xFFFFFF;

bool EndsWithQq(const std::string& name) {
  if (name.size() < 3) return false;
  const std::string tail = name.substr(name.size() - 3);
  return tail[0] == '.' && (tail[1] == 'Q' || tail[1] == 'q') &&
         (tail[2] == 'Q' || tail[2] == 'q');
}

bool HasHeaderId(std::span<const uint8_t> h) {
  return h[0] == 0x0A && h[1] == 0x47 && h[2] == 0x4C && h[18] == 0x02;
}

// The fields of a 128-byte header: the name at most 64 bytes, a native
// name only where a short name leaves room for it.
Binary2Entry HeaderFields(std::span<const uint8_t> h) {
  Binary2Entry e;
  e.access = h[3];
  e.file_type = h[4];
  e.aux_type = Get16(h, 5);
  e.storage_type = h[7];
  e.blocks = Get16(h, 8);
  e.modified = Get16(h, 10) | static_cast<uint32_t>(Get16(h, 12)) << 16;
  e.created = Get16(h, 14) | static_cast<uint32_t>(Get16(h, 16)) << 16;
  e.eof = h[20] | h[21] << 8 | h[22] << 16 | static_cast<uint32_t>(h[116]) << 24;
  const size_t name_length = std::min<size_t>(h[23], kMaxName);
  e.name.assign(h.begin() + 24, h.begin() + 24 + name_length);
  if (h[23] <= 15 && h[39] != 0 && h[39] <= 48) {
    e.native_name.assign(h.begin() + 40, h.begin() + 40 + h[39]);
  }
  e.os_type = h[121];
  e.phantom = h[124];
  e.data_flags = h[125];
  e.version = h[126];
  e.files_to_follow = h[127];
  e.is_directory = e.file_type == 0x0F;
  return e;
}

}  // namespace

bool IsBinary2(std::span<const uint8_t> bytes) {
  return bytes.size() >= kBlock && HasHeaderId(bytes);
}

Binary2Archive ReadBinary2(std::span<const uint8_t> bytes) {
  Binary2Archive archive;
  if (!IsBinary2(bytes)) {
    archive.problems.push_back("Not a Binary II file");
    return archive;
  }
  size_t pos = 0;
  int expected_more = -1;  // files the previous header said follow
  while (bytes.size() - pos >= kBlock) {
    const auto h = bytes.subspan(pos, kBlock);
    if (!HasHeaderId(h)) {
      // Padding some programs add at the end; anything else is damage.
      if (expected_more > 0) archive.problems.push_back("Bad Binary II header");
      expected_more = 0;
      break;
    }
    Binary2Entry e = HeaderFields(h);
    if (h[23] > kMaxName) archive.problems.push_back("Bad Binary II name length");
    pos += kBlock;
    e.data_offset = pos;
    // A directory's EOF, when a program wrote one, is no data.
    const uint64_t length = e.is_directory ? 0 : e.eof;
    if (length > bytes.size() - pos) {
      archive.problems.push_back("Binary II file truncated: " + e.name);
      expected_more = 0;
      break;
    }
    e.data.assign(bytes.begin() + pos, bytes.begin() + pos + length);
    // The last file's padding may be missing.
    pos +=
        std::min<uint64_t>((length + kBlock - 1) / kBlock * kBlock, bytes.size() - pos);
    if (HasSqueezeMagic(e.data)) {
      e.unsqueezed = Unsqueeze(e.data, true, kMaxUnsqueezed);
      if (EndsWithQq(e.name)) e.name.resize(e.name.size() - 3);
      if (!e.unsqueezed->ok()) {
        archive.problems.push_back("Bad squeezed file: " + e.name + " (" +
                                   e.unsqueezed->error + ")");
      }
    }
    expected_more = e.files_to_follow;
    if (e.phantom == 0) archive.entries.push_back(std::move(e));
  }
  if (expected_more > 0) {
    archive.problems.push_back(
        "Binary II file truncated: " + std::to_string(expected_more) +
        " more files were to follow");
  }
  return archive;
}

std::array<uint8_t, 128> EncodeBinary2Header(const Binary2Entry& e) {
  std::array<uint8_t, 128> h{};
  h[0] = 0x0A;
  h[1] = 0x47;
  h[2] = 0x4C;
  h[3] = e.access;
  h[4] = e.file_type;
  h[5] = static_cast<uint8_t>(e.aux_type);
  h[6] = static_cast<uint8_t>(e.aux_type >> 8);
  h[7] = e.storage_type;
  h[8] = static_cast<uint8_t>(e.blocks);
  h[9] = static_cast<uint8_t>(e.blocks >> 8);
  for (int i = 0; i < 4; ++i) {
    h[10 + i] = static_cast<uint8_t>(e.modified >> (8 * i));
    h[14 + i] = static_cast<uint8_t>(e.created >> (8 * i));
  }
  h[18] = 0x02;
  h[20] = static_cast<uint8_t>(e.eof);
  h[21] = static_cast<uint8_t>(e.eof >> 8);
  h[22] = static_cast<uint8_t>(e.eof >> 16);
  h[116] = static_cast<uint8_t>(e.eof >> 24);
  const size_t name_length = std::min(e.name.size(), kMaxName);
  h[23] = static_cast<uint8_t>(name_length);
  std::memcpy(h.data() + 24, e.name.data(), name_length);
  h[121] = e.os_type;
  h[124] = e.phantom;
  h[125] = e.data_flags;
  h[126] = e.version;
  h[127] = e.files_to_follow;
  return h;
}

std::vector<uint8_t> WriteBinary2(const std::vector<Binary2Entry>& entries) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < entries.size(); ++i) {
    Binary2Entry e = entries[i];
    e.files_to_follow =
        static_cast<uint8_t>(std::min<size_t>(entries.size() - 1 - i, 255));
    e.eof = e.is_directory ? 0 : static_cast<uint32_t>(e.data.size());
    const auto header = EncodeBinary2Header(e);
    out.insert(out.end(), header.begin(), header.end());
    if (!e.is_directory) {
      out.insert(out.end(), e.data.begin(), e.data.end());
      out.resize((out.size() + kBlock - 1) / kBlock * kBlock, 0);
    }
  }
  return out;
}

}  // namespace prodos
