#include "transfer/naps.h"

namespace prodos {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Hex(uint32_t value, int digits) {
  std::string text(digits, '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = kLowerHex[value & 0xF];
  return text;
}

}  // namespace

std::string EscapeNapsName(const std::string& name) {
  std::string out;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '%') {
      out += "%%";
    } else if (c == '/' || c < 0x20 || c >= 0x7F) {
      out += '%';
      out += kLowerHex[c >> 4];
      out += kLowerHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string UnescapeNapsName(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      out += name[i];
    } else if (i + 1 < name.size() && name[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (i + 2 < name.size() && HexValue(name[i + 1]) >= 0 &&
               HexValue(name[i + 2]) >= 0) {
      const char byte =
          static_cast<char>(HexValue(name[i + 1]) * 16 + HexValue(name[i + 2]));
      if (byte != 0) out += byte;
      i += 2;
    } else {
      out += '%';
    }
  }
  return out;
}

std::string NapsName(const std::string& name, uint8_t file_type, uint16_t aux_type,
                     bool resource) {
  return EscapeNapsName(name) + "#" + Hex(file_type, 2) + Hex(aux_type, 4) +
         (resource ? "r" : "");
}

std::optional<NapsTag> ParseNaps(const std::string& host_name) {
  const std::size_t hash = host_name.rfind('#');
  if (hash == std::string::npos || hash == 0) return std::nullopt;
  std::size_t at = hash + 1;
  uint32_t value = 0;
  for (int i = 0; i < 6; ++i, ++at) {
    if (at >= host_name.size() || HexValue(host_name[at]) < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(HexValue(host_name[at]));
  }
  NapsTag tag;
  tag.base = host_name.substr(0, at);
  if (at < host_name.size() && (host_name[at] == 'r' || host_name[at] == 'R')) {
    tag.resource = true;
    ++at;
  }
  if (at < host_name.size() && host_name[at] != '.') return std::nullopt;
  tag.extension = host_name.substr(at);
  tag.name = UnescapeNapsName(host_name.substr(0, hash));
  if (tag.name.empty()) return std::nullopt;
  tag.file_type = static_cast<uint8_t>(value >> 16);
  tag.aux_type = static_cast<uint16_t>(value & 0xFFFF);
  return tag;
}

}  // namespace prodos
