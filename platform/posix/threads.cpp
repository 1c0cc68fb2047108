/*
 * Blocks all signals in the constructing thread for the guard's lifetime and then restores its
 * earlier mask; threads it starts meanwhile inherit the blocked mask.
 */
#include <pthread.h>
#include <signal.h>

#include "platform/host.h"

namespace stub16::host {

static_assert(sizeof(sigset_t) <= 128, "the guard holds a saved mask");

WorkerSignalGuard::WorkerSignalGuard() {
  sigset_t all;
  sigfillset(&all);
  held_ = pthread_sigmask(SIG_BLOCK, &all, reinterpret_cast<sigset_t*>(saved_)) == 0;
}

WorkerSignalGuard::~WorkerSignalGuard() {
  if (held_) pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
}

}  // namespace stub16::host
