// The seam between the host-independent half of the layer (common/) and the
// host folders (posix/, windows/). `common::` is what common/ implements for
// every host: the drive table, the causes of failures and the fault hook, the
// streams' buffering. `native::` is what each host folder implements once:
// system calls, path syntax and the mapping of the system's errors.
//
// This header includes no system header: host files that need <windows.h>
// include it themselves, and common/ never sees it (GetDriveType and
// RemoveDirectory, which <windows.h> makes macros, are defined in common/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/local_time.h"
#include "platform/host.h"

namespace stub16::host {

// ---------------------------------------------------------------------------
// Names and what a host reports about an entry.
namespace common {

// ASCII-only case fold used for every name comparison.
inline char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The separators of a DOS path (the DOS kernel takes both).
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// One entry as the host reports it, its own form or what a link leads to.
struct Entry {
  bool exists = false;
  bool isDirectory = false;
  bool isRegular = false;   // a plain file (not a link seen as itself, nor a device)
  bool isLink = false;      // seen as itself: a symbolic link, junction or mount point
  bool readOnly = false;    // the DOS read-only state
  bool executable = false;  // a regular file with owner execute permission, where the host keeps one
  std::uint32_t permissions = 0;  // the host's permission bits; 0 where it keeps none
  std::uint64_t size = 0;
  std::int64_t mtime = 0;   // seconds since 1970 UTC
  std::uint64_t volume = 0, index = 0;  // identity where the query gave it; 0, 0 when unknown
};

// A DOS path resolved to the host. What resolution learnt about the entry is
// kept, so that the operation on it need not ask the host again.
struct Resolved {
  enum class Known { Unknown, Absent, Present };

  std::string host;          // the host path ("." for the current directory)
  std::size_t leaf = 0;      // offset of the last component in `host`
  std::string given;         // the last component as the caller spelt it
  int drive = kDriveZ;
  bool isRoot = false;       // the path names a drive's root directory
  bool endsInSeparator = false;  // "X\": only a directory can be meant
  Known known = Known::Unknown;
  Entry linkEntry;           // the entry itself (links not followed) when Present

  std::string Parent() const;  // host directory that holds the leaf; each host folder defines it
  std::string Leaf() const { return host.substr(leaf); }
};

// The components of the path part of a DOS path (behind its drive): empty
// ones and "." dropped, ".." taking back the one before it (at a root it
// stays at the root; leading ones of a relative path are counted in `ups`).
struct DosComponents {
  std::vector<std::string_view> parts;  // views into the DOS path
  int ups = 0;
  std::size_t length = 0;  // bytes of the parts with a separator before each
  bool endsInSeparator = false;
};
// The drive a DOS path names (`current` when it names none); `path` is moved
// behind "X:". False for a letter outside A..Z.
bool SplitDrive(const char*& path, int current, int* drive);
// False when the parts alone pass kMaxHostPath.
bool SplitComponents(const char* dosPath, const char* path, bool absolute, DosComponents* out);
// Whether SetLowerCaseNewNames is on.
bool LowerCaseNewNames();
// While a hold on the current directory lasts, a number of its own (a later
// hold has a larger one); 0 without a hold.
std::uint64_t CurrentDirectoryHeld();

// ---------------------------------------------------------------------------
// The drive table (common/drives.cpp).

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
// Takes a removed or cut file's bytes off its drive's budget.
void Shrink(int drive, const Entry& removed);
// Host root of a drive: the mapped directory, else the system's root of that
// letter. False when the drive is neither, or holds no disk.
bool DriveRoot(int drive, std::string* root);
// Whether a letter is mapped by this layer (a mapping hides the system's drive).
bool IsMapped(int drive);
// Applies STUB16_DRIVES once, at the first use of the drive table.
void EnsureDrivesReady();

// ---------------------------------------------------------------------------
// Causes and injected faults (common/faults.cpp).

// Records the system's reason for a failed call (see LastError).
void RecordError(int code, const std::string& hostPath);
void RecordError(int code, const char* hostPath);
// Records the reason the system gave for a call that just failed, as an errno
// value (errno is set to it); returns -1 for `return Failed(path);`.
int Failed(const std::string& hostPath);
// A refusal of this layer's own, with the reason the system would give.
int Refuse(int code, const std::string& hostPath);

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
// Makes a file's data (or a directory's entries) durable; false, with the
// cause recorded, when that fails.
bool SyncHostPath(const std::string& hostPath, bool directory);

// Counts bytes written to files, which a remembered free-space figure no
// longer holds (space.cpp).
void NoteBytesWritten(long long count);

}  // namespace common

// ---------------------------------------------------------------------------
// What each host folder implements.
namespace native {

using common::DiskBudget;
using common::DosComponents;
using common::Entry;
using common::Resolved;

// ---- Errors
// The errno value for the reason the system gave for the call that just failed.
int SystemErrno();

// ---- Drives
// GetDriveType of a drive the system itself has, with no mapping in the way:
// 0 when it has none.
unsigned SystemDriveType(int drive);
// Host root of a drive the system has; false when it has none.
bool SystemDriveRoot(int drive, std::string* root);
// The current directory of a drive the system has, as a DOS path.
bool SystemCurrentDirectory(int drive, std::string* dosDir);
// A mapped drive's directory as the table keeps it: absolute, no trailing separator.
std::string NormalizeRoot(const std::string& dir);
// Sum of the regular files' sizes below a host directory (links and junctions
// not followed); -1 when it cannot be read.
std::int64_t MeasureTree(const std::string& hostDir);
// A disk was changed or the table was reset: what the host knows of the
// directories it had may be stale.
void DisksChanged();

// ---- Paths and entries
bool Resolve(const char* dosPath, Resolved* out);
// The resolved entry, links followed; false when it does not exist.
bool StatOf(const Resolved& r, Entry* out);
// The resolved entry itself; false when it does not exist.
bool LinkStatOf(const Resolved& r, Entry* out);
// Whether a host path names a directory (links followed).
bool IsDirectory(const std::string& hostPath);
// Whether two existing entries, as LinkStatOf gave them, are one file.
bool SameEntry(const Resolved& a, const Entry& ea, const Resolved& b, const Entry& eb);
// Whether the host renames this entry (LinkStatOf's) as itself; one it would
// not is refused, so that what a link leads to never moves in its place.
bool RenamesAsItself(const Entry& link);
// Whether a file runs as a program: its execute permission, or its name
// where the host keeps none.
bool Executable(const Resolved& r, const Entry& followed);
// access() beyond the read-only attribute, which the caller checked.
bool AccessAllowed(const Resolved& r, int mode);

// ---- Changes (each 0, or -1 with the cause recorded); the fault hook was asked.
int MakeDir(const Resolved& r);
int RemoveDir(const Resolved& r);
// Removes a file or a link itself (never what a link leads to).
int RemoveEntry(const Resolved& r, const Entry& link);
// Renames `a` to `target`, a name in `b`'s directory; `caseOnly`: `target`
// is `a` in another letter case.
int RenameEntry(const Resolved& a, const Resolved& b, const std::string& target, bool caseOnly);
// Puts `a` in place of `b`, which exists when `replacing`.
int MoveOver(const Resolved& a, const Resolved& b, bool replacing, bool durable);
// Sets the modification time (a DOS file time, seconds since 1970 UTC) of a
// file open to writing; -1 without a cause when it is not.
int SetModified(const Resolved& r, std::int64_t dosTime);
// Sets the DOS mode of an existing file (not a directory).
int SetDosMode(const Resolved& r, const Entry& followed, std::uint16_t mode);
// Regular files and directories of an existing directory, unsorted; a link
// only when it leads to a regular file, then as a file.
bool ListEntries(const Resolved& r, std::vector<DirEntry>& out);
// Cuts a file to `length` bytes.
int CutFile(const std::string& hostPath, std::int64_t length);
// Makes data durable (see common::SyncHostPath, which asks the hook first).
bool SyncPath(const std::string& hostPath, bool directory);

// ---- Space
// Free and total bytes of the file system that holds a host path; false
// when it cannot be asked.
bool VolumeFigures(const std::string& hostPath, std::int64_t* freeBytes, std::int64_t* totalBytes);
// The nearest existing ancestor of a host path where a new file would be put.
std::string ExistingAncestor(const std::string& hostPath);

// ---- Files under streams
using FileHandle = std::intptr_t;

struct OpenMode {
  bool read = false, write = false, append = false, truncate = false, create = false;
};
// Opens (creating it where the mode allows) the resolved file; `exists` as
// StatOf found it. False with the cause recorded (a directory is EISDIR).
// *size: the file's size once open (0 when the mode cut it).
bool OpenFile(const Resolved& r, const OpenMode& mode, bool exists, FileHandle* out, std::int64_t* size);
// -1 on failure (SystemErrno tells why).
std::int64_t FileSize(FileHandle file);
// One system write of up to `n` bytes at `offset` (at the end for `append`):
// the count it took, or -1 with *cause set. Each host's WriteAt tells
// common::NoteBytesWritten what it wrote, for the free-space figures.
long long WriteAt(FileHandle file, const unsigned char* data, std::size_t n, std::int64_t offset, bool append,
                  int* cause);
// One system read at `offset`: the count (0 at the end), or -1 with *cause set.
long long ReadAt(FileHandle file, void* into, std::size_t n, std::int64_t offset, int* cause);
// False when the close failed (SystemErrno tells why); the file is released either way.
bool CloseFile(FileHandle file);
// Sets the modification time (a DOS file time) of a file open to writing.
// 0, or -1 with the cause recorded.
int SetOpenFileTime(FileHandle file, std::int64_t dosTime, const char* hostPath);
// Gives a DOS mode to a regular file open to writing, as SetDosMode does by
// path; 1 when the host cannot do that on an open file (nothing done).
// `created`: the file was made when it was opened, so it has the permissions
// a new file gets.
int SetOpenFileMode(FileHandle file, std::uint16_t mode, bool created, const char* hostPath);

// ---- Files written ahead
// An unnamed file on the file system of a host directory; false (no cause
// recorded) where the host cannot make one.
bool MakeUnnamedFile(const std::string& hostDir, FileHandle* out);
// Puts the unnamed file in place of the file at `targetPath`, whose open
// descriptor `target` then refers to the unnamed file. False with nothing
// changed when the host cannot (no cause recorded).
bool PutUnnamedInPlace(FileHandle unnamed, FileHandle target, const std::string& targetPath);

// ---- The host's own time zone, TZ honoured where the host's C runtime
// reads it. Called only when TZ is set or UseHostTimeZone is on.
void RefreshHostZone();
bool HostZoneToLocal(std::int64_t utc, LocalTime* out);
bool HostZoneToUtc(const LocalTime& local, std::int64_t* utc);

}  // namespace native
}  // namespace stub16::host
