#include "display/viewer.h"

#include <algorithm>

#include "display/applesoft.h"
#include "display/format.h"
#include "display/integer_basic.h"
#include "display/messages.h"
#include "display/printers.h"
#include "display/terminal_picture.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "volume/fork.h"
#include "volume/navigation.h"
#include "volume/volume.h"

namespace prodos {
namespace {

constexpr uint8_t kText = 0x04, kSource = 0xB0, kApplesoft = 0xFC, kInteger = 0xFA;

// A BASIC listing's lines as the screen shows them.
std::vector<std::string> ListingLines(const BasicListing& listing) {
  std::vector<std::string> lines;
  for (const auto& line : listing.lines) lines.push_back(VisibleImageText(line));
  if (listing.damaged)
    lines.push_back("(The listing ends here: the program is damaged.)");
  return lines;
}

}  // namespace

std::vector<std::string> TextLines(std::span<const uint8_t> bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (uint8_t byte : bytes) {
    const auto c = static_cast<unsigned char>(byte & 0x7F);
    if (c == 0x0D) {
      lines.push_back(VisibleImageText(line));
      line.clear();
      open = false;
      continue;
    }
    open = true;
    line += static_cast<char>(c);
  }
  if (open) lines.push_back(VisibleImageText(line));
  return lines;
}

std::vector<std::string> HexDumpRows(std::span<const uint8_t> bytes,
                                     uint32_t first_offset, int offset_digits) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    std::string row =
        FormatHex(first_offset + static_cast<uint32_t>(at), offset_digits) + ":";
    std::string chars;
    for (std::size_t i = 0; i < 16; ++i) {
      if (i == 8) row += " ";
      if (at + i < bytes.size()) {
        const uint8_t b = bytes[at + i];
        row += " " + FormatHex(b, 2);
        const char c = static_cast<char>(b & 0x7F);
        chars += c >= 0x20 && c < 0x7F ? c : '.';
      } else {
        row += "   ";
      }
    }
    rows.push_back(row + "  " + chars);
  }
  return rows;
}

Pager::Pager(Console& console)
    : console_(console), page_(std::max(1, console.Rows() - 5)) {}

bool Pager::Line(const std::string& text) {
  if (stopped_) return false;
  // A line longer than the window is wide takes the rows it wraps onto;
  // the pause comes when there is more to show than the screen holds.
  std::string storage;
  const int columns = std::max(1, console_.Columns());
  const auto width =
      static_cast<int>(std::min<std::size_t>(ConsoleText(text, storage).size(), 1 << 20));
  const int rows = std::max(1, (width + columns - 1) / columns);
  if (rows_used_ > 0 && rows_used_ + rows > page_ && console_.PausesForKeys()) {
    const int key = WaitForKey(console_);
    stopped_ = EndsListing(key);
    if (stopped_) return false;
    rows_used_ = 0;
  }
  console_.WriteText(text);
  console_.WriteLineEnd();
  rows_used_ += rows;
  return true;
}

void ShowFile(Console& console, const Volume& volume, const DirEntry& entry,
              ShowMode mode, const std::string& typed) {
  const FileForks forks = ReadFileForks(volume, entry);
  const bool resource = mode == ShowMode::kResource;
  if (resource && !forks.resource) {
    ReportError(console, "No resource fork!");
    return;
  }
  const Fork fork = resource ? *forks.resource : forks.data;
  const std::vector<uint8_t> bytes =
      IsForkStorage(fork.storage) ? ReadForkBytes(volume, fork) : std::vector<uint8_t>{};
  ShowContents(console, {entry.file_type(), entry.aux_type(),
                         MixedCaseName(entry.name(), CaseBits(entry))},
               bytes, mode, typed);
}

void ShowContents(Console& console, const ShownFile& file,
                  const std::vector<uint8_t>& bytes, ShowMode mode,
                  const std::string& typed) {
  console.WriteLineEnd();
  Pager pager(console);
  auto show = [&](const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
      if (!pager.Line(line)) return;
    }
  };
  const uint8_t type = file.file_type;
  const auto picture = RecognisePicture(type, file.aux_type, bytes.size());
  if (mode == ShowMode::kAsType && (type == kText || type == kSource)) {
    show(TextLines(bytes));
  } else if (mode == ShowMode::kAsType && type == kApplesoft) {
    show(ListingLines(ListApplesoft(bytes, file.aux_type)));
  } else if (mode == ShowMode::kAsType && type == kInteger &&
             LooksLikeIntegerBasic(bytes)) {
    show(ListingLines(ListIntegerBasic(bytes)));
  } else if (mode == ShowMode::kAsType && picture) {
    const std::string& name = file.name;
    ShowPicture(console, bytes, *picture, name, typed.empty() ? name : typed);
  } else {
    show(HexDumpRows(bytes, 0, 6));
  }
  console.WriteLineEnd();
}

void DumpBlock(Console& console, const Volume& volume, uint32_t number) {
  BlockBuffer block;
  if (number > 0xFFFF || !TryReadBlock(volume, static_cast<uint16_t>(number), block)) {
    ReportError(console, "Block out of range!");
    return;
  }
  console.WriteLineEnd();
  Pager pager(console);
  for (const auto& row : HexDumpRows(block, 0, 3)) {
    if (!pager.Line(row)) break;
  }
  console.WriteLineEnd();
}

}  // namespace prodos
