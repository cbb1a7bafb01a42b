#include "host/stop.h"

#include <cstdio>

namespace prodos {

void EndProgram(int status) { throw ProgramStop{"", status}; }

std::string RuntimeErrorLine(int code, IoSite site) {
  auto where = static_cast<uint32_t>(site);
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", code & 0xFF,
                static_cast<unsigned>(where >> 16),
                static_cast<unsigned>(where & 0xFFFF));
  return line;
}

void HostIoStop(int code, IoSite site) {
  throw ProgramStop{RuntimeErrorLine(code, site), code & 0xFF};
}

}  // namespace prodos
