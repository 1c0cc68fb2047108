// What a run leaves behind when it is killed (kill -9, a crash, a power cut)
// and the next run clears away. Each private directory of a run is named
// PREFIX<pid>-XXXXXX and holds a lock file that the run keeps locked (flock)
// for its whole life: a directory whose lock can be taken belongs to a run
// that is over, one whose lock is held is never touched. A directory still
// without its lock file is judged by the process named in it. Directories of
// other names (an older arq's) are left alone unless they have stayed empty
// for a minute.
#pragma once

#include <functional>
#include <string>

namespace stub16::arq {

// The lock of one private directory, held until Release or destruction.
class RunLock {
 public:
  RunLock() = default;
  ~RunLock() { Release(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Makes a private directory PREFIX<pid>-XXXXXX in `parent` and takes its
  // lock; *dir receives its path. False (errno set) when that fails.
  bool MakeDirectory(const std::string& parent, const std::string& prefix, std::string* dir);
  void Release();

 private:
  int fd_ = -1;
};

// Removes the directories directly in `parent` whose names begin with
// `prefix` and that belong to runs that are over. `beforeRemoval`, when set,
// is called with each such directory, its lock held, before the directory
// goes.
void SweepDeadRuns(const std::string& parent, const std::string& prefix,
                   const std::function<void(const std::string& dir)>& beforeRemoval = nullptr);

// Removes a private directory whose lock this run holds. It is first
// renamed to NAME.gone, which a sweep removes whoever made it: a run killed
// while removing never leaves a directory that has lost its lock file.
void RemoveRunDirectory(const std::string& dir);

// The directory of this run below $TMPDIR ($TMPDIR/arq-run-<pid>-XXXXXX),
// locked for the life of the object, which removes it. While it exists,
// TMPDIR points into it, so that every temporary directory the run makes
// lies inside and goes with it, also when the run is killed and the next run
// sweeps it away. Without a usable $TMPDIR nothing changes.
class RunDirectory {
 public:
  RunDirectory() = default;
  ~RunDirectory();
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  void Enter();

 private:
  std::string dir_;
  std::string previous_;
  bool hadPrevious_ = false;
  RunLock lock_;
};

}  // namespace stub16::arq
