// The host's own zone on a POSIX host: the C library, which follows TZ and
// otherwise /etc/localtime.
#include <cerrno>
#include <ctime>

#include "platform/common/native.h"

namespace stub16::host::native {

void RefreshHostZone() { tzset(); }  // localtime_r need not look at TZ again by itself

bool HostZoneToLocal(std::int64_t utc, LocalTime* out) {
  std::time_t t = static_cast<std::time_t>(utc);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  *out = common::FromBrokenDown(tm);
  return true;
}

bool HostZoneToUtc(const LocalTime& local, std::int64_t* utc) {
  struct tm tm = common::BrokenDown(local);
  errno = 0;
  std::time_t t = mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && errno != 0) return false;
  *utc = static_cast<std::int64_t>(t);
  return true;
}

}  // namespace stub16::host::native
