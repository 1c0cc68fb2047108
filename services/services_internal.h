// Internals of the file services, for the codec's inline byte paths and tests.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace stub16 {

// The host stream behind an open handle, or null.
host::Stream* FileStream(std::int16_t handle);

// Tests only: clears the file table (closing what is open), the
// table-initialised flag and the temporary-name counter, and turns the
// upper-case switch back on.
void ResetServicesForTests();
// Tests only: sets the temporary-name counter.
void SetTempCounterForTests(std::uint16_t value);

}  // namespace stub16
