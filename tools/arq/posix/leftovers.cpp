#include "tools/arq/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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
// mkdtemp's names have no dot: a directory ending so is being removed.
constexpr const char* kGoneSuffix = ".gone";
// How long a directory of an unknown maker may stay empty before it counts
// as left by a run killed as it began.
constexpr time_t kStillborn = 60;

std::string Join(const std::string& dir, const std::string& name) {
  return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool Ours(const std::string& dir) {
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

// Empty (but for a lock file never put in place).
bool Empty(const std::string& dir) {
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

// The process named in PREFIX<pid>-XXXXXX has ended; false when it lives or
// the name names none.
bool MakerEnded(const std::string& name, std::size_t prefixLength) {
  const std::size_t dash = name.find('-', prefixLength);
  if (dash == std::string::npos || dash == prefixLength || dash - prefixLength > 9) return false;
  long pid = 0;
  for (std::size_t i = prefixLength; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Without a lock file: dead when the process that made it has ended, or,
// for a name of unknown form, when it has stayed empty for a while.
bool DeadWithoutLock(const std::string& dir, const std::string& name, std::size_t prefixLength) {
  if (MakerEnded(name, prefixLength)) return true;
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && st.st_mtime <= time(nullptr) - kStillborn &&
         name.find('-', prefixLength) == std::string::npos && Empty(dir);
}

// The lock of a directory of a run that is over, taken (for a run killed
// before it had one, the directory itself opened); -1 when the run may live.
int TakeDeadLock(const std::string& dir, const std::string& name, std::size_t prefixLength) {
  if (!Ours(dir)) return -1;
  const int fd = open(Join(dir, kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT || !DeadWithoutLock(dir, name, prefixLength)) return -1;
    return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool RunLock::MakeDirectory(const std::string& parent, const std::string& prefix, std::string* dir) {
  Release();
  std::string pattern = Join(parent, prefix + std::to_string(getpid()) + "-XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return false;
  // The lock is taken under another name and then renamed: a lock file that
  // can be seen is always held, so a sweep never takes a run that is just
  // starting for a dead one.
  const std::string taking = Join(name.data(), kTakingName);
  const int fd = open(taking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 || flock(fd, LOCK_EX) != 0 || rename(taking.c_str(), Join(name.data(), kLockName).c_str()) != 0) {
    const int saved = errno;
    if (fd >= 0) close(fd);
    unlink(taking.c_str());
    rmdir(name.data());
    errno = saved;
    return false;
  }
  held_ = fd;
  *dir = name.data();
  return true;
}

void RunLock::Release() {
  if (held_ >= 0) close(static_cast<int>(held_));
  held_ = -1;
}

void SweepDeadRuns(const std::string& parent, const std::string& prefix,
                   const std::function<void(const std::string& dir)>& beforeRemoval) {
  std::vector<std::string> names;
  if (DIR* d = opendir(parent.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    closedir(d);
  }
  for (const std::string& name : names) {
    const std::string dir = Join(parent, name);
    if (EndsWith(name, kGoneSuffix)) {
      std::error_code ignored;
      if (Ours(dir)) fs::remove_all(dir, ignored);
      continue;
    }
    const int fd = TakeDeadLock(dir, name, prefix.size());
    if (fd < 0) continue;
    if (beforeRemoval) beforeRemoval(dir);
    RemoveRunDirectory(dir);
    close(fd);
  }
}

void RemoveRunDirectory(const std::string& dir) {
  const std::string gone = dir + kGoneSuffix;
  std::error_code ignored;
  fs::remove_all(rename(dir.c_str(), gone.c_str()) == 0 ? gone : dir, ignored);
}

RunDirectory::~RunDirectory() {
  if (dir_.empty()) return;
  RemoveRunDirectory(dir_);
  lock_.Release();
  for (const Saved& saved : saved_) {
    if (saved.had) {
      setenv(saved.name.c_str(), saved.value.c_str(), 1);
    } else {
      unsetenv(saved.name.c_str());
    }
  }
}

void RunDirectory::Enter() {
  const char* tmp = std::getenv("TMPDIR");
  saved_.push_back(Saved{"TMPDIR", tmp != nullptr ? tmp : "", tmp != nullptr});
  const std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  SweepDeadRuns(base, kRunPrefix);
  // Without a directory of its own the run makes its temporary directories
  // where it always did, and reports there what goes wrong.
  if (!lock_.MakeDirectory(base, kRunPrefix, &dir_)) return;
  setenv("TMPDIR", dir_.c_str(), 1);
}

}  // namespace stub16::arq
