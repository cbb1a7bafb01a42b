#include "dos/dos_names.h"

#include "volume/prodos_names.h"

namespace prodos {
namespace {

constexpr uint8_t kBlank = 0xA0;
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

std::string DosNameText(const uint8_t* name, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(name[i] & 0x7F));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::optional<DosName> DosNameFromText(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > kNameLength || text[0] < '@') return std::nullopt;
  DosName name;
  name.fill(kBlank);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E || c == ',') return std::nullopt;
    name[i] = static_cast<uint8_t>(c | 0x80);
  }
  return name;
}

bool SameDosName(const DosName& a, const DosName& b) {
  for (int i = 0; i < kNameLength; ++i) {
    if ((a[i] & 0x7F) != (b[i] & 0x7F)) return false;
  }
  return true;
}

bool SameDosNameAnyCase(const DosName& a, const DosName& b) {
  for (int i = 0; i < kNameLength; ++i) {
    if (Upper(static_cast<char>(a[i] & 0x7F)) != Upper(static_cast<char>(b[i] & 0x7F)))
      return false;
  }
  return true;
}

std::string ProdosNameFromDos(const uint8_t* name, int length) {
  return ProdosNameFromDosText(DosNameText(name, length));
}

DosName DosNameFromProdos(std::string_view prodos_name) {
  DosName name;
  name.fill(kBlank);
  for (std::size_t i = 0; i < prodos_name.size() && i < name.size(); ++i)
    name[i] = static_cast<uint8_t>(Upper(prodos_name[i]) | 0x80);
  return name;
}

}  // namespace prodos
