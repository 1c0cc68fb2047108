// The add phase of ProcessArchive: packs the disk files named by add entries
// into the work file before the member loop carries the old members over.
#pragma once

#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// Runs every add entry of the selection list. Sets *rewriteNeeded when an add
// entry was processed. 0, or a negative result that ends ProcessArchive.
std::int16_t RunAddPhase(MemberRecord* record, bool* rewriteNeeded);

}  // namespace stub16
