// Cutting a file short, for writers that must take back bytes they wrote
// (a member that failed half way, an append that did not complete).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/internal.h"

namespace stub16::host {

int TruncateFile(const char* dosPath, std::int64_t length, std::int64_t expectedSize) {
  posix::Resolved r;
  struct stat st;
  if (length < 0 || !posix::Resolve(dosPath, &r) || !posix::StatOf(r, &st) || !S_ISREG(st.st_mode)) return -1;
  // The caller measured its own file; a path that now names a file of
  // another size is not that file, and must not lose its bytes.
  if (static_cast<std::int64_t>(st.st_size) != expectedSize) return -1;
  if (static_cast<std::int64_t>(st.st_size) <= length) return 0;  // never lengthened with zeros
  while (truncate(r.host.c_str(), static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return posix::Failed(r.host);
  }
  if (auto budget = posix::BudgetOfDrive(r.drive)) {
    budget->used -= std::min<std::int64_t>(budget->used, static_cast<std::int64_t>(st.st_size) - length);
  }
  return 0;
}

}  // namespace stub16::host
