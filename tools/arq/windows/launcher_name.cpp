/*
 * Names the launcher's file on Windows, extension included.
 */
#include "tools/arq/launcher_name.h"

namespace stub16::arq {

// A literal: callers must not free it.
const char* LauncherFileName() { return "stub16.exe"; }

}  // namespace stub16::arq
