/*
 * Carries out the host file operations with POSIX calls, for code that otherwise does not depend
 * on the host. Status, LinkStatus and ListDirectory pass their stat results through Fill, so
 * kinds, sizes and file identities mean the same in each. Failure is reported by the return value,
 * with the reason usually left in errno for the caller to read at once. Descriptors from
 * OpenForReading and CreateUnique belong to the caller, who ends them with CloseFile.
 */
#include "tools/arq/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace stub16::arq::files {

namespace {

// Kind::Link can come only from a stat that did not follow links. Device and inode together
// identify a file, so two names with equal ids are the same file.
void Fill(const struct stat& st, FileInfo* out) {
  if (S_ISLNK(st.st_mode)) {
    out->kind = Kind::Link;
  } else if (S_ISDIR(st.st_mode)) {
    out->kind = Kind::Directory;
  } else if (S_ISREG(st.st_mode)) {
    out->kind = Kind::File;
  } else {
    out->kind = Kind::Other;
  }
  out->size = static_cast<std::uint64_t>(st.st_size);
  out->id.volume = static_cast<std::uint64_t>(st.st_dev);
  out->id.index = static_cast<std::uint64_t>(st.st_ino);
  // Keeps the set-id and sticky bits along with the nine access bits, and drops the file type.
  out->permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
}

}  // namespace

// POSIX paths already use "/", so neither direction changes anything.
std::string Generic(const std::string& path) { return path; }
std::string Native(const std::string& path) { return path; }

std::string RootOf(const std::string& path) { return !path.empty() && path[0] == '/' ? "/" : ""; }

bool SamePath(const std::string& a, const std::string& b) { return a == b; }

std::string DosDirectory(const std::string& hostDir) {
  std::string dos = "Z:";
  if (hostDir != "/") {
    for (const char c : hostDir) dos += c == '/' ? '\\' : c;
  }
  return dos;
}

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(path); }
std::string FromFsPath(const std::filesystem::path& path) { return path.string(); }

// Follows links, so a dangling link fails here although LinkStatus succeeds on it. On failure *out
// holds the defaults, not old values.
bool Status(const std::string& path, FileInfo* out) {
  struct stat st {};
  *out = FileInfo{};
  if (stat(path.c_str(), &st) != 0) return false;
  Fill(st, out);
  return true;
}

bool LinkStatus(const std::string& path, FileInfo* out) {
  struct stat st {};
  *out = FileInfo{};
  if (lstat(path.c_str(), &st) != 0) return false;
  Fill(st, out);
  return true;
}

// Needs every component to exist; *out is untouched on failure.
bool RealPath(const std::string& path, std::string* out) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return false;
  *out = buffer;
  return true;
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
}

bool SelfPath(std::string* out) {
  char self[PATH_MAX];
  // readlink adds no terminating zero, so the length it returns is what bounds the text.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  out->assign(self, static_cast<std::size_t>(n));
  return true;
}

bool Openable(const std::string& path, bool nonBlocking) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one.
  const int fd = open(path.c_str(), nonBlocking ? O_RDONLY | O_NONBLOCK : O_RDONLY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// access checks with the real user ID, whereas Openable tries an actual open with the effective
// one.
bool MayRead(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// An existing directory is a failure too, with EEXIST.
bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }

bool HardLink(const std::string& from, const std::string& to) { return link(from.c_str(), to.c_str()) == 0; }

// The target text is stored as given and need not exist; an existing link name is not replaced.
bool ReadingLink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

bool SharedLink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

// A symbolic link holds its text in one step and takes no room on a full disk.
bool WriteNote(const std::string& path, const std::string& text) {
  return symlink(text.c_str(), path.c_str()) == 0;
}

// An empty result counts as failure, so true means that *text is not empty.
bool ReadNote(const std::string& path, std::string* text) {
  char target[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  text->assign(target, static_cast<std::size_t>(length));
  return true;
}

bool RenameOver(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool CopyContents(const std::string& from, const std::string& to) {
  std::error_code failed;
  // Without options copy_file refuses an existing target. The error code is copied to errno so
  // that callers can report it like the other failures.
  if (std::filesystem::copy_file(from, to, failed)) return true;
  errno = failed.value();
  return false;
}

bool SetPermissions(const std::string& path, std::uint32_t permissions) {
  return chmod(path.c_str(), static_cast<mode_t>(permissions)) == 0;
}

std::uint32_t ProgramPermissions() {
  // The mask can only be read by setting it, so it is put back at once. It belongs to the whole
  // process: no other thread should create files in between. A mask of 022 gives 0755.
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<std::uint32_t>(0777 & ~mask);
}

bool SyncData(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return synced;
}

bool ListDirectory(const std::string& dir, std::vector<DirEntry>* out) {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return false;
  // Cleared only once the directory is open, so a failed call leaves the caller's list as it was.
  out->clear();
  // Each entry is looked at through the directory's descriptor: no walk of
  // the whole path per entry.
  const int dirFd = dirfd(handle);
  while (const dirent* d = readdir(handle)) {
    const char* name = d->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    DirEntry entry;
    entry.name = name;
    struct stat st {};
    FileInfo info;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    Fill(st, &info);
    entry.kind = entry.target = info.kind;
    if (info.kind == Kind::Link) {
      // Second look, this time through the link: size and id become those of the target. For a
      // dangling link they stay the link's own, and detailed is false.
      if (fstatat(dirFd, name, &st, 0) == 0) {
        Fill(st, &info);
        entry.target = info.kind;
      } else {
        entry.target = Kind::Missing;
      }
    }
    entry.detailed = entry.target != Kind::Missing;
    entry.size = info.size;
    entry.id = info.id;
    out->push_back(std::move(entry));
  }
  const int error = errno;
  // Closes dirFd as well, which belongs to the handle.
  closedir(handle);
  errno = error;
  return true;
}

// A directory opens here without error; only the first read fails, which LoadPassword relies on.
int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int CreateUnique(const std::string& prefix, std::string* made) {
  std::string pattern = prefix + "XXXXXX";
  // mkstemp replaces the six X's in place and creates the file, so the name is known only
  // afterwards.
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) *made = pattern;
  return fd;
}

// May return fewer bytes than asked, 0 at the end, or -1 with EINTR after a signal; callers have
// to loop.
std::int64_t ReadSome(int fd, void* buffer, std::size_t count) { return read(fd, buffer, count); }
std::int64_t WriteSome(int fd, const void* buffer, std::size_t count) { return write(fd, buffer, count); }

bool SeekTo(int fd, std::uint64_t offset) { return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0; }

bool CloseFile(int fd) { return close(fd) == 0; }

}  // namespace stub16::arq::files
