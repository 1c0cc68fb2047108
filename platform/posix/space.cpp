// The file system's own figures on a POSIX host.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/posix/internal.h"

namespace stub16::host::native {

bool VolumeFigures(const std::string& hostPath, std::int64_t* freeBytes, std::int64_t* totalBytes) {
  struct statvfs v;
  if (statvfs(hostPath.c_str(), &v) != 0) return false;
  // Block counts are in f_frsize units; f_bsize serves only when that is zero.
  std::int64_t unit = static_cast<std::int64_t>(v.f_frsize ? v.f_frsize : v.f_bsize);
  // f_bavail leaves out blocks reserved for privileged users.
  if (freeBytes) *freeBytes = static_cast<std::int64_t>(v.f_bavail) * unit;
  if (totalBytes) *totalBytes = static_cast<std::int64_t>(v.f_blocks) * unit;
  return true;
}

bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Drops trailing components until stat succeeds: with only "/a" present, "/a/b/c" becomes "/a/b",
// then "/a".
std::string ExistingAncestor(const std::string& hostPath) {
  std::string path = hostPath;
  struct stat st;
  while (stat(path.c_str(), &st) != 0) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
      path.clear();
      path.push_back('.');
    } else {
      // In "/x" the slash is at 0; keeping one character leaves "/", not an empty path.
      path.resize(slash == 0 ? 1 : slash);
    }
    // Neither can be shortened further, so a failing stat would loop forever.
    if (path == "." || path == "/") break;
  }
  return path;
}

}  // namespace stub16::host::native
