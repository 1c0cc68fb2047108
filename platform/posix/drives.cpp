// The drives of a POSIX host: Z: is the root "/" and the current drive, its
// current directory the process's; the mapped drives live in the common table.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/internal.h"

namespace stub16::host {
namespace native {
namespace {

std::int64_t MeasureAt(int dirFd) {
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return -1;
  }
  std::int64_t total = 0;
  while (dirent* e = readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    struct stat st;
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      total += st.st_size;
    } else if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        std::int64_t part = MeasureAt(sub);
        if (part > 0) total += part;
      }
    }
  }
  closedir(dir);
  return total;
}

}  // namespace

unsigned SystemDriveType(int drive) { return drive == kDriveZ ? static_cast<unsigned>(DriveKind::Fixed) : 0; }

bool SystemDriveRoot(int drive, std::string* root) {
  if (drive != kDriveZ) return false;
  // Not `= "/"`: g++ 12 at -O2 reports a false overlap (-Wrestrict) in that copy.
  root->assign(1, '/');
  return true;
}

bool SystemCurrentDirectory(int drive, std::string* dosDir) {
  if (drive != kDriveZ) return false;
  char cwd[kMaxHostPath];
  if (!getcwd(cwd, sizeof cwd)) return false;
  *dosDir = FromHostPath(cwd);
  return true;
}

std::string NormalizeRoot(const std::string& dir) {
  if (dir.empty()) return dir;
  std::string root = dir;
  if (root[0] != '/') {
    char cwd[kMaxHostPath];
    if (getcwd(cwd, sizeof cwd)) root = std::string(cwd) + "/" + root;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::int64_t MeasureTree(const std::string& hostDir) {
  int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  return MeasureAt(fd);
}

void DisksChanged() { posix::ForgetAllDirIndexes(); }

}  // namespace native

int CurrentDrive() { return kDriveZ; }

}  // namespace stub16::host
