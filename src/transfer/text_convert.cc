#include "transfer/text_convert.h"

namespace prodos {

std::vector<uint8_t> ProdosTextToHost(std::span<const uint8_t> text) {
  std::vector<uint8_t> out;
  out.reserve(text.size());
  for (uint8_t byte : text) {
    const uint8_t c = byte & 0x7F;
    out.push_back(c == 0x0D ? 0x0A : c);
  }
  return out;
}

std::vector<uint8_t> HostTextToProdos(std::span<const uint8_t> text) {
  std::vector<uint8_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 0x0D && i + 1 < text.size() && text[i + 1] == 0x0A) continue;  // CR LF
    out.push_back(text[i] == 0x0A ? 0x0D : text[i]);
  }
  return out;
}

}  // namespace prodos
