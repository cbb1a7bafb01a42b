#include "host/words.h"

#include <algorithm>
#include <vector>

#include "host/bounded.h"

namespace prodos {

void LowerChar(char& c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

std::string UpperText(std::string text) {
  for (char& c : text) c = UpperChar(c);
  return text;
}

void TrimSpaces(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::size_t lead = 0;
  while (lead < text.size() && text[lead] == ' ') ++lead;
  text.erase(0, lead);
}

void ParseCommandLine(std::string& line, std::string& word, std::string& tail) {
  TrimSpaces(line);
  auto blank = line.find(' ');
  if (blank == std::string::npos) {
    word = Bounded(line, kLineMax);
    tail.clear();
    return;
  }
  word = Bounded(line.substr(0, blank), kLineMax);
  tail = Bounded(line.substr(blank + 1), kLineMax);
  TrimSpaces(tail);
}

std::string TakeWord(std::string& tail, bool upper) {
  std::string word, rest;
  ParseCommandLine(tail, word, rest);
  tail = rest;
  return upper ? UpperText(std::move(word)) : word;
}

bool TakeHostWord(std::string& tail, std::string& word) {
  std::size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  std::string taken;
  char quote = 0;
  for (; i < tail.size(); ++i) {
    const char c = tail[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        taken.push_back(c);
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ' ') {
      break;
    } else if (c == '\\' && i + 1 < tail.size() &&
               (tail[i + 1] == ' ' || tail[i + 1] == '"' || tail[i + 1] == '\'')) {
      taken.push_back(tail[++i]);
    } else {
      taken.push_back(c);
    }
  }
  if (quote != 0) return false;
  word = Bounded(taken, kLineMax);
  tail = tail.substr(i);
  TrimSpaces(tail);
  return true;
}

std::optional<uint32_t> ParseNumber(const std::string& text) {
  std::string digits = text;
  int base = 10;
  if (digits.starts_with("$")) {
    digits.erase(0, 1);
    base = 16;
  } else if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.erase(0, 2);
    base = 16;
  }
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::string EscapeHostWord(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '"' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

namespace {

// "DiskCopy" and "4.2": a capitalised word and a number, kept together.
bool KeptTogether(const std::string& word, const std::string& next) {
  return !word.empty() && word[0] >= 'A' && word[0] <= 'Z' && !next.empty() &&
         next[0] >= '0' && next[0] <= '9';
}

}  // namespace

std::string WrapWords(const std::string& text, std::size_t width,
                      const std::string& indent) {
  std::vector<std::string> pieces;  // what may not be split
  std::string previous;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    if (!pieces.empty() && KeptTogether(previous, word)) {
      pieces.back() += " " + word;
    } else {
      pieces.push_back(word);
    }
    previous = word;
    at = end + 1;
  }
  std::string lines, line;
  for (const std::string& piece : pieces) {
    if (!line.empty() && line.size() + 1 + piece.size() > width) {
      lines += line + "\n";
      line.clear();
    }
    line += line.empty() ? indent + piece : " " + piece;
  }
  return line.empty() ? lines : lines + line + "\n";
}

}  // namespace prodos
