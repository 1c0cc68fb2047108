#include "tools/arq/interrupt.h"

#include <signal.h>
#include <unistd.h>

namespace stub16::arq {

namespace {

volatile sig_atomic_t g_signal = 0;

void OnSignal(int sig) {
  if (g_signal == 0) g_signal = sig;
}

void Install(int sig, bool once) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking read of an answer must return so the run can
  // wind down.
  action.sa_flags = once ? SA_RESETHAND : 0;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void InstallInterruptHandlers() {
  Install(SIGINT, true);
  Install(SIGTERM, true);
  Install(SIGHUP, true);
  // A closed pipe (arq list | head) keeps failing writes; each must not kill
  // the process before it has removed its temporary files.
  Install(SIGPIPE, false);
}

bool Interrupted() { return g_signal != 0; }

void EndIfInterrupted() {
  const int sig = g_signal;
  if (sig == 0) return;
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace stub16::arq
