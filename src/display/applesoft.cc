#include "display/applesoft.h"

namespace prodos {
namespace {

// TOKEN.NAME.TABLE of the Applesoft ROM, $80 to $EA.
constexpr const char* kKeywords[] = {
    "END",    "FOR",    "NEXT",    "DATA",   "INPUT",   "DEL",    "DIM",     "READ",
    "GR",     "TEXT",   "PR#",     "IN#",    "CALL",    "PLOT",   "HLIN",    "VLIN",
    "HGR2",   "HGR",    "HCOLOR=", "HPLOT",  "DRAW",    "XDRAW",  "HTAB",    "HOME",
    "ROT=",   "SCALE=", "SHLOAD",  "TRACE",  "NOTRACE", "NORMAL", "INVERSE", "FLASH",
    "COLOR=", "POP",    "VTAB",    "HIMEM:", "LOMEM:",  "ONERR",  "RESUME",  "RECALL",
    "STORE",  "SPEED=", "LET",     "GOTO",   "RUN",     "IF",     "RESTORE", "&",
    "GOSUB",  "RETURN", "REM",     "STOP",   "ON",      "WAIT",   "LOAD",    "SAVE",
    "DEF",    "POKE",   "PRINT",   "CONT",   "LIST",    "CLEAR",  "GET",     "NEW",
    "TAB(",   "TO",     "FN",      "SPC(",   "THEN",    "AT",     "NOT",     "STEP",
    "+",      "-",      "*",       "/",      "^",       "AND",    "OR",      ">",
    "=",      "<",      "SGN",     "INT",    "ABS",     "USR",    "FRE",     "SCRN(",
    "PDL",    "POS",    "SQR",     "RND",    "LOG",     "EXP",    "COS",     "SIN",
    "TAN",    "ATN",    "PEEK",    "LEN",    "STR$",    "VAL",    "ASC",     "CHR$",
    "LEFT$",  "RIGHT$", "MID$"};
static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 0xEB - 0x80);

}  // namespace

const char* ApplesoftKeyword(uint8_t token) {
  if (token < 0x80 || token > 0xEA) return nullptr;
  return kKeywords[token - 0x80];
}

BasicListing ListApplesoft(std::span<const uint8_t> program, uint16_t load_address) {
  BasicListing listing;
  const uint32_t base = load_address != 0 ? load_address : 0x0801;
  std::size_t at = 0;
  for (;;) {
    if (at + 2 > program.size()) {
      // A program ends with a link of 0; some files stop right before it.
      listing.damaged = at != program.size();
      return listing;
    }
    const uint32_t link = program[at] | (program[at + 1] << 8);
    if ((link >> 8) == 0) return listing;  // the ROM ends the program at a high byte of 0
    const uint32_t here = base + static_cast<uint32_t>(at);
    if (link <= here || link - base > program.size() || at + 4 > program.size()) {
      listing.damaged = true;
      return listing;
    }
    std::string line = std::to_string(program[at + 2] | (program[at + 3] << 8)) + " ";
    std::size_t end = at + 4;
    while (end < program.size() && program[end] != 0) {
      if (const char* keyword = ApplesoftKeyword(program[end])) {
        line += " ";
        line += keyword;
        line += " ";
      } else {
        line += static_cast<char>(program[end] & 0x7F);
      }
      ++end;
    }
    if (end >= program.size()) {  // no end of line before the file's end
      listing.damaged = true;
      return listing;
    }
    listing.lines.push_back(line);
    // LIST goes on where the link points. A link into the line just listed
    // would list its own text again as lines: the program is damaged.
    if (link - base < end + 1) {
      listing.damaged = true;
      return listing;
    }
    at = link - base;
  }
}

}  // namespace prodos
