// Cutting a file short, for writers that must take back bytes they wrote
// (a member that failed half way, an append that did not complete).
#include <windows.h>

#include <algorithm>

#include "platform/windows/internal.h"

namespace stub16::host {

int TruncateFile(const char* dosPath, std::int64_t length, std::int64_t expectedSize) {
  windows::Resolved r;
  windows::Entry e;
  if (length < 0 || !windows::Resolve(dosPath, &r) || !windows::Query(r.host, true, &e) || e.isDirectory) return -1;
  // The caller measured its own file; a path that now names a file of
  // another size is not that file, and must not lose its bytes.
  if (static_cast<std::int64_t>(e.size) != expectedSize) return -1;
  if (static_cast<std::int64_t>(e.size) <= length) return 0;  // never lengthened with zeros
  HANDLE h = CreateFileW(windows::ApiPath(r.host).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return windows::Failed(r.host);
  LARGE_INTEGER at;
  at.QuadPart = length;
  const bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  const int result = ok ? 0 : windows::Failed(r.host);
  CloseHandle(h);
  if (result != 0) return result;
  if (auto budget = windows::BudgetOfDrive(r.drive)) {
    budget->used -= std::min<std::int64_t>(budget->used, static_cast<std::int64_t>(e.size) - length);
  }
  return 0;
}

}  // namespace stub16::host
