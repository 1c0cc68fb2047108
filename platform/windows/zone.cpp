// The host's own zone on Windows: the C runtime, which follows TZ when it is
// set ("EST5EDT") and the system's time zone otherwise.
#include <time.h>

#include "platform/common/local_time.h"

namespace stub16::host::common {

void RefreshHostZone() { _tzset(); }

bool HostZoneToLocal(std::int64_t utc, LocalTime* out) {
  const __time64_t t = utc;
  struct tm tm;
  if (_localtime64_s(&tm, &t) != 0) return false;
  *out = LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

bool HostZoneToUtc(const LocalTime& local, std::int64_t* utc) {
  struct tm tm {};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  const __time64_t t = _mktime64(&tm);
  if (t == -1) return false;
  *utc = static_cast<std::int64_t>(t);
  return true;
}

}  // namespace stub16::host::common
