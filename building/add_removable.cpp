// AddMember for removable outputs: the member is packed into a temporary
// file and copied onto the volumes, split where a disk fills up. Volume
// spanning is not in place yet, so removable outputs are refused without
// writing anything.
#include "building/add_internal.h"

namespace stub16 {

std::int16_t AddMemberRemovable(MemberRecord* /*record*/) { return kErrVolume; }

}  // namespace stub16
