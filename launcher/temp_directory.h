// Windows' temporary directory, as a path ending in a backslash.
#pragma once

#include "launcher/owned_string.h"

namespace stub16 {

// Fills `directory` with the temporary directory, ending in "\". Asked of
// GetTempPath, which names the directory without creating a file in it.
// 0, or -1 (the holder then empty) when Windows names none.
int TemporaryDirectory(OwnedString& directory);

}  // namespace stub16
