#include "host/words.h"

#include "host/bounded.h"

namespace prodos {

void LowerChar(char& c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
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
  if (upper) {
    for (char& c : word) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
  }
  return word;
}

}  // namespace prodos
