// The stand-in's own interface, beside the Windows API of windows.h: the
// program entry behind main(), the private temporary directory, the
// instance lock, and what tests need to drive the presenter and to start
// from a clean state.
#pragma once

#include <string>

#include "platform/win/dialog_template.h"
#include "platform/win/windows.h"

namespace stub16::win {

using WinMainFunction = int(WINAPI*)(HINSTANCE, HINSTANCE, LPSTR, int);

// The instance handle WinMain receives, and the one it gets as
// hPrevInstance when another instance runs.
HINSTANCE ThisInstance();
HINSTANCE PreviousInstanceToken();

// What main() does: builds the command-line tail, takes the instance lock,
// calls WinMain and returns its result.
int RunMain(int argc, char** argv, WinMainFunction winMain);
// The arguments after the program name, joined by single blanks.
std::string CommandTail(int argc, char** argv);
// Takes the lock of a module for the life of the process. False when another
// process (or another call) holds it. True also when no lock can be had at
// all (no usable temporary directory): a missing lock never stops a run.
bool AcquireInstanceLock(const char* moduleName);

// The private temporary directory as a host path (no trailing slash):
// stub16-<uid> under $TMPDIR (else under /tmp), a directory of this user
// with mode 0700. False when it cannot be made or fails the checks.
bool PrivateTempDirectory(std::string* hostDir);

// Interrupts (SIGINT, SIGTERM, SIGHUP). RunMain catches them for the life of
// WinMain: the first one is handed to the program as WM_ENDSESSION, sent to
// its top-level windows from the next look at the message queue, so that it
// can stop its work and remove what it left half-done; a second one ends
// the process at once. When WinMain has returned, the process ends by the
// signal it got, so whoever started it sees it was interrupted. A signal
// that was ignored when the program started stays ignored.
void CatchInterrupts();
// The signal caught, or 0.
int PendingInterrupt();
// Tests: as if this signal had arrived.
void SimulateInterrupt(int signal);

// Makes GetModuleFileName report this host path in place of the running
// program (tests); null or "" undoes it.
void OverrideModulePath(const char* hostPath);

// Dialog templates beside those of the resource script (tests). The record
// must outlive its use; a later one wins over the script's of the same id.
void AddDialogTemplate(const DialogTemplate* t);

// Presenter: prompts on a terminal given by descriptors (as when stdin and
// stderr are ttys), or answers from STUB16_ANSWERS.
void PresentOnTerminal(int inFd, int outFd);
// Without a terminal, message boxes are also written to `errFd` (stderr).
void PresentFromScript(int errFd = 2);

// Every subsystem of the stand-in back at its start.
void ResetStandIn();

}  // namespace stub16::win
