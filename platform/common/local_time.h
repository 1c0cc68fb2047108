// Local time as every host shares it: the Pacific default and the DOS file
// time live in common/time.cpp; only the host's own zone differs per host
// (zone.cpp of each host folder, declared in common/native.h).
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/host.h"

namespace stub16::host::common {

// Seconds since 1970 UTC as a DOS file time keeps them: the local time moved
// into 1980-01-01 00:00:00 .. 2107-12-31 23:59:58 and cut to an even second.
bool DosFileTime(std::int64_t utc, std::int64_t* out);

// A local time as the C runtime's broken-down time, DST left to the runtime
// (tm_isdst -1), and back.
std::tm BrokenDown(const LocalTime& local);
LocalTime FromBrokenDown(const std::tm& tm);

}  // namespace stub16::host::common
