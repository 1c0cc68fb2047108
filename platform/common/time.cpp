// Local time. With TZ set (or the host's zone asked for) the host converts;
// with TZ unset the zone is Pacific time with today's US rules, computed here
// so that the process environment is never touched.
#include <chrono>
#include <cstdlib>

#include "platform/common/local_time.h"
#include "platform/common/native.h"

namespace stub16::host {
namespace {

using namespace std::chrono;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kStandardOffset = 8 * kHour;  // west of UTC
// Years 1 .. 9999: what the calendar arithmetic below is made for.
constexpr std::int64_t kFirstUtc = -62135596800;
constexpr std::int64_t kLastUtc = 253402300799;

std::int64_t DayStart(const year_month_day& date) {
  return static_cast<std::int64_t>(sys_days(date).time_since_epoch().count()) * kDay;
}

std::int64_t DstStartWall(int y) {  // second Sunday of March, 02:00 standard time
  return DayStart(year_month_day(sys_days(year(y) / March / Sunday[2]))) + 2 * kHour;
}

std::int64_t DstEndWall(int y) {  // first Sunday of November, 02:00 daylight time
  return DayStart(year_month_day(sys_days(year(y) / November / Sunday[1]))) + 2 * kHour;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

year_month_day DateOf(std::int64_t wallSeconds) {
  return year_month_day(sys_days(days(FloorDiv(wallSeconds, kDay))));
}

bool ValidLocal(const LocalTime& t) {
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12) return false;
  year_month_day date(year(t.year), month(static_cast<unsigned>(t.month)), day(static_cast<unsigned>(t.day)));
  return t.day >= 1 && date.ok() && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 &&
         t.second >= 0 && t.second < 60;
}

bool PacificToLocal(std::int64_t utc, LocalTime* out) {
  std::int64_t standard = utc - kStandardOffset;
  int y = static_cast<int>(DateOf(standard).year());
  std::int64_t start = DstStartWall(y) + kStandardOffset;        // in UTC
  std::int64_t end = DstEndWall(y) + kStandardOffset - kHour;  // in UTC
  std::int64_t wall = (utc >= start && utc < end) ? standard + kHour : standard;
  year_month_day date = DateOf(wall);
  std::int64_t inDay = wall - FloorDiv(wall, kDay) * kDay;
  out->year = static_cast<int>(date.year());
  out->month = static_cast<int>(static_cast<unsigned>(date.month()));
  out->day = static_cast<int>(static_cast<unsigned>(date.day()));
  out->hour = static_cast<int>(inDay / kHour);
  out->minute = static_cast<int>(inDay % kHour / 60);
  out->second = static_cast<int>(inDay % 60);
  return true;
}

// Wall times that do not exist (the spring gap) count as standard time; wall
// times that exist twice (the autumn hour) as their first, daylight, instance.
std::int64_t PacificToUtc(const LocalTime& t) {
  year_month_day date(year(t.year), month(static_cast<unsigned>(t.month)), day(static_cast<unsigned>(t.day)));
  std::int64_t wall = DayStart(date) + t.hour * kHour + t.minute * 60 + t.second;
  bool daylight = wall >= DstStartWall(t.year) + kHour && wall < DstEndWall(t.year);
  return wall + kStandardOffset - (daylight ? kHour : 0);
}

bool hostZone = false;

bool ZoneFromEnvironment() {
  if (!hostZone && !std::getenv("TZ")) return false;
  native::RefreshHostZone();
  return true;
}

}  // namespace

void UseHostTimeZone(bool on) { hostZone = on; }

bool UtcToLocal(std::int64_t utc, LocalTime* out) {
  if (!out || utc < kFirstUtc || utc > kLastUtc) return false;
  if (!ZoneFromEnvironment()) return PacificToLocal(utc, out);
  return native::HostZoneToLocal(utc, out);
}

bool LocalToUtc(const LocalTime& local, std::int64_t* utc) {
  if (!utc || !ValidLocal(local)) return false;
  if (!ZoneFromEnvironment()) {
    *utc = PacificToUtc(local);
    return true;
  }
  return native::HostZoneToUtc(local, utc);
}

namespace common {

bool DosFileTime(std::int64_t utc, std::int64_t* out) {
  constexpr LocalTime kFirst{1980, 1, 1, 0, 0, 0};
  constexpr LocalTime kLast{2107, 12, 31, 23, 59, 58};
  LocalTime local;
  if (!UtcToLocal(utc, &local)) return LocalToUtc(utc < 0 ? kFirst : kLast, out);
  if (local.year < 1980) return LocalToUtc(kFirst, out);
  if (local.year > 2107) return LocalToUtc(kLast, out);
  // Local and UTC differ by whole seconds: one second off the local time is one off UTC.
  *out = utc - (local.second & 1);
  return true;
}

std::tm BrokenDown(const LocalTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  return tm;
}

LocalTime FromBrokenDown(const std::tm& tm) {
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace common
}  // namespace stub16::host
