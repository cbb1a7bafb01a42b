// Program-ending stops. Every stop is one exception that carries the line to
// write and the exit status; main catches it, writes the line and returns the
// status. Nothing is flushed on the way out.
#pragma once

#include <cstdint>
#include <string>

namespace prodos {

struct ProgramStop {
  std::string line;  // empty: nothing to write
  int status = 0;
};

// Where a failing host call was made, shown as "SSSS:OOOO" in the runtime
// error line: the high word names the area, the low word the call site.
enum class IoSite : uint32_t {
  kConsoleWrite = 0x0001'0010,
  kConsoleRead = 0x0001'0020,
  kImageOpen = 0x0002'0010,
  kImageRead = 0x0002'0020,
  kImageWrite = 0x0002'0030,
  kImageClose = 0x0002'0040,
  kFolderMake = 0x0004'0010,
  kFolderEnter = 0x0004'0020,
  kExportCreate = 0x0004'0110,
  kExportWrite = 0x0004'0120,
  kExportTruncate = 0x0004'0130,
  kExportClose = 0x0004'0140,
  kImportOpen = 0x0004'0210,
  kImportRead = 0x0004'0220,
  kImportSize = 0x0004'0230,
  kImportClose = 0x0004'0240,
  kMkvolCreate = 0x0005'0010,
  kMkvolWrite = 0x0005'0020,
};

// Ends the program with `status` and no line.
[[noreturn]] void EndProgram(int status);

// Ends the program after a failing host operation: "Runtime error NNN at
// SSSS:OOOO." with the DOS error number as exit status.
[[noreturn]] void HostIoStop(int code, IoSite site);

// The text HostIoStop writes.
std::string RuntimeErrorLine(int code, IoSite site);

}  // namespace prodos
