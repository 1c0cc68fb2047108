#include "building/add_phase.h"

namespace stub16 {

// Adding members lands with the encoder; until then add entries add nothing
// and leave the archive as it is.
std::int16_t RunAddPhase(MemberRecord* /*record*/, bool* /*rewriteNeeded*/) { return 0; }

}  // namespace stub16
