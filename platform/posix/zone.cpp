// The host's own zone on a POSIX host: the C library, which follows TZ and
// otherwise /etc/localtime.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "platform/common/native.h"

namespace stub16::host::native {

// localtime_r need not look at TZ again by itself, so a change of TZ is
// passed on here; tzset looks at the zone file on every call, which for a
// tree of many files is one more system call per time converted, so it is
// called only when TZ is not what the last call saw.
void RefreshHostZone() {
  static std::mutex lock;
  static bool ready = false;
  static std::optional<std::string> seen;
  const char* tz = std::getenv("TZ");
  std::lock_guard<std::mutex> hold(lock);
  if (ready && (tz ? seen && *seen == tz : !seen)) return;
  tzset();
  ready = true;
  seen = tz ? std::optional<std::string>(tz) : std::nullopt;
}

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
