// The programs WinExec started, and the guard that keeps their files from
// being deleted while they run. On POSIX a running program's file can be
// removed; Windows refuses that, and the launcher's wait for the setup
// program relies on the refusal. A file counts as in use while it is the
// program image, a mapped file or an open file of a started process or of
// any process in its process group.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_kernel.h"

namespace stub16::win {
namespace {

// A "busy" answer is kept this long: the wait loop asks on every pass, and
// walking /proc each time would cost more than the waiting itself.
constexpr std::int64_t kBusyCacheNs = 100'000'000;

struct Program {
  pid_t pid = 0;
  bool exited = false;  // reaped; its process group may live on
  // The started file. A script's interpreter opens it by name some time
  // after the start, so until then no process holds it; Windows keeps a
  // running program's file from deletion all its life, and so does this.
  bool imageKnown = false;
  dev_t imageDev = 0;
  ino_t imageIno = 0;
};

struct ProcessState {
  std::vector<Program> programs;
  // The last busy answer.
  dev_t busyDev = 0;
  ino_t busyIno = 0;
  std::int64_t busyAtNs = -1;
};

ProcessState& Procs() {
  static ProcessState state;
  return state;
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Reap() {
  for (Program& p : Procs().programs) {
    if (p.exited) continue;
    int status;
    if (waitpid(p.pid, &status, WNOHANG) == p.pid) p.exited = true;
  }
}

// State and process group of a process, from /proc/<pid>/stat.
bool ProcessStat(const char* pid, char* state, pid_t* group) {
  std::ifstream in(std::string("/proc/") + pid + "/stat");
  std::string text;
  std::getline(in, text);
  std::size_t close = text.rfind(')');  // the command name may hold blanks and parentheses
  if (close == std::string::npos) return false;
  int parent, g;
  if (std::sscanf(text.c_str() + close + 1, " %c %d %d", state, &parent, &g) != 3) return false;
  *group = g;
  return true;
}

// The processes of the given groups that still run (zombies left to a
// slow parent do not count).
std::vector<pid_t> GroupMembers(const std::vector<pid_t>& groups) {
  std::vector<pid_t> out;
  if (groups.empty()) return out;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      char state;
      pid_t group;
      if (!ProcessStat(e->d_name, &state, &group) || state == 'Z') continue;
      if (std::find(groups.begin(), groups.end(), group) != groups.end()) out.push_back(std::atoi(e->d_name));
    }
    closedir(d);
  }
  return out;
}

// Groups that may still have members: kill() finds zombies as well, so this
// only narrows the walk of /proc.
std::vector<pid_t> CandidateGroups() {
  std::vector<pid_t> groups;
  for (const Program& p : Procs().programs) {
    if (kill(-p.pid, 0) == 0 || errno == EPERM) groups.push_back(p.pid);
  }
  return groups;
}

// The started processes that still run and every process of their groups.
std::vector<pid_t> WatchedProcesses() {
  std::vector<pid_t> out = GroupMembers(CandidateGroups());
  for (const Program& p : Procs().programs) {
    if (!p.exited && std::find(out.begin(), out.end(), p.pid) == out.end()) out.push_back(p.pid);
  }
  return out;
}

struct Target {
  dev_t dev;
  ino_t ino;
  std::string path;  // canonical
};

bool SameFile(const Target& t, const char* link) {
  struct stat st;
  if (stat(link, &st) == 0 && st.st_dev == t.dev && st.st_ino == t.ino) return true;
  char buffer[PATH_MAX];
  ssize_t n = readlink(link, buffer, sizeof buffer - 1);
  if (n <= 0) return false;
  buffer[n] = '\0';
  return t.path == buffer;
}

// Mapped files, by device and inode and by path; on layered file systems
// the numbers in the map may be the lower layer's, the path is not.
bool Maps(pid_t pid, const Target& t) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/maps", static_cast<int>(pid));
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %llu %n", &major, &minor, &inode, &pathAt) < 3) continue;
    if (inode == 0) continue;
    if (inode == t.ino && makedev(major, minor) == t.dev) return true;
    std::string mapped = pathAt > 0 ? line.substr(static_cast<std::size_t>(pathAt)) : "";
    if (mapped == t.path) return true;
  }
  return false;
}

bool Uses(pid_t pid, const Target& t) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(pid));
  if (SameFile(t, path)) return true;
  if (Maps(pid, t)) return true;
  std::snprintf(path, sizeof path, "/proc/%d/fd", static_cast<int>(pid));
  DIR* d = opendir(path);
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string fd = std::string(path) + "/" + e->d_name;
    if (SameFile(t, fd.c_str())) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

bool Guard(const char* hostPath) { return FileInUseByProgram(hostPath); }

}  // namespace

void RecordProgram(pid_t pid, const char* image) {
  Program program{pid, false};
  struct stat st;
  if (image != nullptr && stat(image, &st) == 0) {
    program.imageKnown = true;
    program.imageDev = st.st_dev;
    program.imageIno = st.st_ino;
  }
  Procs().programs.push_back(program);
  stub16::host::SetRemoveGuard(&Guard);
}

std::vector<pid_t> StartedPrograms() {
  std::vector<pid_t> out;
  for (const Program& p : Procs().programs) out.push_back(p.pid);
  return out;
}

bool AnyProgramStarted() { return !Procs().programs.empty(); }

bool AnyProgramRunning() {
  Reap();
  for (const Program& p : Procs().programs) {
    if (!p.exited) return true;
  }
  return !GroupMembers(CandidateGroups()).empty();
}

bool FileInUseByProgram(const char* hostPath) {
  ProcessState& s = Procs();
  if (s.programs.empty() || !hostPath) return false;
  struct stat st;
  if (lstat(hostPath, &st) != 0 || !S_ISREG(st.st_mode)) return false;  // a link is not the program
  if (!AnyProgramRunning()) {
    s.busyAtNs = -1;
    return false;
  }
  for (const Program& p : s.programs) {
    if (!p.exited && p.imageKnown && p.imageDev == st.st_dev && p.imageIno == st.st_ino) return true;
  }
  std::int64_t now = NowNs();
  if (s.busyAtNs >= 0 && now - s.busyAtNs < kBusyCacheNs && st.st_dev == s.busyDev && st.st_ino == s.busyIno)
    return true;
  Target t{st.st_dev, st.st_ino, ""};
  char canonical[PATH_MAX];
  if (realpath(hostPath, canonical)) t.path = canonical;
  for (pid_t pid : WatchedProcesses()) {
    if (Uses(pid, t)) {
      s.busyDev = st.st_dev;
      s.busyIno = st.st_ino;
      s.busyAtNs = now;
      return true;
    }
  }
  s.busyAtNs = -1;
  return false;
}

void ResetPrograms() {
  Reap();
  Procs() = ProcessState();
  stub16::host::SetRemoveGuard(nullptr);
}

}  // namespace stub16::win
