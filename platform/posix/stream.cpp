// The files under the streams on a POSIX host: descriptors, positioned reads
// and writes (O_APPEND writes go to the end whatever the offset).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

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

}  // namespace stub16::host::native
