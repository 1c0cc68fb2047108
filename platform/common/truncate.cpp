// Cutting a file short, for writers that must take back bytes they wrote
// (a member that failed half way, an append that did not complete).
#include <algorithm>

#include "platform/common/native.h"

namespace stub16::host {

int TruncateFile(const char* dosPath, std::int64_t length, std::int64_t expectedSize) {
  common::Resolved r;
  common::Entry e;
  if (length < 0 || !native::Resolve(dosPath, &r) || !native::StatOf(r, &e) || !e.isRegular) return -1;
  // The caller measured its own file; a path that now names a file of
  // another size is not that file, and must not lose its bytes.
  if (static_cast<std::int64_t>(e.size) != expectedSize) return -1;
  if (static_cast<std::int64_t>(e.size) <= length) return 0;  // never lengthened with zeros
  if (native::CutFile(r.host, length) != 0) return -1;
  if (auto budget = common::BudgetOfDrive(r.drive)) {
    budget->used -= std::min<std::int64_t>(budget->used, static_cast<std::int64_t>(e.size) - length);
  }
  return 0;
}

}  // namespace stub16::host
