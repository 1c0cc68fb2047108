// Cutting a file on a POSIX host.
#include <unistd.h>

#include <cerrno>

#include "platform/posix/internal.h"

namespace stub16::host::native {

int CutFile(const std::string& hostPath, std::int64_t length) {
  while (truncate(hostPath.c_str(), static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return common::Failed(hostPath);
  }
  return 0;
}

}  // namespace stub16::host::native
