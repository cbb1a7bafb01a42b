// The date and time that import stamps on new files. Tests put in their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace prodos {

struct DateTime {
  int year = 0;    // four digits
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
};

using Clock = std::function<DateTime()>;

// The host's local date and time.
DateTime LocalNow();

// A host time as local date and time, and back; std::nullopt for a time
// the host cannot express.
DateTime LocalDateTimeOf(int64_t seconds);
std::optional<int64_t> HostTimeOf(const DateTime& when);

// The modification time of a host file; std::nullopt when it cannot be
// had.
std::optional<int64_t> HostModificationTime(const std::string& path);
// Sets it; false when the host refuses.
bool SetHostModificationTime(const std::string& path, int64_t seconds);

}  // namespace prodos
