#include "building/volume_read.h"

namespace stub16 {

// Volume spanning lands later; a member spread over volumes cannot be read yet.
std::int16_t CollectSpreadMember(MemberRecord* /*record*/, char** tempName) {
  *tempName = nullptr;
  return kErrFailed;
}

}  // namespace stub16
