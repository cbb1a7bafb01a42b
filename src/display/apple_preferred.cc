// Apple Preferred pictures ($C0/$0002): blocks of a length, a name and
// data; the picture is the MAIN block's, with a palette a line from a
// MULTIPAL block when there is one.
#include <algorithm>
#include <optional>

#include "display/pack_bytes.h"
#include "display/super_hires_picture.h"
#include "formats/byte_fields.h"

namespace prodos {
namespace {

constexpr std::size_t kTableBytes = 32;
constexpr int kMostPixels = 1280, kMostLines = 1024;

struct Block {
  std::string kind;
  std::span<const uint8_t> data;
};

// Every block, as far as their lengths can be believed: a block that says
// it runs past the end of the file ends there; a length too short for its
// own header ends the walk.
std::vector<Block> ReadBlocks(std::span<const uint8_t> bytes,
                              std::vector<std::string>& faults) {
  std::vector<Block> blocks;
  std::size_t at = 0;
  while (bytes.size() - at >= 5) {
    const uint32_t length = Get32(bytes, at);
    const std::size_t name_length = bytes[at + 4];
    if (length < 5 + name_length) {
      faults.push_back("a block's length is damaged: the blocks after it are left out");
      break;
    }
    std::size_t end = at + length;
    if (length > bytes.size() - at) {
      faults.push_back("a block runs past the end of the file");
      end = bytes.size();
    }
    if (at + 5 + name_length > end) break;
    const auto* name = reinterpret_cast<const char*>(bytes.data() + at + 5);
    blocks.push_back({std::string(name, name_length),
                      bytes.subspan(at + 5 + name_length, end - at - 5 - name_length)});
    at = end;
  }
  return blocks;
}

std::optional<std::span<const uint8_t>> Named(const std::vector<Block>& blocks,
                                              const std::string& kind) {
  for (const Block& block : blocks) {
    if (block.kind == kind) return block.data;
  }
  return std::nullopt;
}

// The MAIN block's fields before its packed lines.
struct MainHeader {
  std::size_t line_bytes = 0;
  std::vector<Palette> tables;
  std::size_t lines = 0;
  std::size_t directory = 0;  // where the directory of lines starts
};

std::optional<MainHeader> ReadMainHeader(std::span<const uint8_t> main) {
  if (main.size() < 6) return std::nullopt;
  MainHeader header;
  const int pixels = Get16(main, 2);
  const std::size_t tables = Get16(main, 4);
  const std::size_t lines_at = 6 + tables * kTableBytes;
  if (lines_at + 2 > main.size()) return std::nullopt;
  header.lines = Get16(main, lines_at);
  if (pixels < 1 || pixels > kMostPixels || header.lines < 1 ||
      header.lines > static_cast<std::size_t>(kMostLines))
    return std::nullopt;
  header.directory = lines_at + 2;
  // PixelsPerScanLine counts pixels of the lines' mode, whatever the
  // master mode says (files are found with 640 there over lines of 320),
  // and whole bytes only: a line of 319 pixels is kept in 159 bytes.
  bool all_wide = true;
  for (std::size_t y = 0; y < header.lines; ++y) {
    const std::size_t entry = header.directory + y * 4;
    if (entry + 4 <= main.size() && !(Get16(main, entry + 2) & 0x80)) all_wide = false;
  }
  header.line_bytes = std::max(1, all_wide ? pixels / 4 : pixels / 2);
  for (std::size_t t = 0; t < tables; ++t)
    header.tables.push_back(ReadPalette(main.subspan(6 + t * kTableBytes, kTableBytes)));
  return header;
}

}  // namespace

bool ReadApplePreferred(std::span<const uint8_t> bytes, SuperHiResScreen& out) {
  const std::vector<Block> blocks = ReadBlocks(bytes, out.faults);
  const auto main = Named(blocks, "MAIN");
  if (!main) return false;
  const auto header = ReadMainHeader(*main);
  if (!header) return false;
  out.short_fault = "packed data ends early";
  out.line_bytes = header->line_bytes;
  out.unpacked.assign(header->lines * header->line_bytes, 0);
  std::vector<Palette> line_tables;
  if (const auto multipal = Named(blocks, "MULTIPAL");
      multipal && multipal->size() >= 2) {
    out.multipalette = true;
    const std::size_t count = Get16(*multipal, 0);
    for (std::size_t t = 0; t < count && 2 + (t + 1) * kTableBytes <= multipal->size();
         ++t)
      line_tables.push_back(
          ReadPalette(multipal->subspan(2 + t * kTableBytes, kTableBytes)));
  }
  std::size_t packed = header->directory + header->lines * 4;
  std::vector<int> no_table;
  for (std::size_t y = 0; y < header->lines; ++y) {
    SuperHiResLine line;
    const std::size_t entry = header->directory + y * 4;
    if (entry + 4 > main->size()) {  // the directory itself is cut short
      out.lines.push_back(line);
      continue;
    }
    const std::size_t length = Get16(*main, entry);
    const uint16_t mode = Get16(*main, entry + 2);
    line.wide = mode & 0x80;
    line.fill = !line.wide && (mode & 0x20);
    if (y < line_tables.size()) {
      line.palette = line_tables[y];
    } else if ((mode & 15) < header->tables.size()) {
      line.palette = header->tables[mode & 15];
    } else {
      no_table.push_back(static_cast<int>(y));  // drawn in the black of no colours
    }
    const std::size_t start = std::min(packed, main->size());
    const std::size_t end = std::min(packed + length, main->size());
    packed += length;
    // Lines often unpack a little past their width: that is no fault.
    UnpackedBytes unpacked =
        UnpackBytes(main->subspan(start, end - start), out.line_bytes);
    std::copy(unpacked.bytes.begin(), unpacked.bytes.end(),
              out.unpacked.begin() + y * out.line_bytes);
    line.bytes = std::span<const uint8_t>(out.unpacked)
                     .subspan(y * out.line_bytes, unpacked.bytes.size());
    out.lines.push_back(line);
  }
  if (!no_table.empty())
    out.faults.push_back("no colour table for " + LinesLeftBlack(no_table));
  return true;
}

}  // namespace prodos
