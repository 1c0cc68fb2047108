// File status, attributes and directory operations with DOS rules: the
// read-only attribute is the lack of owner write permission and this layer
// enforces it itself, so it holds for root as well.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

namespace {

bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

int Refuse(int code, const std::string& hostPath) {
  errno = code;
  RecordError(code, hostPath);
  return -1;
}

void Shrink(int drive, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return;
  if (auto budget = BudgetOfDrive(drive)) budget->used -= std::min<std::int64_t>(budget->used, st.st_size);
}

}  // namespace
}  // namespace posix

using namespace posix;

int StatPath(const char* dosPath, Stat* out) {
  Resolved r;
  struct stat st;
  if (!out || !Resolve(dosPath, &r) || !StatOf(r, &st)) return -1;
  out->isDirectory = S_ISDIR(st.st_mode);
  out->readOnly = ReadOnly(st);
  out->executable = S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
  out->size = out->isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
  std::int64_t mtime = 0;
  if (!DosFileTime(static_cast<std::int64_t>(st.st_mtime), &mtime)) return -1;
  out->mtime = mtime;
  return 0;
}

bool Access(const char* dosPath, int mode) {
  Resolved r;
  struct stat st;
  if (!Resolve(dosPath, &r) || !StatOf(r, &st)) return false;
  int hostMode = 0;
  if (mode & 2) {
    if (ReadOnly(st)) return false;
    hostMode |= W_OK;
  }
  if (mode & 4) hostMode |= R_OK;
  return hostMode == 0 || access(r.host.c_str(), hostMode) == 0;
}

int MakeDirectory(const char* dosPath) {
  Resolved r;
  if (!Resolve(dosPath, &r) || r.isRoot) return -1;
  if (InjectedFault(IoCall::MakeDir, r.host)) return -1;
  DirChange change(r.Parent());
  if (mkdir(r.host.c_str(), 0777) != 0) return Failed(r.host);
  change.Added(r.Leaf());
  return 0;
}

int RemoveDirectory(const char* dosPath) {
  Resolved r;
  // A drive's root is never removed, as on DOS.
  if (!Resolve(dosPath, &r) || r.isRoot) return -1;
  if (InjectedFault(IoCall::RemoveDir, r.host)) return -1;
  DirChange change(r.Parent());
  if (rmdir(r.host.c_str()) != 0) return Failed(r.host);
  change.Removed(r.Leaf());
  ForgetDirIndex(r.host);
  return 0;
}

namespace {
RemoveGuard removeGuard = nullptr;
}  // namespace

void SetRemoveGuard(RemoveGuard guard) { removeGuard = guard; }

int RemoveFile(const char* dosPath) {
  Resolved r;
  struct stat link, st;
  if (!Resolve(dosPath, &r) || !LinkStatOf(r, &link) || S_ISDIR(link.st_mode)) return -1;
  // Refusals of our own carry the reason the system would give.
  if (StatOf(r, &st) && ReadOnly(st)) return Refuse(EACCES, r.host);
  if (removeGuard && removeGuard(r.host.c_str())) return Refuse(EBUSY, r.host);
  if (InjectedFault(IoCall::Remove, r.host)) return -1;
  DirChange change(r.Parent());
  if (unlink(r.host.c_str()) != 0) return Failed(r.host);
  change.Removed(r.Leaf());
  Shrink(r.drive, link);
  return 0;
}

int Rename(const char* from, const char* to) {
  Resolved a, b;
  struct stat sa, sb;
  if (!Resolve(from, &a) || !Resolve(to, &b) || a.drive != b.drive || a.isRoot || b.isRoot) return -1;
  if (!LinkStatOf(a, &sa)) return -1;
  std::string target = b.host;
  if (LinkStatOf(b, &sb)) {
    // Only a change of case may rename onto the name's own entry.
    if (sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino || a.host != b.host || b.Leaf() == b.given) {
      return Refuse(EEXIST, b.host);
    }
    target = b.host.substr(0, b.leaf) + b.given;
  }
  if (InjectedFault(IoCall::Rename, a.host)) return -1;
  DirChange fromDir(a.Parent());
  DirChange toDir(b.Parent());
  if (rename(a.host.c_str(), target.c_str()) != 0) return Failed(a.host);
  fromDir.Removed(a.Leaf());
  toDir.Added(target.substr(b.leaf));
  return 0;
}

namespace {

// Replace and ReplaceDurably: the same steps, the syncs only for the durable form.
int ReplaceFile(const char* from, const char* to, bool durable) {
  Resolved a, b;
  struct stat sa, sb;
  if (!Resolve(from, &a) || !Resolve(to, &b) || a.drive != b.drive || b.isRoot) return -1;
  if (!LinkStatOf(a, &sa) || S_ISDIR(sa.st_mode)) return -1;
  bool replacing = LinkStatOf(b, &sb);
  if (replacing) {
    struct stat target;
    if (S_ISDIR(sb.st_mode)) return Refuse(EISDIR, b.host);
    if (StatOf(b, &target) && ReadOnly(target)) return Refuse(EACCES, b.host);
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return 0;
  }
  // Durably, the new file's data reaches the disk before its name replaces
  // the old one, and the directory after: a crash of the machine then leaves
  // the old file or the whole new one, never a new name over missing data.
  if (durable && !SyncHostPath(a.host, false)) return -1;
  if (InjectedFault(IoCall::Rename, a.host)) return -1;
  DirChange fromDir(a.Parent());
  DirChange toDir(b.Parent());
  if (rename(a.host.c_str(), b.host.c_str()) != 0) return Failed(a.host);
  fromDir.Removed(a.Leaf());
  if (!replacing) toDir.Added(b.Leaf());
  if (replacing) Shrink(b.drive, sb);
  if (!durable) return 0;
  bool synced = SyncHostPath(b.Parent(), true);
  if (synced && a.Parent() != b.Parent()) synced = SyncHostPath(a.Parent(), true);
  return synced ? 0 : -1;
}

}  // namespace

int Replace(const char* from, const char* to) { return ReplaceFile(from, to, false); }

int ReplaceDurably(const char* from, const char* to) { return ReplaceFile(from, to, true); }

int SetFileTime(const char* dosPath, std::int64_t utc) {
  Resolved r;
  struct stat st;
  if (!Resolve(dosPath, &r) || !StatOf(r, &st)) return -1;
  // DOS sets the time through a handle open for writing: no directories, no
  // read-only files.
  if (S_ISDIR(st.st_mode) || ReadOnly(st) || access(r.host.c_str(), W_OK) != 0) return -1;
  std::int64_t dosTime = 0;
  if (!DosFileTime(utc, &dosTime)) return -1;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(dosTime);
  times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, r.host.c_str(), times, 0) == 0 ? 0 : Failed(r.host);
}

int SetMode(const char* dosPath, std::uint16_t mode) {
  Resolved r;
  struct stat st;
  if (!Resolve(dosPath, &r) || !StatOf(r, &st)) return -1;
  // A read-only or non-searchable directory would stop extraction into it,
  // which DOS never does: directories keep their host permissions.
  if (S_ISDIR(st.st_mode)) return 0;
  mode_t perms = st.st_mode & 07777;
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
  return chmod(r.host.c_str(), perms) == 0 ? 0 : Failed(r.host);
}

bool ListDirectory(const char* dosDir, std::vector<DirEntry>& out) {
  out.clear();
  Resolved r;
  if (!Resolve(dosDir, &r)) return false;
  if (InjectedFault(IoCall::Open, r.host)) return false;
  int fd = open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed(r.host) == 0;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    Failed(r.host);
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
  std::sort(out.begin(), out.end(), [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });
  return true;
}

}  // namespace stub16::host
