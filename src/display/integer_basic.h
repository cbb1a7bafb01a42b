// Integer BASIC programs (ProDOS INT files, DOS 3.3 I files once the
// length word is off) as Integer BASIC's LIST shows them: the line number
// right-aligned in five columns, keywords spelled out with the blanks LIST
// puts around them, constants in decimal, text with bit 7 cleared.
#pragma once

#include <cstdint>
#include <span>

#include "display/applesoft.h"

namespace prodos {

// The keyword of token $00-$7F, as LIST spells it (several tokens share a
// spelling: "," is ten of them); nullptr for $00 and $01 (end of line).
const char* IntegerBasicKeyword(uint8_t token);

// Whether the bytes look like an Integer BASIC program: empty, or a first
// line whose length byte and end of line agree. (S-C and LISA assembler
// sources and other files kept as INT do not.)
bool LooksLikeIntegerBasic(std::span<const uint8_t> program);

// The program's lines. Each is a length byte (counting itself), a line
// number, tokens and an end-of-line token $01; the listing ends, damaged,
// at a line whose length runs past the file or disagrees with its end.
BasicListing ListIntegerBasic(std::span<const uint8_t> program);

}  // namespace prodos
