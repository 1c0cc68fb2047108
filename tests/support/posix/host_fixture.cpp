/*
 * Wraps the POSIX calls the tests need and turns their failures into false or -1. SetEnv and
 * UnsetEnv change the environment from which LibraryLocalTime then takes TZ.
 */
#include "tests/support/host_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace stub16::test {

void SetEnv(const char* name, const char* value) { setenv(name, value, 1); }

void UnsetEnv(const char* name) { unsetenv(name); }

bool MakeDirectoryLink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

// The count includes ".", ".." and the descriptor opendir itself uses; these are the same in each
// call and cancel out in a difference.
int OpenHandles() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int n = 0;
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

std::int64_t HostMtimeNs(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool SetHostMtimeNs(const std::string& hostPath, std::int64_t nanoseconds) {
  std::int64_t seconds = nanoseconds / 1000000000, rest = nanoseconds % 1000000000;
  // Division rounds toward zero but tv_nsec may not be negative: -1 splits into 0 and -1,
  // corrected here to second -1 and 999999999 ns.
  if (rest < 0) {
    rest += 1000000000;
    --seconds;
  }
  const struct timespec when = {static_cast<time_t>(seconds), static_cast<long>(rest)};
  // The access time is set to the same moment.
  const struct timespec times[2] = {when, when};
  return utimensat(AT_FDCWD, hostPath.c_str(), times, 0) == 0;
}

bool LibraryLocalTime(std::int64_t utc, LibraryTime* out) {
  // localtime_r need not look at TZ itself, so a change made through SetEnv is picked up here.
  tzset();
  const std::time_t when = static_cast<std::time_t>(utc);
  struct tm tm;
  if (localtime_r(&when, &tm) == nullptr) return false;
  *out = LibraryTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

}  // namespace stub16::test
