// The host's own zone on a POSIX host: the C library, which follows TZ and
// otherwise /etc/localtime.
#include <cerrno>
#include <ctime>

#include "platform/common/local_time.h"

namespace stub16::host::common {

void RefreshHostZone() { tzset(); }  // localtime_r need not look at TZ again by itself

bool HostZoneToLocal(std::int64_t utc, LocalTime* out) {
  std::time_t t = static_cast<std::time_t>(utc);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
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
  errno = 0;
  std::time_t t = mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && errno != 0) return false;
  *utc = static_cast<std::int64_t>(t);
  return true;
}

}  // namespace stub16::host::common
