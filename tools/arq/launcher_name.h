// The file name of the launcher that arq package takes from beside arq when
// none is named: the host's own program name for it.
#pragma once

namespace stub16::arq {

const char* LauncherFileName();

}  // namespace stub16::arq
