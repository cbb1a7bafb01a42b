// Bounded texts: a value longer than its bound keeps its first characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace prodos {

inline constexpr std::size_t kLineMax = 255;  // typed line, word, tail
inline constexpr std::size_t kProdosNameMax = 15;
inline constexpr std::size_t kHostBaseMax =
    8;  // host base name derived from the other side
inline constexpr std::size_t kHostExtMax = 4;  // with its dot

inline std::string Bounded(std::string_view text, std::size_t max) {
  return std::string(text.substr(0, max));
}

}  // namespace prodos
