// Applesoft BASIC programs as the ROM's LIST shows them: each line its
// number, a blank, then its bytes, literals with bit 7 cleared and each
// token spelled out between blanks ("10  PRINT "HI"").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// A listed line as a host text file holds it: each control character a
// program may hold in a string, a REM or DATA (bytes $01 to $1F and $7F;
// a carriage return would end the line) written as its Unicode control
// picture, U+2401 to U+241F and U+2421, in UTF-8, so that the text reads
// back into the same bytes.
std::string WithControlPictures(std::string_view line);
// The reverse: every control picture U+2400 to U+241F and U+2421 as the
// byte it stands for; all else as it is.
std::string WithoutControlPictures(std::string_view text);
// A listing as the text file export -b writes: its lines with their
// control pictures, each ended by a line feed.
std::vector<uint8_t> ListingFileText(const BasicListing& listing);

}  // namespace prodos
