// Splitting typed text into words. The blank (code 32) is the only
// separator and the only character trimmed; tabs and bytes from 128 up are
// ordinary characters.
#pragma once

#include <string>

namespace prodos {

// A to Z become a to z; every other byte stays.
void LowerChar(char& c);
// Removes leading and trailing blanks.
void TrimSpaces(std::string& text);
// Trims the line, then splits it at its first blank; the tail is trimmed.
void ParseCommandLine(std::string& line, std::string& word, std::string& tail);
// The first word of the tail, which keeps the rest; `upper` turns a to z
// into capitals.
std::string TakeWord(std::string& tail, bool upper);

}  // namespace prodos
