// Packing one member: the data of a new member, stored or compressed, with
// its checksum, encryption and progress events. The caller writes the header.
#pragma once

#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// Writes the member's data from its input handle (the source file) to its
// output handle at the current position, filling sizes, method, checksum and
// check bytes. 0, -8, -31, or the failure of compression (-3, -30).
std::int16_t PackMemberData(MemberRecord* record);
// Whether a member of this name is stored without trying to compress it:
// files of these types are packed already.
bool IsStoredTypeName(const char* name);
// The stored copy: 0 or -3.
std::int16_t StoreMemberData(MemberRecord* record);

}  // namespace stub16
