// Skipping a member whose data continues on the next volume: the search for
// the next member signature, asking for the next disk when this one holds
// none. Belongs with volume spanning; until that lands the skip fails.
#include "engine/base_internal.h"

namespace stub16 {

std::int16_t SkipContinuedMember(MemberRecord* /*record*/) { return kErrFailed; }

}  // namespace stub16
