// The volume's own figures on Windows (GetDiskFreeSpaceEx).
#include <windows.h>

#include "platform/windows/internal.h"

namespace stub16::host::native {

bool VolumeFigures(const std::string& hostPath, std::int64_t* freeBytes, std::int64_t* totalBytes) {
  std::string dir = hostPath;
  // The call wants a directory; a trailing backslash is what it documents.
  if (!dir.empty() && !common::IsSeparator(dir.back())) dir += '\\';
  ULARGE_INTEGER available, total;
  if (!GetDiskFreeSpaceExW(windows::ApiPath(dir).c_str(), &available, &total, nullptr)) {
    common::Failed(hostPath);
    return false;
  }
  if (freeBytes) *freeBytes = static_cast<std::int64_t>(available.QuadPart);
  if (totalBytes) *totalBytes = static_cast<std::int64_t>(total.QuadPart);
  return true;
}

bool IsDirectory(const std::string& hostPath) {
  common::Entry e;
  return windows::Query(hostPath, true, &e) && e.isDirectory;
}

std::string ExistingAncestor(const std::string& hostPath) {
  std::string path = hostPath;
  while (!IsDirectory(path)) {
    const std::size_t sep = path.find_last_of("\\/");
    if (sep == std::string::npos) {
      path.assign(1, '.');  // not `= "."`: g++ 12 at -O2 reports a false overlap (-Wrestrict)
      break;
    }
    // "C:\x" -> "C:\", "\x" -> "\": a root keeps its separator.
    const bool atRoot = sep == 0 || (sep == 2 && path[1] == ':');
    path.resize(atRoot ? sep + 1 : sep);
    if (atRoot) break;
  }
  return path;
}

}  // namespace stub16::host::native
