/*
 * Supplies the launcher's file name as used on POSIX hosts.
 */
#include "tools/arq/launcher_name.h"

namespace stub16::arq {

const char* LauncherFileName() { return "stub16"; }

}  // namespace stub16::arq
