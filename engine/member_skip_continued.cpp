// Skipping a member whose data continues on the next volume: the part on
// this disk ends at the next member signature; when this disk holds none the
// next disk is asked for and the search goes on behind its continuation
// header.
#include "building/volume.h"
#include "engine/base_internal.h"
#include "engine/engine_state.h"

namespace stub16 {

constexpr std::int16_t kSkipSwitchFailed = 30;

std::int16_t SkipContinuedMember(MemberRecord* record) {
  std::uint8_t signature[4];
  MemberSignature(signature);
  for (;;) {
    const std::int32_t next = FindSignature(record->inputHandle, signature, 4, 0);
    if (next == kErrCancelled) return kErrCancelled;
    if (next >= 0) return FileSeek(record->inputHandle, next, 0) < 0 ? kErrFailed : 0;
    // Only a search that ran through the whole disk means the member goes
    // on; a search that could not run (no memory) must not ask for disks.
    if (next != kErrNotArchive) return kErrFailed;
    Engine().volumeNumber = record->volumeBytes[0];
    if (NextInputVolume(record) < 0) return kSkipSwitchFailed;
    if (FileSeek(record->inputHandle, 0, 0) < 0) return kErrFailed;
    const std::int16_t header = ReadMemberHeader(record);
    if (header < 0) return header;
  }
}

}  // namespace stub16
