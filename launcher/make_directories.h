// Creating the directory the launcher expands into, with the directories
// leading to it.
#pragma once

#include <cstdint>

namespace stub16 {

// Creates what is missing of `path`, one directory after another. A
// component that exists (in any letter case) is used as it is. One that is
// made keeps the case it has in `path`, unless `upperCase` asks for the
// engine's own naming: then it is made with an upper-cased name and
// upper-cased in `path` too. Existing components are never renamed in
// `path`: with letters changed, a name could find a sibling that differs
// only in case. 0 when `path` is a directory at the end, else -1.
std::int16_t MakeDirectories(char* path, bool upperCase);

}  // namespace stub16
