// Internals shared by the files of the engine's base (member format,
// signature search, copies).
#pragma once

#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// Passes over the data of a member whose data runs on into the next volume
// (flag 8): the record sits just behind its header. 0, -1, -30, or 30 when
// the volume switch failed.
std::int16_t SkipContinuedMember(MemberRecord* record);

// A work buffer of *size bytes, halved after each refusal while the size
// tried is at least 512 (so the last attempt is the first size below 512).
// *size tells what was had; null when nothing could be had. MemFree it.
inline std::uint8_t* TakeHalvingBuffer(std::uint16_t* size) {
  for (;;) {
    if (void* block = MemAlloc(*size)) return static_cast<std::uint8_t*>(block);
    if (*size < 512) return nullptr;
    *size = static_cast<std::uint16_t>(*size / 2);
  }
}

}  // namespace stub16
