// Entries and directory operations on a POSIX host: the read-only attribute
// is the lack of owner write permission, the execute bits follow the owner's,
// and every change of a directory keeps its cached index in step.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/posix/internal.h"

namespace stub16::host {
namespace posix {

mode_t CreationMask() {
  static const mode_t mask = [] {
    mode_t m = umask(022);
    umask(m);
    return m;
  }();
  return mask;
}

Entry EntryOf(const struct stat& st) {
  Entry e;
  e.exists = true;
  e.isDirectory = S_ISDIR(st.st_mode);
  e.isRegular = S_ISREG(st.st_mode);
  e.isLink = S_ISLNK(st.st_mode);
  e.readOnly = (st.st_mode & S_IWUSR) == 0;
  e.executable = e.isRegular && (st.st_mode & S_IXUSR) != 0;
  e.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
  e.size = static_cast<std::uint64_t>(st.st_size);
  e.mtime = static_cast<std::int64_t>(st.st_mtime);
  e.volume = static_cast<std::uint64_t>(st.st_dev);
  e.index = static_cast<std::uint64_t>(st.st_ino);
  return e;
}

}  // namespace posix

namespace native {

using namespace posix;

bool SameEntry(const Resolved&, const Entry& ea, const Resolved&, const Entry& eb) {
  return ea.volume == eb.volume && ea.index == eb.index;
}

// rename() acts on a link itself.
bool RenamesAsItself(const Entry&) { return true; }

bool Executable(const Resolved&, const Entry& followed) { return followed.executable; }

bool AccessAllowed(const Resolved& r, int mode) {
  int hostMode = 0;
  if (mode & 2) hostMode |= W_OK;
  if (mode & 4) hostMode |= R_OK;
  return hostMode == 0 || access(r.host.c_str(), hostMode) == 0;
}

int MakeDir(const Resolved& r) {
  DirChange change(r.Parent());
  if (mkdir(r.host.c_str(), 0777) != 0) return common::Failed(r.host);
  change.Added(r.Leaf());
  return 0;
}

int RemoveDir(const Resolved& r) {
  DirChange change(r.Parent());
  if (rmdir(r.host.c_str()) != 0) return common::Failed(r.host);
  change.Removed(r.Leaf());
  ForgetDirIndex(r.host);
  ForgetKnownDirs();
  return 0;
}

int RemoveEntry(const Resolved& r, const Entry& link) {
  DirChange change(r.Parent());
  if (unlink(r.host.c_str()) != 0) return common::Failed(r.host);
  change.Removed(r.Leaf());
  if (!link.isRegular) ForgetKnownDirs();  // a link a remembered path went through
  return 0;
}

int RenameEntry(const Resolved& a, const Resolved& b, const std::string& target, bool) {
  DirChange fromDir(a.Parent());
  DirChange toDir(b.Parent());
  if (rename(a.host.c_str(), target.c_str()) != 0) return common::Failed(a.host);
  ForgetKnownDirs();
  fromDir.Removed(a.Leaf());
  toDir.Added(target.substr(b.leaf));
  return 0;
}

int MoveOver(const Resolved& a, const Resolved& b, bool replacing, bool) {
  const std::string fromParent = a.Parent();
  const bool sameDir = fromParent == b.Parent();
  DirChange fromDir(fromParent);
  std::optional<DirChange> toDir;
  if (!sameDir) toDir.emplace(b.Parent());
  if (rename(a.host.c_str(), b.host.c_str()) != 0) return common::Failed(a.host);
  // A file put in place of a link ends any path remembered through it.
  if (replacing && !(b.known == Resolved::Known::Present && b.linkEntry.isRegular)) ForgetKnownDirs();
  if (sameDir) {
    const std::string leaf = b.Leaf();
    fromDir.Moved(a.Leaf(), replacing ? nullptr : &leaf);
    return 0;
  }
  fromDir.Removed(a.Leaf());
  if (!replacing) toDir->Added(b.Leaf());
  return 0;
}

int SetModified(const Resolved& r, std::int64_t dosTime) {
  if (access(r.host.c_str(), W_OK) != 0) return -1;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(dosTime);
  times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, r.host.c_str(), times, 0) == 0 ? 0 : common::Failed(r.host);
}

namespace {

// The permissions a DOS mode gives a file that has `perms`.
mode_t DosPermissions(mode_t perms, std::uint16_t mode) {
  mode_t mask = CreationMask();
  if (mode & 0x80) {
    perms |= (0222 & ~mask) | S_IWUSR;
  } else {
    perms &= ~static_cast<mode_t>(0222);
  }
  if (mode & 0x40) {
    perms |= (0111 & ~mask & (perms >> 2)) | S_IXUSR;
  } else {
    perms &= ~static_cast<mode_t>(0111);
  }
  return perms;
}

}  // namespace

int SetDosMode(const Resolved& r, const Entry& followed, std::uint16_t mode) {
  const mode_t perms = DosPermissions(static_cast<mode_t>(followed.permissions), mode);
  // Most files extracted already have the mode they are given: one system
  // call per file spared.
  if (perms == static_cast<mode_t>(followed.permissions)) return 0;
  return chmod(r.host.c_str(), perms) == 0 ? 0 : common::Failed(r.host);
}

int SetOpenFileTime(FileHandle file, std::int64_t dosTime, const char* hostPath) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(dosTime);
  times[1].tv_nsec = 0;
  return futimens(static_cast<int>(file), times) == 0 ? 0 : common::Failed(hostPath);
}

int SetOpenFileMode(FileHandle file, std::uint16_t mode, bool created, const char* hostPath) {
  // A file the open made has the permissions open gave it: no need to ask.
  mode_t had = 0666 & ~CreationMask();
  if (!created) {
    struct stat st;
    if (fstat(static_cast<int>(file), &st) != 0) return common::Failed(hostPath);
    if (!S_ISREG(st.st_mode)) return 0;
    had = st.st_mode & 07777;
  }
  const mode_t perms = DosPermissions(had, mode);
  if (perms == had) return 0;
  return fchmod(static_cast<int>(file), perms) == 0 ? 0 : common::Failed(hostPath);
}

bool ListEntries(const Resolved& r, std::vector<DirEntry>& out) {
  int fd = open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return common::Failed(r.host) == 0;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    common::Failed(r.host);
    close(fd);
    return false;
  }
  while (dirent* e = readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    unsigned char type = e->d_type;
    struct stat st;
    if (type == DT_UNKNOWN) {
      if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    // A link is listed only when it leads to a regular file, and then as a file.
    if (type == DT_LNK && fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) type = DT_REG;
    if (type == DT_DIR || type == DT_REG) out.push_back(DirEntry{e->d_name, type == DT_DIR});
  }
  closedir(dir);
  return true;
}

}  // namespace native
}  // namespace stub16::host
