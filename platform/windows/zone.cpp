// The host's own zone on Windows: the C runtime, which follows TZ when it is
// set ("EST5EDT") and the system's time zone otherwise.
#include <time.h>

#include "platform/common/native.h"

namespace stub16::host::native {

void RefreshHostZone() { _tzset(); }

bool HostZoneToLocal(std::int64_t utc, LocalTime* out) {
  const __time64_t t = utc;
  struct tm tm;
  if (_localtime64_s(&tm, &t) != 0) return false;
  *out = common::FromBrokenDown(tm);
  return true;
}

bool HostZoneToUtc(const LocalTime& local, std::int64_t* utc) {
  struct tm tm = common::BrokenDown(local);
  const __time64_t t = _mktime64(&tm);
  if (t == -1) return false;
  *utc = static_cast<std::int64_t>(t);
  return true;
}

}  // namespace stub16::host::native
