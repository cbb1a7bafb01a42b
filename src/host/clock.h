// The date and time that import stamps on new files. Tests put in their own.
#pragma once

#include <functional>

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

}  // namespace prodos
