#include "host/visible_text.h"

#include <cstdint>

namespace prodos {
namespace {

void AppendLow(std::string& out, unsigned char c) {
  if (c < 0x20) {
    out.push_back('^');
    out.push_back(static_cast<char>(c + 0x40));
  } else if (c == 0x7F) {
    out += "^?";
  } else {
    out.push_back(static_cast<char>(c));
  }
}

void AppendHigh(std::string& out, unsigned char c) {
  out.push_back('~');
  AppendLow(out, static_cast<unsigned char>(c & 0x7F));
}

// Length of the well-formed UTF-8 character at `i`, 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  uint32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
      (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
    return 0;
  return length;
}

}  // namespace

bool IsPlainText(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

std::string VisibleImageText(std::string_view text) {
  if (IsPlainText(text)) return std::string(text);
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      AppendHigh(out, c);
    } else {
      AppendLow(out, c);
    }
  }
  return out;
}

std::string VisibleHostText(std::string_view text) {
  if (IsPlainText(text)) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      AppendLow(out, c);
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(text, i);
    const bool c1 =
        length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (length == 0) {
      AppendHigh(out, c);
      ++i;
    } else if (c1) {  // U+0080 to U+009F
      AppendHigh(out, static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string_view ConsoleText(std::string_view text, std::string& storage) {
  if (IsPlainText(text)) return text;
  storage = VisibleHostText(text);
  return storage;
}

}  // namespace prodos
