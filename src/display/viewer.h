// Looking inside files and blocks: show (text, Applesoft listings, hex
// dumps) and dump, a screen at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/console.h"

namespace prodos {

struct Volume;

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

// show [-x|-r] PATH (also type): a text file's lines, an Applesoft program's
// listing, or a hex dump of anything else; -x a hex dump of any file, -r
// the resource fork of an extended file.
void ShowCommand(Console& console, Volume& volume, std::string& tail);

// dump BLOCK: one block of the volume as a hex dump, 32 rows of 16 bytes.
void DumpCommand(Console& console, Volume& volume, std::string& tail);

}  // namespace prodos
