// Splitting typed text into words. The blank (code 32) is the only
// separator and the only character trimmed; tabs and bytes from 128 up are
// ordinary characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace prodos {

// A to Z become a to z; every other byte stays.
void LowerChar(char& c);
// a to z become A to Z; every other byte stays (ProDOS names compare so).
constexpr char UpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
std::string UpperText(std::string text);
// Removes leading and trailing blanks.
void TrimSpaces(std::string& text);
// Trims the line, then splits it at its first blank; the tail is trimmed.
void ParseCommandLine(std::string& line, std::string& word, std::string& tail);
// The first word of the tail, which keeps the rest; `upper` turns a to z
// into capitals.
std::string TakeWord(std::string& tail, bool upper);

// The first host path of the tail, which keeps the rest. A path may hold
// blanks inside double or single quotes (the quotes are dropped, and a
// quoted part may stand next to unquoted text), and a backslash before a
// blank is a blank; every other backslash stays (host paths read it as
// "/"). False, with the tail unchanged, when a quote is never closed.
bool TakeHostWord(std::string& tail, std::string& word);
inline constexpr const char* kUnmatchedQuote = "Unmatched quote!";

// A number as typed: decimal ("255"), or hexadecimal after "$" or "0x"
// ("$FF", "0xff"). std::nullopt for anything else or past 32 bits.
std::optional<uint32_t> ParseNumber(const std::string& text);

// A host path written so that TakeHostWord reads it back whole: blanks,
// quotes and backslashes before a blank are escaped with a backslash.
std::string EscapeHostWord(const std::string& path);

// `text` (words separated by single blanks) in lines of at most `width`
// characters, `indent` included, each line ended with "\n". A word longer
// than a line has one to itself. A name and the number after it
// ("DiskCopy 4.2") stay on one line.
std::string WrapWords(const std::string& text, std::size_t width,
                      const std::string& indent);

}  // namespace prodos
