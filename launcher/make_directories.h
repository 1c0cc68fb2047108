// Creating the directory the launcher expands into, with the directories
// leading to it.
#pragma once

#include <cstdint>

namespace stub16 {

// Creates what is missing of `path`, one directory after another. A
// component that exists (in any letter case) is used as it is; one that is
// made gets an upper-cased name, as the engine names the directories it
// creates, and is upper-cased in `path` too. Existing components are never
// renamed in `path`: with letters changed, a name could find a sibling that
// differs only in case. 0 when `path` is a directory at the end, else -1.
std::int16_t MakeDirectories(char* path);

}  // namespace stub16
