// Whether the last failed path call met a missing path or a file that is
// there but cannot be read: the first is passed over, the second reported.
#include <cerrno>

#include "platform/host.h"
#include "services/services.h"

namespace stub16 {

void PathForgetFailure() { host::ClearLastError(); }

bool PathFailedAsMissing() {
  const int code = host::LastError().code;
  return code == 0 || code == ENOENT || code == ENOTDIR;
}

}  // namespace stub16
