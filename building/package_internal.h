// Between the files of package building.
#pragma once

#include <cstdint>

namespace stub16 {

// Where the next member of the package goes: behind the last member's data
// (over the end-of-archive record when there is one), or the end of the file
// when the package holds no member yet. *length receives the file's length.
// -1 when the package cannot be extended safely: a member needing a newer
// engine or continuing on another volume, a member cut short, bytes behind
// the last member that are not a header.
std::int32_t PackageAppendPosition(std::int16_t handle, std::int32_t* length);

// Tests only: forgets the package file (without closing it).
void ResetPackageForTests();

}  // namespace stub16
