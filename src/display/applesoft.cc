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

namespace {

// U+2400 is E2 90 80 in UTF-8; U+241F E2 90 9F; U+2421 E2 90 A1.
constexpr unsigned char kPictureLead = 0xE2, kPictureSecond = 0x90;
constexpr unsigned char kPictureDelete = 0xA1;

}  // namespace

std::string WithControlPictures(std::string_view line) {
  std::string text;
  text.reserve(line.size());
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x01 && byte <= 0x1F) {
      text += {static_cast<char>(kPictureLead), static_cast<char>(kPictureSecond),
               static_cast<char>(0x80 + byte)};
    } else if (byte == 0x7F) {
      text += {static_cast<char>(kPictureLead), static_cast<char>(kPictureSecond),
               static_cast<char>(kPictureDelete)};
    } else {
      text += c;
    }
  }
  return text;
}

std::string WithoutControlPictures(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (i + 2 < text.size() && at(i) == kPictureLead && at(i + 1) == kPictureSecond &&
        ((at(i + 2) >= 0x80 && at(i + 2) <= 0x9F) || at(i + 2) == kPictureDelete)) {
      bytes += at(i + 2) == kPictureDelete ? '\x7F' : static_cast<char>(at(i + 2) - 0x80);
      i += 2;
      continue;
    }
    bytes += text[i];
  }
  return bytes;
}

std::vector<uint8_t> ListingFileText(const BasicListing& listing) {
  std::vector<uint8_t> text;
  for (const auto& listed : listing.lines) {
    const std::string line = WithControlPictures(listed);
    text.insert(text.end(), line.begin(), line.end());
    text.push_back('\n');
  }
  return text;
}

}  // namespace prodos
