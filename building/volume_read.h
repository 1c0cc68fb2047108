// Reading members spread over several volumes.
#pragma once

#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// Collects the data of a member that continues on further volumes into one
// temporary file, which becomes the record's input handle. *tempName receives
// the temporary file's name (MemFree it). 0; 1 when the member is skipped (the
// temporary file could not be made); negative on failure.
std::int16_t CollectSpreadMember(MemberRecord* record, char** tempName);

}  // namespace stub16
