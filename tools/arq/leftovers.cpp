#include "tools/arq/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

namespace stub16::arq {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLockName = "lock";
constexpr const char* kTakingName = ".lock-taking";
constexpr const char* kRunPrefix = "arq-run-";
// A run takes its lock right after making its directory; one still without
// a lock after this long was left by a run killed in between.
constexpr time_t kStillborn = 60;

std::string Join(const std::string& dir, const std::string& name) {
  return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

// Empty (but for a lock file never put in place), and so for a while.
bool Stillborn(const std::string& dir, const struct stat& st) {
  if (st.st_mtime > time(nullptr) - kStillborn) return false;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool empty = true;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != kTakingName) empty = false;
  }
  closedir(d);
  return empty;
}

// The lock of a directory of a run that is over, taken (or, for a run
// killed before it had one, the directory itself opened); -1 when the run
// lives, the directory is not ours, or it has no lock file yet may still
// get one.
int TakeDeadLock(const std::string& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return -1;
  const int fd = open(Join(dir, kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT || !Stillborn(dir, st)) return -1;
    return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool RunLock::Take(const std::string& dir) {
  Release();
  // The lock is taken under another name and then renamed: a lock file that
  // can be seen is always held, so a sweep never mistakes a run that is just
  // starting for a dead one.
  const std::string taking = Join(dir, kTakingName);
  const int fd = open(taking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX) != 0 || rename(taking.c_str(), Join(dir, kLockName).c_str()) != 0) {
    const int saved = errno;
    unlink(taking.c_str());
    close(fd);
    errno = saved;
    return false;
  }
  fd_ = fd;
  return true;
}

void RunLock::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void SweepDeadRuns(const std::string& parent, const std::string& prefix,
                   const std::function<void(const std::string& dir)>& beforeRemoval) {
  std::vector<std::string> candidates;
  if (DIR* d = opendir(parent.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
        candidates.push_back(Join(parent, name));
      }
    }
    closedir(d);
  }
  for (const std::string& dir : candidates) {
    const int fd = TakeDeadLock(dir);
    if (fd < 0) continue;
    if (beforeRemoval) beforeRemoval(dir);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    close(fd);
  }
}

RunDirectory::~RunDirectory() {
  if (dir_.empty()) return;
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
  lock_.Release();
  if (hadPrevious_) {
    setenv("TMPDIR", previous_.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

void RunDirectory::Enter() {
  const char* tmp = std::getenv("TMPDIR");
  hadPrevious_ = tmp != nullptr;
  previous_ = tmp != nullptr ? tmp : "";
  const std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  SweepDeadRuns(base, kRunPrefix);
  std::string pattern = Join(base, std::string(kRunPrefix) + "XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Without a directory of its own the run makes its temporary directories
  // where it always did, and reports there what goes wrong.
  if (mkdtemp(name.data()) == nullptr) return;
  if (!lock_.Take(name.data())) {
    rmdir(name.data());
    return;
  }
  dir_ = name.data();
  setenv("TMPDIR", dir_.c_str(), 1);
}

}  // namespace stub16::arq
