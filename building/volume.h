// Volume switches of archives spread over removable disks.
#pragma once

#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// Asks for the disk that holds the next volume of the archive read through
// record->inputHandle and reopens the archive there, behind its continuation
// header, under the same handle number (the session's work file, when there
// is one, is started again on that disk). 0; -1 (no name, not a removable
// drive); -30 (the caller gave up or no right disk came in ten passes).
std::int16_t NextInputVolume(MemberRecord* record);

// The margin a member must leave free on a volume; closer than this it is
// split and continued on the next disk.
constexpr std::int32_t kSpareMargin = 326;
// The smallest disk a volume may be written to.
constexpr std::int32_t kSmallestVolume = 362000;

// The capacity class of a disk of `totalBytes` (3: 1.44 MB, 1: 1.2 MB,
// 2: 720 KB, 0: 360 KB), or -20 for a disk below 362,000 bytes.
std::int16_t DiskCapacityClass(std::int32_t totalBytes);

// Closes the full volume under the archive's name, asks for the next disk
// and starts the work file there under the same handle number, beginning
// with the continuation header of `record`. 0; -1, -8, -13, -20, -30, or -32
// when the session carries members of an old archive, which the switch
// would lose.
std::int16_t NextOutputVolume(MemberRecord* record);

// Formats nothing; formatting is left to the application behind event 41.
std::int16_t FormatDisk(std::int16_t drive, std::int16_t capacityClass, std::int16_t zero);

}  // namespace stub16
