// What a run leaves behind when it is killed (kill -9, a crash, a power cut)
// and the next run clears away. Each private directory of a run is named
// PREFIX<pid>-XXXXXX and is locked by the run for its whole life: a
// directory whose lock can be taken belongs to a run that is over, one whose
// lock is held is never touched.
//
// Each host has its own form (tools/arq/posix/leftovers.cpp,
// tools/arq/windows/leftovers.cpp). On POSIX the lock is a file in the
// directory that the run keeps locked (flock); a directory still without its
// lock file is judged by the process named in it, and directories of other
// names (an older arq's) are left alone unless they have stayed empty for a
// minute. On Windows the lock is a handle on the directory itself that
// shares no delete access, so nobody can rename or remove the directory
// while it is open; a directory whose handle can be had is still left alone
// while the process named in it runs (it may be just starting).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
  std::intptr_t held_ = -1;  // the host's lock: a descriptor, or a key of the Windows form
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

// The directory of this run below the temporary directory
// ($TMPDIR/arq-run-<pid>-XXXXXX; on Windows below GetTempPath), locked for the
// life of the object, which removes it. While it exists, the temporary
// directory setting (TMPDIR; TMP and TEMP on Windows) points into it, so that
// every temporary directory the run makes lies inside and goes with it, also
// when the run is killed and the next run sweeps it away. Without a usable
// temporary directory nothing changes.
class RunDirectory {
 public:
  RunDirectory() = default;
  ~RunDirectory();
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  void Enter();

 private:
  std::string dir_;
  // The temporary directory settings before Enter, put back at the end.
  struct Saved {
    std::string name;
    std::string value;
    bool had = false;
  };
  std::vector<Saved> saved_;
  RunLock lock_;
};

}  // namespace stub16::arq
