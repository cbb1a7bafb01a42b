#include "display/integer_basic.h"

#include <string>

namespace prodos {
namespace {

constexpr uint8_t kEndOfLine = 0x01, kOpenQuote = 0x28, kRem = 0x5D;

// Integer BASIC's tokens $00-$7F. Many stand for the same word in another
// place of the grammar (PRINT of a number, of a string, alone).
constexpr const char* kKeywords[128] = {
    nullptr, nullptr,  "_",     ":",      "LOAD",  "SAVE",    "CON",  "RUN",    "RUN",
    "DEL",   ",",      "NEW",   "CLR",    "AUTO",  ",",       "MAN",  "HIMEM:", "LOMEM:",
    "+",     "-",      "*",     "/",      "=",     "#",       ">=",   ">",      "<=",
    "<>",    "<",      "AND",   "OR",     "MOD",   "^",       "+",    "(",      ",",
    "THEN",  "THEN",   ",",     ",",      "\"",    "\"",      "(",    "!",      "!",
    "(",     "PEEK",   "RND",   "SGN",    "ABS",   "PDL",     "RNDX", "(",      "+",
    "-",     "NOT",    "(",     "=",      "#",     "LEN(",    "ASC(", "SCRN(",  ",",
    "(",     "$",      "$",     "(",      ",",     ",",       ";",    ";",      ";",
    ",",     ",",      ",",     "TEXT",   "GR",    "CALL",    "DIM",  "DIM",    "TAB",
    "END",   "INPUT",  "INPUT", "INPUT",  "FOR",   "=",       "TO",   "STEP",   "NEXT",
    ",",     "RETURN", "GOSUB", "REM",    "LET",   "GOTO",    "IF",   "PRINT",  "PRINT",
    "PRINT", "POKE",   ",",     "COLOR=", "PLOT",  ",",       "HLIN", ",",      "AT",
    "VLIN",  ",",      "AT",    "VTAB",   "=",     "=",       ")",    ")",      "LIST",
    ",",     "LIST",   "POP",   "NODSP",  "NODSP", "NOTRACE", "DSP",  "DSP",    "TRACE",
    "PR#",   "IN#"};

// LIST's blanks: one before a keyword that begins with a letter (or "^",
// "_"), unless a blank was just written; one after a keyword that ends
// with one. The second "$" token ($41) is kept in the ROM behind a marker
// that LIST writes as a blank when a blank was just written.
bool LetterLike(char c) { return c >= '@' && c <= '_'; }

struct Lister {
  std::string text;
  bool blank = false;  // the last thing written was LIST's own blank
  // A name gets a blank before it only at the start of the line (or after
  // a constant marked $80, which leaves LIST's flag as the start does).
  bool name_blank = true;

  void Blank() {
    text += ' ';
    blank = true;
  }
  void Keyword(uint8_t token) {
    const std::string word = kKeywords[token];
    if (token == 0x41 && blank) {
      text += ' ';
    } else if (LetterLike(word.front()) && !blank) {
      text += ' ';
    }
    text += word;
    blank = false;
    if (LetterLike(word.back())) Blank();
  }
};

// One line's tokens from `at` to its end-of-line token; false when the
// line ends without one.
bool ListTokens(std::span<const uint8_t> line, std::size_t at, Lister& out) {
  while (at < line.size()) {
    const uint8_t byte = line[at++];
    if (byte == kEndOfLine) return at == line.size();
    if (byte == 0x00) return false;  // no token: LIST itself goes astray
    if (byte >= 0xC0) {
      // A name: its characters until the next token.
      if (out.name_blank) out.Blank();
      for (--at; at < line.size() && line[at] >= 0x80; ++at)
        out.text += static_cast<char>(line[at] & 0x7F);
      out.blank = false;
    } else if (byte >= 0x80) {
      // A constant: the byte is a marker, a 16-bit value follows.
      if (at + 2 > line.size()) return false;
      out.text += std::to_string(line[at] | (line[at + 1] << 8));
      at += 2;
      out.blank = false;
      out.name_blank = byte == 0x80;
      continue;
    } else {
      out.Keyword(byte);
      if (byte == kOpenQuote || byte == kRem) {
        // Text as it stands, until the next token (the closing quote).
        for (; at < line.size() && line[at] >= 0x80; ++at)
          out.text += static_cast<char>(line[at] & 0x7F);
      }
    }
    out.name_blank = false;
  }
  return false;
}

std::string LineNumber(unsigned number) {
  std::string digits = std::to_string(number);
  return std::string(digits.size() < 5 ? 5 - digits.size() : 0, ' ') + digits;
}

}  // namespace

const char* IntegerBasicKeyword(uint8_t token) {
  return token < 0x80 ? kKeywords[token] : nullptr;
}

bool LooksLikeIntegerBasic(std::span<const uint8_t> program) {
  if (program.empty()) return true;
  const std::size_t length = program[0];
  return length >= 4 && length <= program.size() && program[length - 1] == kEndOfLine;
}

BasicListing ListIntegerBasic(std::span<const uint8_t> program) {
  BasicListing listing;
  std::size_t at = 0;
  while (at < program.size()) {
    const std::size_t length = program[at];
    if (length < 4 || length > program.size() - at) {
      listing.damaged = true;
      break;
    }
    const std::span<const uint8_t> line = program.subspan(at, length);
    Lister lister;
    lister.text = LineNumber(line[1] | (line[2] << 8));
    if (!ListTokens(line, 3, lister)) {
      listing.damaged = true;
      break;
    }
    listing.lines.push_back(lister.text);
    at += length;
  }
  return listing;
}

}  // namespace prodos
