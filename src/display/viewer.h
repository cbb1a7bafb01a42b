// Looking inside files and blocks: show (text, Applesoft listings, hex
// dumps) and dump, a screen at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/console.h"
#include "volume/structures.h"

namespace prodos {

class Volume;

// Text as a TXT file holds it, as lines to show: a carriage return ends a
// line, bit 7 of every byte is cleared, and other control bytes show as
// "^G" and the like, so that nothing in a file can act on the terminal.
std::vector<std::string> TextLines(std::span<const uint8_t> bytes);

// A hex dump, 16 bytes a row: the offset (from `first_offset`, in
// `offset_digits` hex digits), the bytes, and their characters with bit 7
// cleared ("." for the rest).
std::vector<std::string> HexDumpRows(std::span<const uint8_t> bytes,
                                     uint32_t first_offset, int offset_digits);

// Writes lines and pauses with "Press any key" before a line that would
// not fit on the screen (a screen is the window's height less five rows:
// 20 of 25); q, Q or Esc at the pause ends the showing. Batch mode never
// pauses.
class Pager {
 public:
  explicit Pager(Console& console);
  // False once the user ended the showing.
  bool Line(const std::string& text);

 private:
  Console& console_;
  int page_;
  int rows_used_ = 0;  // since the last pause
  bool stopped_ = false;
};

// How show looks at a file: by its type (a text file's lines, an
// Applesoft or Integer BASIC program's listing, a picture, a hex dump of
// anything else), as a hex dump whatever it is, or the hex dump of an
// extended file's resource fork. `typed` is the path as the user typed it,
// for the line that tells how to export a picture.
enum class ShowMode { kAsType, kHex, kResource };
void ShowFile(Console& console, const Volume& volume, const DirEntry& entry,
              ShowMode mode, const std::string& typed = "");
// The same of a file's bytes read already (a DOS file's, as the ProDOS
// file it converts to): its type, aux type and name as a picture's lines
// call it.
struct ShownFile {
  uint8_t file_type = 0;
  uint16_t aux_type = 0;
  std::string name;
};
void ShowContents(Console& console, const ShownFile& file,
                  const std::vector<uint8_t>& bytes, ShowMode mode,
                  const std::string& typed = "");

// One block of the volume as a hex dump, 32 rows of 16 bytes.
void DumpBlock(Console& console, const Volume& volume, uint32_t block);

}  // namespace prodos
