// Local time as every host shares it: the Pacific default and the DOS file
// time live in common/time.cpp; only the host's own zone differs per host
// (zone.cpp of each host folder).
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace stub16::host::common {

// The host's own zone, TZ honoured where the host's C runtime reads it.
// Called only when TZ is set or UseHostTimeZone is on.
void RefreshHostZone();
bool HostZoneToLocal(std::int64_t utc, LocalTime* out);
bool HostZoneToUtc(const LocalTime& local, std::int64_t* utc);

// Seconds since 1970 UTC as a DOS file time keeps them: the local time moved
// into 1980-01-01 00:00:00 .. 2107-12-31 23:59:58 and cut to an even second.
bool DosFileTime(std::int64_t utc, std::int64_t* out);

}  // namespace stub16::host::common
