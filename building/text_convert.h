// Text conversion of expanded text members written on other systems.
#pragma once

#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// The per-byte conversion for a text member of the given host code (raising
// event 14 or 16), or null when its bytes stay as they are.
OutputHook SelectTextFilter(MemberRecord* record);

// The output hooks: write the converted byte(s) to the handle with
// FilePutByte; 0 when every write was accepted, -1 otherwise.
std::int16_t LineFeedToCrLf(std::int16_t byte, std::int16_t handle);  // host code 3
std::int16_t EbcdicToAscii(std::int16_t byte, std::int16_t handle);   // host codes 12, 13

}  // namespace stub16
