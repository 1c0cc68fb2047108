// Interrupts: Ctrl-C, a hang-up or a request to terminate. A program killed
// part way through its work leaves half-written files behind; caught here,
// the signal becomes WM_ENDSESSION, the message a Windows program gets when
// the session ends under it, so the program stops and tidies up itself.
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include "platform/win/stand_in.h"
#include "platform/win/win_internal.h"

namespace stub16::win {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_pending = 0;

struct InterruptState {
  bool installed = false;
  bool announced = false;
  struct sigaction previous[3];
};

InterruptState& I() {
  static InterruptState state;
  return state;
}

void OnSignal(int signal) { g_pending = signal; }

}  // namespace

void CatchInterrupts() {
  InterruptState& s = I();
  if (s.installed) return;
  s.installed = true;
  for (int i = 0; i < 3; ++i) {
    sigaction(kSignals[i], nullptr, &s.previous[i]);
    if (s.previous[i].sa_handler == SIG_IGN) continue;  // "nohup" and background jobs keep theirs
    struct sigaction catcher {};
    catcher.sa_handler = OnSignal;
    sigemptyset(&catcher.sa_mask);
    // No SA_RESTART: a prompt waiting for input returns at once. The handler
    // goes after the first signal, so a second one ends the process even if
    // the program never looks at its queue again.
    catcher.sa_flags = SA_RESETHAND;
    sigaction(kSignals[i], &catcher, nullptr);
  }
}

int PendingInterrupt() { return g_pending; }

void SimulateInterrupt(int signal) { g_pending = signal; }

void AnnounceInterrupt() {
  InterruptState& s = I();
  if (g_pending == 0 || s.announced) return;
  // Sent, as Windows sends it, to every top-level window in the order they
  // were made; the list is taken first, as a procedure may destroy windows.
  std::vector<std::pair<std::uint64_t, HWND>> targets;
  for (auto& [handle, w] : GetState().live) {
    if (!(w->style & WS_CHILD)) targets.emplace_back(w->order, w->handle);
  }
  if (targets.empty()) return;  // kept for the first window there will be
  s.announced = true;
  std::sort(targets.begin(), targets.end());
  for (const auto& [order, hwnd] : targets) {
    if (LiveWindow(hwnd)) Send(hwnd, WM_ENDSESSION, TRUE, 0);
  }
}

void EndByPendingInterrupt() {
  const int signal = g_pending;
  if (signal == 0) return;
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

void ResetInterrupts() {
  InterruptState& s = I();
  if (s.installed) {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &s.previous[i], nullptr);
  }
  s = InterruptState{};
  g_pending = 0;
}

}  // namespace stub16::win
