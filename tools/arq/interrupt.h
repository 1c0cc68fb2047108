// Ctrl-C and friends: the signal only sets a flag; the engine is asked to
// cancel through the status word, so partial output is removed, and the
// process ends by the same signal once everything is cleaned up. Each host
// has its form (tools/arq/posix/interrupt.cpp, tools/arq/windows/interrupt.cpp).
#pragma once

namespace stub16::arq {

// POSIX: SIGINT, SIGTERM, SIGHUP and SIGPIPE. Windows: the console's Ctrl-C,
// Ctrl-Break, close, log-off and shut-down events. A second interrupt (but
// SIGPIPE) ends the process at once.
void InstallInterruptHandlers();
bool Interrupted();
// Ends the process by the signal that interrupted it (on Windows with
// STATUS_CONTROL_C_EXIT, 0xC000013A); returns when nothing did.
void EndIfInterrupted();

}  // namespace stub16::arq
