// Text between the Apple II and the host: ProDOS text ends its lines with
// a carriage return and may set bit 7; host text ends them with a line
// feed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace prodos {

// Carriage returns as line feeds, bit 7 of every byte cleared.
std::vector<uint8_t> ProdosTextToHost(std::span<const uint8_t> text);
// Line feeds and carriage return plus line feed as carriage returns.
std::vector<uint8_t> HostTextToProdos(std::span<const uint8_t> text);

}  // namespace prodos
