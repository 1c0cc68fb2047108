// What the POSIX files of the host layer share among themselves: the drive
// table's space accounting, path resolution and the case-folded directory
// index that keeps resolution linear.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/common/local_time.h"
#include "platform/host.h"

namespace stub16::host::posix {

// ---------------------------------------------------------------------------
// Space accounting of a drive with capacity or free-space figures. One budget
// per disk: a stream keeps the budget of the disk it was opened on, so a disk
// change does not move its bytes onto the next disk.
struct DiskBudget {
  std::int64_t limit = 0;  // bytes the disk may hold in all
  std::int64_t used = 0;   // bytes it holds: measured by a walk, kept in step since
  std::int64_t Free() const { return used < limit ? limit - used : 0; }
};

// The budget of the disk now in `drive`; null for an unlimited drive.
std::shared_ptr<DiskBudget> BudgetOfDrive(int drive);
// Sum of the regular files' sizes below a host directory (links not followed);
// -1 when it cannot be read.
std::int64_t MeasureTree(const std::string& hostDir);

// Host root of a drive ("/" for Z:); false when unmapped or without a disk.
bool DriveRoot(int drive, std::string* root);
// Applies STUB16_DRIVES once, at the first use of the drive table.
void EnsureDrivesReady();

// ---------------------------------------------------------------------------
// A DOS path resolved to the host. What resolution learnt about the entry is
// kept, so that the operation on it need not ask the host again.
struct Resolved {
  enum class Known { Unknown, Absent, Present };

  std::string host;          // the host path ("." for the current directory of Z:)
  std::size_t leaf = 0;      // offset of the last component in `host`
  std::string given;         // the last component as the caller spelt it
  int drive = kDriveZ;
  bool isRoot = false;       // the path names a drive's root directory
  bool endsInSeparator = false;  // "X\": only a directory can be meant
  Known known = Known::Unknown;
  struct stat linkStat {};   // lstat of the entry when Present

  std::string Parent() const;  // host directory that holds the leaf
  std::string Leaf() const { return host.substr(leaf); }
};

bool Resolve(const char* dosPath, Resolved* out);
// stat() of the resolved entry (links followed); false when it does not exist.
bool StatOf(const Resolved& r, struct stat* st);
// lstat() of the resolved entry; false when it does not exist.
bool LinkStatOf(const Resolved& r, struct stat* st);

// ---------------------------------------------------------------------------
// Directory index upkeep for this layer's own changes. Take a DirChange before
// changing a directory; Commit after the change succeeded keeps a cached index
// in step when it was current before the change, and drops it otherwise.
class DirChange {
 public:
  explicit DirChange(std::string hostDir);
  void Added(const std::string& name);
  void Removed(const std::string& name);

 private:
  std::string dir_;
  bool current_;
};

// The entry of `dir` named `name`, else the one whose name matches it without
// regard to case (the bytewise smallest of several). `dirStat`,
// when given, is a status of `dir` just taken (it spares asking again).
bool LookupFolded(const std::string& dir, std::string_view name, std::string* actual,
                  const struct stat* dirStat = nullptr);

// Every resolution starts with this: what a look-up found current is trusted
// only by the operation that made the look-up.
void ForgetLastChecked();

// Forgets a cached index (a directory that was removed), or every index.
void ForgetDirIndex(const std::string& hostDir);
void ForgetAllDirIndexes();

// ---------------------------------------------------------------------------
using common::DosFileTime;

// The process's file creation mask, read once.
mode_t CreationMask();

// ASCII-only case fold used for every name comparison.
inline char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Nanosecond modification time of a status record.
inline std::int64_t MtimeNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// ---------------------------------------------------------------------------
// Causes and injected faults (faults.cpp).

// Records the system's reason for a failed call (see LastError).
void RecordError(int code, const std::string& hostPath);
void RecordError(int code, const char* hostPath);
// Records errno for a call that just failed; returns -1 for `return Failed(path);`.
int Failed(const std::string& hostPath);

// The installed I/O fault hook; null in every ordinary run, so the check
// before a system call is one well-predicted branch.
extern IoHook g_ioHook;

// Asks the I/O fault hook about a call: 0 to go on, else the errno value the
// call fails with (errno is set and the fault recorded). `count` (may be null)
// as for IoHook.
int AskHook(IoCall call, const char* hostPath, std::size_t* count);
inline int InjectedFault(IoCall call, const char* hostPath, std::size_t* count = nullptr) {
  if (g_ioHook == nullptr) [[likely]] return 0;
  return AskHook(call, hostPath, count);
}
inline int InjectedFault(IoCall call, const std::string& hostPath, std::size_t* count = nullptr) {
  if (g_ioHook == nullptr) [[likely]] return 0;
  return AskHook(call, hostPath.c_str(), count);
}
// fsync of a host file or directory; false (recorded) when it fails.
bool SyncHostPath(const std::string& hostPath, bool directory);

}  // namespace stub16::host::posix
