// The system's errors and syncing on a POSIX host.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/internal.h"

namespace stub16::host::native {

int SystemErrno() { return errno; }

bool SyncPath(const std::string& hostPath, bool directory) {
  int fd = open(hostPath.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    common::RecordError(errno, hostPath);
    return false;
  }
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  bool ok = result == 0 || errno == EINVAL;  // some file systems cannot sync a directory
  int saved = errno;
  close(fd);
  if (!ok) common::RecordError(saved, hostPath);
  return ok;
}

}  // namespace stub16::host::native
