// What the Windows files of the host layer share among themselves: UTF-8 <->
// UTF-16 at the edge, the system's paths, the drive table's space accounting,
// path resolution and the causes of failures. Host paths are UTF-8 with
// backslashes ("C:\dir\file", or relative to the current directory); the
// system sees them in UTF-16, with the \\?\ prefix where they pass MAX_PATH.
//
// This header does not include <windows.h>: the files that need it include it
// themselves, and none of them defines a host function whose name <windows.h>
// makes a macro (GetDriveType, RemoveDirectory: see names.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/common/local_time.h"
#include "platform/host.h"

namespace stub16::host::windows {

std::wstring Wide(const std::string& text);
std::string Utf8(const wchar_t* text, std::size_t length);
std::string Utf8(const std::wstring& text);
// The path as the W API takes it: UTF-16, absolute with \\?\ where it is
// long enough to pass MAX_PATH.
std::wstring ApiPath(const std::string& hostPath);

// ---------------------------------------------------------------------------
// Space accounting of a drive with capacity or free-space figures, as on
// every host: one budget per disk, kept by the streams opened on it.
struct DiskBudget {
  std::int64_t limit = 0;
  std::int64_t used = 0;
  std::int64_t Free() const { return used < limit ? limit - used : 0; }
};

std::shared_ptr<DiskBudget> BudgetOfDrive(int drive);
// Sum of the regular files' sizes below a host directory (links and junctions
// not followed); -1 when it cannot be read.
std::int64_t MeasureTree(const std::string& hostDir);

// Host root of a drive: the mapped directory, or "X:\" for a drive the system
// has. False when the drive is neither, or holds no disk.
bool DriveRoot(int drive, std::string* root);
// Whether a letter is mapped by this layer (a mapping hides the system's drive).
bool IsMapped(int drive);
void EnsureDrivesReady();
// The system's GetDriveType for a drive it has: 0 when it has none.
unsigned SystemDriveType(int drive);

// ---------------------------------------------------------------------------
// What the system reports about an entry.
struct Entry {
  bool exists = false;
  bool isDirectory = false;
  bool isLink = false;      // a reparse point: symbolic link, junction, mount point
  bool readOnly = false;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;   // seconds since 1970 UTC
  std::uint64_t volume = 0, index = 0;  // identity; 0, 0 when unknown
};
// The entry itself (`follow` false) or what a link leads to (true).
bool Query(const std::string& hostPath, bool follow, Entry* out);

struct Resolved {
  std::string host;
  std::size_t leaf = 0;
  std::string given;
  int drive = kDriveZ;
  bool isRoot = false;
  bool endsInSeparator = false;

  std::string Parent() const;
  std::string Leaf() const { return host.substr(leaf); }
};
bool Resolve(const char* dosPath, Resolved* out);

inline char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Joins a name to a host path with one backslash.
void Join(std::string& path, const std::string& name);

using common::DosFileTime;

// ---------------------------------------------------------------------------
// Causes and injected faults.

// The errno value that stands for a Win32 error code.
int ErrnoOf(unsigned long win32Error);
void RecordError(int code, const std::string& hostPath);
void RecordError(int code, const char* hostPath);
// Records GetLastError() for a call that just failed; returns -1.
int Failed(const std::string& hostPath);

extern IoHook g_ioHook;
int AskHook(IoCall call, const char* hostPath, std::size_t* count);
inline int InjectedFault(IoCall call, const char* hostPath, std::size_t* count = nullptr) {
  if (g_ioHook == nullptr) [[likely]] return 0;
  return AskHook(call, hostPath, count);
}
inline int InjectedFault(IoCall call, const std::string& hostPath, std::size_t* count = nullptr) {
  if (g_ioHook == nullptr) [[likely]] return 0;
  return AskHook(call, hostPath.c_str(), count);
}
// FlushFileBuffers of a host file; a directory's entries are made durable by
// the write-through rename, so for one only the fault hook is asked.
bool SyncHostPath(const std::string& hostPath, bool directory);

// The bodies of host::RemoveDirectory and host::GetDriveType, whose own
// names <windows.h> turns into macros.
int RemoveDirectoryAt(const char* dosPath);

}  // namespace stub16::host::windows
