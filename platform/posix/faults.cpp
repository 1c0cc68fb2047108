// Causes of failures and the I/O fault hook: what the other host files
// record when a system call fails, and what tests plug in to make one fail.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/internal.h"

namespace stub16::host {

namespace posix {
IoHook g_ioHook = nullptr;
}  // namespace posix

namespace {
HostError g_last;
}  // namespace

HostError LastError() { return g_last; }
void ClearLastError() { g_last = HostError{}; }
void SetIoHook(IoHook hook) { posix::g_ioHook = hook; }

namespace posix {

void RecordError(int code, const char* hostPath) {
  g_last.code = code;
  g_last.path = hostPath ? hostPath : "";
}

void RecordError(int code, const std::string& hostPath) {
  g_last.code = code;
  g_last.path = hostPath;
}

int Failed(const std::string& hostPath) {
  RecordError(errno, hostPath);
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
  int fd = open(hostPath.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    RecordError(errno, hostPath);
    return false;
  }
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  bool ok = result == 0 || errno == EINVAL;  // some file systems cannot sync a directory
  int saved = errno;
  close(fd);
  if (!ok) RecordError(saved, hostPath);
  return ok;
}

}  // namespace posix

int SyncFile(const char* dosPath) {
  posix::Resolved r;
  if (!posix::Resolve(dosPath, &r)) return -1;
  if (!posix::SyncHostPath(r.host, false)) return -1;
  return posix::SyncHostPath(r.Parent(), true) ? 0 : -1;
}

}  // namespace stub16::host
