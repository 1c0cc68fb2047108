// Causes of failures and the I/O fault hook: what the other host files
// record when a system call fails, and what tests plug in to make one fail.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_posix_internal.h"

namespace stub16::host {

namespace {
HostError g_last;
IoHook g_ioHook = nullptr;
}  // namespace

HostError LastError() { return g_last; }
void ClearLastError() { g_last = HostError{}; }
void SetIoHook(IoHook hook) { g_ioHook = hook; }

namespace posix {

void RecordError(int code, const std::string& hostPath) {
  g_last.code = code;
  g_last.path = hostPath;
}

int InjectedFault(IoCall call, const std::string& hostPath, std::size_t* count) {
  if (!g_ioHook) return 0;
  std::size_t none = 0;
  return g_ioHook(call, hostPath.c_str(), count ? count : &none);
}

bool SyncHostPath(const std::string& hostPath, bool directory) {
  if (int fault = InjectedFault(IoCall::Sync, hostPath, nullptr)) {
    RecordError(fault, hostPath);
    errno = fault;
    return false;
  }
  int fd = open(hostPath.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    RecordError(errno, hostPath);
    return false;
  }
  bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a directory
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
