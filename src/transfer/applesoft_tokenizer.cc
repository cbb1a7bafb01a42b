#include "transfer/applesoft_tokenizer.h"

#include <cstddef>
#include <cstring>
#include <optional>

#include "display/applesoft.h"

namespace prodos {
namespace {

constexpr uint8_t kFirstToken = 0x80;
constexpr uint8_t kLastToken = 0xEA;
constexpr uint8_t kTokenData = 0x83;
constexpr uint8_t kTokenRem = 0xB2;
constexpr uint8_t kTokenPrint = 0xBA;
constexpr uint8_t kTokenAt = 0xC5;
constexpr uint32_t kMaxLineNumber = 63999;
constexpr uint32_t kDefaultLoadAddress = 0x0801;
// INLIN keeps the first 239 characters of a typed line, its number included.
constexpr std::size_t kInputBufferLength = 239;
// LIST writes a typed character as at most 7 ("?" comes out as " PRINT "):
// a longer line was never a listing of a line the ROM could take.
constexpr std::size_t kLongestListedLine = 7 * kInputBufferLength + 1;

enum class Reading {
  kTyped,   // as the ROM reads a line typed at the prompt
  kListed,  // as the inverse of LIST
};

// The enhanced //e raises what PARSE fetches outside strings, REM and DATA.
char Fold(char c) { return c >= 0x61 ? static_cast<char>(c & 0x5F) : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// PARSE.INPUT.LINE, on the text after the line number.
class LineCruncher {
 public:
  LineCruncher(std::string_view text, Reading reading) : text_(text), reading_(reading) {}

  std::vector<uint8_t> Crunch() const {
    std::vector<uint8_t> out;
    bool in_data = false;
    std::size_t i = 0;
    while (i < text_.size()) {
      const char raw = text_[i];
      if (!in_data && IsBlank(raw)) {
        ++i;
        continue;
      }
      if (raw == '"') {  // kept as it stands up to the closing quote or the line's end
        const std::size_t close = text_.find('"', i + 1);
        const std::size_t end =
            close == std::string_view::npos ? text_.size() : close + 1;
        out.insert(out.end(), text_.begin() + i, text_.begin() + end);
        i = end;
        continue;
      }
      if (in_data) {  // blanks, case and keywords kept up to a ':'
        out.push_back(static_cast<uint8_t>(raw));
        in_data = raw != ':';
        ++i;
        continue;
      }
      const char c = Fold(raw);
      if (c == '?') {
        out.push_back(kTokenPrint);
        ++i;
        continue;
      }
      if (c >= '0' && c <= ';') {  // digits, ':' and ';' start no keyword
        out.push_back(static_cast<uint8_t>(c));
        ++i;
        continue;
      }
      if (const std::optional<Match> match = MatchKeyword(i)) {
        out.push_back(match->token);
        i = match->last + 1;
        if (match->token == kTokenRem) {
          SkipListersBlank(i);
          out.insert(out.end(), text_.begin() + i, text_.end());
          break;
        }
        if (match->token == kTokenData) {
          SkipListersBlank(i);
          in_data = true;
        }
        continue;
      }
      out.push_back(static_cast<uint8_t>(c));
      ++i;
    }
    return out;
  }

 private:
  struct Match {
    uint8_t token;
    std::size_t last;  // where the keyword's last character is
  };

  // A tab is spacing in a text typed on the host; a listing has only blanks.
  bool IsBlank(char c) const {
    return c == ' ' || (c == '\t' && reading_ == Reading::kTyped);
  }

  char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  // The first keyword in table order spelt from `start` on, blanks between
  // its letters allowed, as the ROM looks for one.
  std::optional<Match> MatchKeyword(std::size_t start) const {
    for (unsigned token = kFirstToken; token <= kLastToken; ++token) {
      std::size_t at = start;
      std::size_t last = start;
      bool matched = true;
      for (const char* k = ApplesoftKeyword(static_cast<uint8_t>(token)); *k; ++k) {
        while (at < text_.size() && IsBlank(text_[at])) ++at;
        if (Fold(At(at)) != *k) {
          matched = false;
          break;
        }
        last = at++;
      }
      if (!matched) continue;
      // "AT" right before N or O is left for ATN and "A TO"; the ROM looks
      // at the very next character, blank or not.
      if (token == kTokenAt) {
        const char next = Fold(At(last + 1));
        if (next == 'N' || next == 'O') continue;
      }
      if (reading_ == Reading::kListed && token != kTokenPrint &&
          EndsOnListedPrint(last)) {
        continue;
      }
      return Match{static_cast<uint8_t>(token), last};
    }
    return std::nullopt;
  }

  // LIST spells out a PRINT typed as "?", whose P no keyword could have
  // taken ("STO?" holds S, TO, PRINT; listed, "S TO  PRINT" spells STOP).
  bool EndsOnListedPrint(std::size_t last) const {
    constexpr std::string_view kPrint = "PRINT";
    return last > 0 && text_[last - 1] == ' ' &&
           text_.substr(last, kPrint.size()) == kPrint &&
           (last + kPrint.size() == text_.size() || text_[last + kPrint.size()] == ' ');
  }

  // The blank that LIST puts after a REM or DATA keyword is not the program's.
  void SkipListersBlank(std::size_t& i) const {
    if (reading_ == Reading::kListed && At(i) == ' ') ++i;
  }

  std::string_view text_;
  Reading reading_;
};

// The line as ListApplesoft writes it.
std::string ListedLine(uint32_t number, const std::vector<uint8_t>& body) {
  const uint32_t next = kDefaultLoadAddress + 4 + static_cast<uint32_t>(body.size()) + 1;
  std::vector<uint8_t> program = {
      static_cast<uint8_t>(next & 0xFF), static_cast<uint8_t>(next >> 8),
      static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8)};
  program.insert(program.end(), body.begin(), body.end());
  program.insert(program.end(), {0, 0, 0});
  BasicListing listing = ListApplesoft(program, kDefaultLoadAddress);
  return listing.lines.size() == 1 ? listing.lines.front() : std::string();
}

// The fewest characters that type the line in: "?" for PRINT, and a blank
// only where AT stands before N or O.
std::size_t ShortestTyping(uint32_t number, const std::vector<uint8_t>& body) {
  std::size_t length = std::to_string(number).size();
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char* keyword = ApplesoftKeyword(body[i]);
    if (keyword == nullptr || body[i] == kTokenPrint) {
      ++length;
      continue;
    }
    length += std::strlen(keyword);
    if (body[i] == kTokenAt && i + 1 < body.size()) {
      const char* next_keyword = ApplesoftKeyword(body[i + 1]);
      const char next =
          Fold(next_keyword ? next_keyword[0] : static_cast<char>(body[i + 1]));
      if (next == 'N' || next == 'O') ++length;
    }
  }
  return length;
}

struct CrunchedLine {
  uint32_t number = 0;
  std::vector<uint8_t> body;
  std::string error;  // empty when the line was read
};

CrunchedLine CrunchLine(std::string_view text) {
  CrunchedLine line;
  if (text.size() > kLongestListedLine) {
    line.error = "Line too long";
    return line;
  }
  // The number as LINGET reads it through CHRGET, which passes over blanks.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t at = 0;
  while (at < text.size() && blank(text[at])) ++at;
  if (at == text.size() || !IsDigit(text[at])) {
    line.error = "Line number missing";
    return line;
  }
  for (; at < text.size(); ++at) {
    if (blank(text[at])) continue;
    if (!IsDigit(text[at])) break;
    if (line.number >= (kMaxLineNumber + 1) / 10) {  // one more digit passes 63999
      line.error = "Line number out of range";
      return line;
    }
    line.number = line.number * 10 + static_cast<uint32_t>(text[at] - '0');
  }
  const std::string_view typed_body = text.substr(at);

  // A line that ListApplesoft writes as it stands is a listed line.
  const std::size_t first = text.find_first_not_of(' ');
  const std::string_view shown = text.substr(first);
  const std::string digits = std::to_string(line.number);
  if (shown.size() > digits.size() && shown.substr(0, digits.size()) == digits &&
      shown[digits.size()] == ' ') {
    std::vector<uint8_t> body =
        LineCruncher(shown.substr(digits.size() + 1), Reading::kListed).Crunch();
    const std::string listed = ListedLine(line.number, body);
    // An editor may have dropped the blank after a last keyword.
    const bool exact =
        listed == shown || (listed.size() == shown.size() + 1 && listed.back() == ' ' &&
                            listed.starts_with(shown));
    if (exact) {
      if (ShortestTyping(line.number, body) > kInputBufferLength) {
        line.error = "Line too long";
        return line;
      }
      line.body = std::move(body);
      return line;
    }
  }
  if (text.size() > kInputBufferLength) {
    line.error = "Line too long";
    return line;
  }
  line.body = LineCruncher(typed_body, Reading::kTyped).Crunch();
  return line;
}

bool IsBlankLine(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// What the keyboard can give: INLIN drops bit 7 and ends the line at $00.
bool IsTypeable(std::string_view text) {
  for (const char c : text) {
    if (c == '\0' || static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

TokenizeResult TokenizeApplesoft(std::string_view listing, uint16_t load_address) {
  TokenizeResult result;
  const uint32_t base = load_address != 0 ? load_address : kDefaultLoadAddress;
  const auto fail = [&result](int line, std::string message) {
    result.program.clear();
    result.ok = false;
    result.line = line;
    result.message = std::move(message);
    return result;
  };

  std::optional<uint32_t> previous;
  int line_index = 0;
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t end = listing.find_first_of("\r\n", at);
    const std::string_view text = listing.substr(
        at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos          ? listing.size()
         : listing.compare(end, 2, "\r\n") == 0 ? end + 2
                                                : end + 1;
    ++line_index;
    if (IsBlankLine(text)) continue;
    // A listing writes the control characters of strings and REMs as their
    // pictures.
    const std::string bytes = WithoutControlPictures(text);
    if (!IsTypeable(bytes))
      return fail(line_index, "Line holds a byte that cannot be typed");

    CrunchedLine line = CrunchLine(bytes);
    if (!line.error.empty()) return fail(line_index, line.error);
    if (previous && line.number <= *previous) {
      return fail(line_index, line.number == *previous ? "Line number repeated"
                                                       : "Lines out of order");
    }
    previous = line.number;

    // The link is where the next line starts; the ROM ends a program at a
    // link whose high byte is 0, and the end link must fit below $10000.
    const uint32_t next =
        base + static_cast<uint32_t>(result.program.size() + 4 + line.body.size() + 1);
    if (next < 0x100 || next + 2 > 0x10000) {
      return fail(line_index, "Program does not fit in memory");
    }
    result.program.insert(result.program.end(), {static_cast<uint8_t>(next & 0xFF),
                                                 static_cast<uint8_t>(next >> 8),
                                                 static_cast<uint8_t>(line.number & 0xFF),
                                                 static_cast<uint8_t>(line.number >> 8)});
    result.program.insert(result.program.end(), line.body.begin(), line.body.end());
    result.program.push_back(0);
  }
  result.program.insert(result.program.end(), {0, 0});
  result.ok = true;
  return result;
}

}  // namespace prodos
