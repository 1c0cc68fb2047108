// The files under the streams on a POSIX host: descriptors, positioned reads
// and writes (O_APPEND writes go to the end whatever the offset).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/posix/internal.h"

namespace stub16::host::native {

bool OpenFile(const Resolved& r, const OpenMode& mode, bool exists, FileHandle* out, std::int64_t* size) {
  int flags = (mode.read && mode.write) ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY;
  if (mode.create) flags |= O_CREAT;
  if (mode.truncate) flags |= O_TRUNC;
  if (mode.append) flags |= O_APPEND;
  std::optional<posix::DirChange> change;
  if (!exists) change.emplace(r.Parent());
  int fd = open(r.host.c_str(), flags | O_CLOEXEC, 0666);
  // A directory cannot be opened for writing, and a file cut on opening is
  // empty: only a stream that reads or keeps the bytes asks what it opened.
  struct stat opened;
  opened.st_size = 0;
  const bool cut = mode.write && mode.truncate;
  if (fd >= 0 && !cut && (fstat(fd, &opened) != 0 || S_ISDIR(opened.st_mode))) {
    close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0) {
    common::Failed(r.host);
    return false;
  }
  if (change) change->Added(r.Leaf());
  *out = fd;
  *size = static_cast<std::int64_t>(opened.st_size);
  return true;
}

std::int64_t FileSize(FileHandle file) {
  struct stat st;
  return fstat(static_cast<int>(file), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

long long WriteAt(FileHandle file, const unsigned char* data, std::size_t n, std::int64_t offset, bool append,
                  int* cause) {
  const int fd = static_cast<int>(file);
  while (true) {
    ssize_t w = append ? write(fd, data, n) : pwrite(fd, data, n, static_cast<off_t>(offset));
    if (w >= 0) {
      common::NoteBytesWritten(w);
      return w;
    }
    if (errno != EINTR) {
      *cause = errno;
      return -1;
    }
  }
}

long long ReadAt(FileHandle file, void* into, std::size_t n, std::int64_t offset, int* cause) {
  while (true) {
    ssize_t r = pread(static_cast<int>(file), into, n, static_cast<off_t>(offset));
    if (r >= 0) return r;
    if (errno != EINTR) {
      *cause = errno;
      return -1;
    }
  }
}

bool CloseFile(FileHandle file) { return close(static_cast<int>(file)) == 0; }

bool MakeUnnamedFile(const std::string& hostDir, FileHandle* out) {
#ifdef O_TMPFILE
  // The permissions a file opened to be created gets, so that the file in
  // place is as one written there.
  const int fd = open(hostDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  *out = fd;
  return true;
#else
  (void)hostDir;
  (void)out;
  return false;
#endif
}

namespace {

// A name for the file while it goes in place: beside the target, of the
// target's own temporary look ("CX00001.$$$" gives "CX00001A.$$$"), so that
// a run killed just then leaves what a killed run leaves anyway; unused,
// never followed (link refuses a name that exists, a link included).
bool LinkBeside(int fd, const std::string& dir, const std::string& leaf, std::string* linked) {
  const std::string tail = ".$$$";
  std::string base = leaf;
  if (base.size() > tail.size() && base.compare(base.size() - tail.size(), tail.size(), tail) == 0)
    base.resize(base.size() - tail.size());
  for (char letter = 'A'; letter <= 'H'; ++letter) {
    std::string path = dir + "/" + base + letter + tail;
    // By descriptor where the process may; through /proc otherwise.
    int r = linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    if (r != 0 && errno != EEXIST) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      r = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (r == 0) {
      *linked = std::move(path);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool PutUnnamedInPlace(FileHandle unnamed, FileHandle target, const std::string& targetPath) {
  const std::size_t slash = targetPath.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : targetPath.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
  const int fd = static_cast<int>(unnamed);
  // Only over the regular file the descriptor has open, on the unnamed
  // file's own file system.
  struct stat own, there, written;
  if (fstat(static_cast<int>(target), &own) != 0 || lstat(targetPath.c_str(), &there) != 0 ||
      fstat(fd, &written) != 0 || !S_ISREG(own.st_mode) || own.st_dev != there.st_dev ||
      own.st_ino != there.st_ino || written.st_dev != own.st_dev)
    return false;
  // The name and the rename change the directory: its index is kept in step.
  posix::DirChange change(dir);
  std::string linked;
  if (!LinkBeside(fd, dir, leaf, &linked)) return false;
  // Swapped with the target, whose (empty) file then goes by the name just
  // linked: a rename over an existing file would make ext4 write the new
  // file's data out at once, on this thread, which is what the writing
  // ahead is to spare it. A plain rename where the swap is not supported.
  bool swapped = false;
#ifdef RENAME_EXCHANGE
  swapped = renameat2(AT_FDCWD, linked.c_str(), AT_FDCWD, targetPath.c_str(), RENAME_EXCHANGE) == 0;
#endif
  if (swapped) {
    unlink(linked.c_str());
  } else if (rename(linked.c_str(), targetPath.c_str()) != 0) {
    unlink(linked.c_str());
    change.Moved(linked.substr(linked.rfind('/') + 1), nullptr);
    return false;
  }
  change.Moved(linked.substr(linked.rfind('/') + 1), &leaf);
  // The stream's descriptor now refers to the file in place: its time, mode
  // and close go to it.
  return dup3(fd, static_cast<int>(target), O_CLOEXEC) >= 0;
}

}  // namespace stub16::host::native
