// Causes of failures and the I/O fault hook: what the host files record when
// a system call fails, and what tests plug in to make one fail.
#include <cerrno>

#include "platform/common/native.h"

namespace stub16::host {

namespace common {
IoHook g_ioHook = nullptr;
}  // namespace common

namespace {
// One per thread: a job on a worker thread that fails leaves the engine's
// thread's last cause alone (the engine then does that work itself and meets
// the failure on its own thread).
thread_local HostError g_last;
}  // namespace

HostError LastError() { return g_last; }
void ClearLastError() { g_last = HostError{}; }
void SetIoHook(IoHook hook) { common::g_ioHook = hook; }

namespace common {

void RecordError(int code, const char* hostPath) {
  g_last.code = code;
  g_last.path = hostPath ? hostPath : "";
}

void RecordError(int code, const std::string& hostPath) {
  g_last.code = code;
  g_last.path = hostPath;
}

int Failed(const std::string& hostPath) {
  const int code = native::SystemErrno();
  RecordError(code, hostPath);
  errno = code;
  return -1;
}

int Refuse(int code, const std::string& hostPath) {
  errno = code;
  RecordError(code, hostPath);
  return -1;
}

int AskHook(IoCall call, const char* hostPath, std::size_t* count) {
  IoHook hook = g_ioHook;
  if (!hook) return 0;
  std::size_t none = 0;
  int fault = hook(call, hostPath, count ? count : &none);
  if (fault != 0) {
    RecordError(fault, hostPath);
    errno = fault;
  }
  return fault;
}

bool SyncHostPath(const std::string& hostPath, bool directory) {
  if (InjectedFault(IoCall::Sync, hostPath)) return false;
  return native::SyncPath(hostPath, directory);
}

}  // namespace common

int SyncFile(const char* dosPath) {
  common::Resolved r;
  if (!native::Resolve(dosPath, &r)) return -1;
  if (!common::SyncHostPath(r.host, false)) return -1;
  return common::SyncHostPath(r.Parent(), true) ? 0 : -1;
}

}  // namespace stub16::host
