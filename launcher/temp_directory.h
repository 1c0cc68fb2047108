// The run's temporary directory, as a path ending in a backslash.
#pragma once

#include "launcher/owned_string.h"

namespace stub16 {

// Fills `directory` with the run's temporary directory, ending in "\": the
// one GetTempPath names, or where that may be shared, the run's own below it
// (made by the first call). 0, or -1 (the holder then empty) when there is
// none.
int TemporaryDirectory(OwnedString& directory);

}  // namespace stub16
