// Ctrl-C and friends: the signal only sets a flag; the engine is asked to
// cancel through the status word, so partial output is removed, and the
// process ends by the same signal once everything is cleaned up.
#pragma once

namespace stub16::arq {

// SIGINT, SIGTERM, SIGHUP and SIGPIPE. A second SIGINT/SIGTERM/SIGHUP ends
// the process at once.
void InstallInterruptHandlers();
bool Interrupted();
// Ends the process by the signal that interrupted it; returns when none did.
void EndIfInterrupted();

}  // namespace stub16::arq
