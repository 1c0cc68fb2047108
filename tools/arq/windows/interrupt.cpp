// Ctrl-C on Windows: the console control handler, which the system runs on a
// thread of its own, sets the flag the run polls and cuts a blocking read of
// an answer short. The run cleans up and ends with STATUS_CONTROL_C_EXIT,
// the code Windows gives a console program that Ctrl-C ended.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "tools/arq/interrupt.h"
#include "tools/arq/windows/console_wide.h"

namespace stub16::arq {

namespace {

constexpr UINT kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

std::atomic<bool> g_interrupted{false};
HANDLE g_mainThread = nullptr;

void EndNow() {
  win::RestoreConsoleInput();
  win::RestoreConsoleOutput();
  ExitProcess(kControlCExit);
}

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  // A second one ends the process at once.
  if (g_interrupted.exchange(true)) EndNow();
  win::RestoreConsoleInput();
  if (g_mainThread != nullptr) CancelSynchronousIo(g_mainThread);
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    // The console is going away: the system ends the process as soon as
    // this returns (or after a few seconds). Waiting here gives the run
    // that time to remove what it made; its own end ends this thread too.
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void InstallInterruptHandlers() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_mainThread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(OnControl, TRUE);
  // Writes to a closed pipe fail with an error on Windows; no signal to catch.
}

bool Interrupted() { return g_interrupted.load(); }

void EndIfInterrupted() {
  if (!g_interrupted.load()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  EndNow();
}

}  // namespace stub16::arq
