#include "volume/prodos_names.h"

#include <algorithm>

#include "host/bounded.h"
#include "host/words.h"

namespace prodos {
namespace {

// ASCII only, whatever the locale says of bytes from 128 up.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '.'; }

// Every byte that may not stand in a name as "."; an "A" in front of a
// name that does not begin with a letter.
std::string WithNameChars(std::string_view name) {
  std::string made;
  for (char c : name) made.push_back(IsNameChar(c) ? c : '.');
  if (made.empty() || !IsLetter(made[0])) made.insert(made.begin(), 'A');
  return Bounded(made, kProdosNameMax);
}

}  // namespace

bool IsValidProdosName(std::string_view name) {
  return !name.empty() && name.size() <= kProdosNameMax && IsLetter(name[0]) &&
         std::all_of(name.begin(), name.end(), IsNameChar);
}

bool IsStoredNameChar(uint8_t c, bool first) {
  if (c >= 'A' && c <= 'Z') return true;
  return !first && (IsDigit(static_cast<char>(c)) || c == '.');
}

bool SameProdosName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return UpperChar(x) == UpperChar(y); });
}

std::string MixedCaseName(const std::string& name, uint16_t bits) {
  if ((bits & 0x8000) == 0) return name;
  std::string mixed = name;
  for (std::size_t i = 0; i < mixed.size() && i < kProdosNameMax; ++i) {
    if ((bits & (0x4000 >> i)) && mixed[i] >= 'A' && mixed[i] <= 'Z') mixed[i] += 32;
  }
  return mixed;
}

uint16_t CaseBitsFor(std::string_view name) {
  uint16_t flags = 0;
  for (std::size_t i = 0; i < name.size() && i < kProdosNameMax; ++i) {
    if (name[i] >= 'a' && name[i] <= 'z') flags |= static_cast<uint16_t>(0x8000 >> i);
  }
  return flags == 0 ? 0 : static_cast<uint16_t>((flags >> 1) | 0x8000);
}

StoredName StoredNameOf(std::string_view valid_name) {
  return {UpperText(std::string(valid_name)), CaseBitsFor(valid_name)};
}

std::string ProdosNameFrom(std::string_view name) { return WithNameChars(name); }

std::string ProdosNameFromDosText(std::string_view name) {
  std::string made;
  bool in_run = false;
  for (char c : name) {
    if (IsLetter(c) || IsDigit(c)) {
      made.push_back(c);
      in_run = false;
    } else if (!in_run) {
      made.push_back('.');
      in_run = true;
    }
  }
  if (made.empty() || !IsLetter(made[0])) made.insert(made.begin(), 'A');
  return Bounded(made, kProdosNameMax);
}

std::string ProdosNameForHostFile(std::string_view base, std::string_view extension) {
  return UpperText(
      WithNameChars(Bounded(base, kHostBaseMax) + Bounded(extension, kHostExtMax)));
}

}  // namespace prodos
