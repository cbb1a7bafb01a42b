// Applesoft BASIC programs as the ROM's LIST shows them: each line its
// number, a blank, then its bytes, literals with bit 7 cleared and each
// token spelled out between blanks ("10  PRINT "HI"").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace prodos {

// The keyword of token $80 to $EA; nullptr for any other byte.
const char* ApplesoftKeyword(uint8_t token);

struct BasicListing {
  std::vector<std::string> lines;  // their characters as LIST writes them
  bool damaged = false;            // a line link ran past the end or back
};

// The program's lines; `load_address` (the aux type, $0801 when 0) is
// where its first line stood in memory, which the links count from. The
// program ends at a link of 0, or damaged where a link, a line number or a
// line's end would lie past the file's end, or a link points back.
BasicListing ListApplesoft(std::span<const uint8_t> program, uint16_t load_address);

}  // namespace prodos
