#include "host/clock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "host/host_path.h"

namespace prodos {

DateTime LocalNow() { return LocalDateTimeOf(std::time(nullptr)); }

DateTime LocalDateTimeOf(int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&when, &local);
  return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min};
}

std::optional<int64_t> HostTimeOf(const DateTime& when) {
  std::tm local{};
  local.tm_year = when.year - 1900;
  local.tm_mon = when.month - 1;
  local.tm_mday = when.day;
  local.tm_hour = when.hour;
  local.tm_min = when.minute;
  local.tm_isdst = -1;  // whatever was in force then
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return seconds;
}

std::optional<int64_t> HostModificationTime(const std::string& path) {
  struct stat info {};
  if (!HostCanName(path) || stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mtime;
}

bool SetHostModificationTime(const std::string& path, int64_t seconds) {
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {static_cast<std::time_t>(seconds), 0}};
  return HostCanName(path) && utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace prodos
