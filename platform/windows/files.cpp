// File status, attributes and directory operations with DOS rules, through
// the W API: the read-only attribute is the file's own, and this layer
// enforces it itself as the POSIX host does. Links and junctions (reparse
// points) are never followed into a directory.
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/windows/internal.h"

namespace stub16::host {
namespace windows {
namespace {

int Refuse(int code, const std::string& hostPath) {
  errno = code;
  RecordError(code, hostPath);
  return -1;
}

void Shrink(int drive, const Entry& e) {
  if (e.isDirectory || e.isLink) return;
  if (auto budget = BudgetOfDrive(drive)) budget->used -= std::min<std::int64_t>(budget->used, static_cast<std::int64_t>(e.size));
}

// The file the system's names lead to, for telling a second name of one file
// from another file: volume serial number and file index, links not followed.
bool IdentityOf(const std::string& hostPath, std::uint64_t* volume, std::uint64_t* index) {
  HANDLE h = CreateFileW(ApiPath(hostPath).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return false;
  *volume = info.dwVolumeSerialNumber;
  *index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::uint64_t va = 0, ia = 0, vb = 0, ib = 0;
  return IdentityOf(a, &va, &ia) && IdentityOf(b, &vb, &ib) && va == vb && ia == ib;
}

bool SetAttributes(const std::string& hostPath, DWORD attributes) {
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(ApiPath(hostPath).c_str(), attributes) != 0;
}

bool ProgramName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = FoldAscii(c);
  return ext == "EXE" || ext == "COM" || ext == "BAT" || ext == "CMD";
}

RemoveGuard g_removeGuard = nullptr;

}  // namespace

int RemoveDirectoryAt(const char* dosPath) {
  Resolved r;
  if (!Resolve(dosPath, &r) || r.isRoot) return -1;
  if (InjectedFault(IoCall::RemoveDir, r.host)) return -1;
  if (!RemoveDirectoryW(ApiPath(r.host).c_str())) return Failed(r.host);
  return 0;
}

}  // namespace windows

using namespace windows;

int StatPath(const char* dosPath, Stat* out) {
  Resolved r;
  Entry e;
  if (!out || !Resolve(dosPath, &r) || !Query(r.host, true, &e)) return -1;
  out->isDirectory = e.isDirectory;
  out->readOnly = e.readOnly;
  // Windows keeps no execute bit: a file runs by its name.
  out->executable = !e.isDirectory && ProgramName(r.Leaf());
  out->size = e.size;
  std::int64_t mtime = 0;
  if (!DosFileTime(e.mtime, &mtime)) return -1;
  out->mtime = mtime;
  return 0;
}

bool Access(const char* dosPath, int mode) {
  Resolved r;
  Entry e;
  if (!Resolve(dosPath, &r) || !Query(r.host, true, &e)) return false;
  return (mode & 2) == 0 || !e.readOnly;
}

int MakeDirectory(const char* dosPath) {
  Resolved r;
  if (!Resolve(dosPath, &r) || r.isRoot) return -1;
  if (InjectedFault(IoCall::MakeDir, r.host)) return -1;
  if (!CreateDirectoryW(ApiPath(r.host).c_str(), nullptr)) return Failed(r.host);
  return 0;
}

void SetRemoveGuard(RemoveGuard guard) { g_removeGuard = guard; }

int RemoveFile(const char* dosPath) {
  Resolved r;
  Entry link, target;
  if (!Resolve(dosPath, &r) || !Query(r.host, false, &link) || (link.isDirectory && !link.isLink)) return -1;
  if (Query(r.host, true, &target) && target.readOnly) return Refuse(EACCES, r.host);
  if (g_removeGuard && g_removeGuard(r.host.c_str())) return Refuse(EBUSY, r.host);
  if (InjectedFault(IoCall::Remove, r.host)) return -1;
  // A link to a directory (or a junction) goes as the POSIX host unlinks a
  // symbolic link: the link itself, never what it leads to.
  const bool removed = link.isDirectory ? RemoveDirectoryW(ApiPath(r.host).c_str()) != 0
                                        : DeleteFileW(ApiPath(r.host).c_str()) != 0;
  if (!removed) return Failed(r.host);
  Shrink(r.drive, link);
  return 0;
}

int Rename(const char* from, const char* to) {
  Resolved a, b;
  Entry ea, eb;
  if (!Resolve(from, &a) || !Resolve(to, &b) || a.drive != b.drive || a.isRoot || b.isRoot) return -1;
  if (!Query(a.host, false, &ea)) return -1;
  // Wine renames the directory a link of its Unix side leads to, not the link.
  if (ea.isLink && ea.isDirectory) return Refuse(EACCES, a.host);
  std::string target = b.host;
  bool caseOnly = false;
  if (Query(b.host, false, &eb)) {
    // Only a change of case may rename onto the name's own entry.
    if (a.host != b.host || b.Leaf() == b.given || !SameFile(a.host, b.host)) return Refuse(EEXIST, b.host);
    target = b.host.substr(0, b.leaf) + b.given;
    caseOnly = true;
  }
  if (InjectedFault(IoCall::Rename, a.host)) return -1;
  if (!caseOnly) {
    if (!MoveFileExW(ApiPath(a.host).c_str(), ApiPath(target).c_str(), 0)) return Failed(a.host);
    return 0;
  }
  // Some file systems take a rename onto the same name in another case for
  // nothing to do: the entry goes through a free name of its own first.
  std::string step;
  Entry probe;
  for (int n = 0; n < 100 && step.empty(); ++n) {
    std::string candidate = b.host.substr(0, b.leaf) + b.given + ".~" + std::to_string(n);
    if (!Query(candidate, false, &probe)) step = std::move(candidate);
  }
  if (step.empty()) return Refuse(EEXIST, b.host);
  if (!MoveFileExW(ApiPath(a.host).c_str(), ApiPath(step).c_str(), 0)) return Failed(a.host);
  if (!MoveFileExW(ApiPath(step).c_str(), ApiPath(target).c_str(), 0)) {
    const int result = Failed(a.host);
    MoveFileExW(ApiPath(step).c_str(), ApiPath(a.host).c_str(), 0);
    return result;
  }
  return 0;
}

namespace {

int ReplaceFile(const char* from, const char* to, bool durable) {
  Resolved a, b;
  Entry ea, eb;
  if (!Resolve(from, &a) || !Resolve(to, &b) || a.drive != b.drive || b.isRoot) return -1;
  if (!Query(a.host, false, &ea) || ea.isDirectory) return -1;
  const bool replacing = Query(b.host, false, &eb);
  if (replacing) {
    Entry target;
    if (eb.isDirectory) return Refuse(EISDIR, b.host);
    if (Query(b.host, true, &target) && target.readOnly) return Refuse(EACCES, b.host);
    if (SameFile(a.host, b.host)) return 0;
  }
  // Durably, the new file's data reaches the disk before its name replaces
  // the old one, and the rename itself is written through.
  if (durable && !SyncHostPath(a.host, false)) return -1;
  if (InjectedFault(IoCall::Rename, a.host)) return -1;
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
  if (!MoveFileExW(ApiPath(a.host).c_str(), ApiPath(b.host).c_str(), flags)) return Failed(a.host);
  if (replacing) Shrink(b.drive, eb);
  if (!durable) return 0;
  bool synced = SyncHostPath(b.Parent(), true);
  if (synced && a.Parent() != b.Parent()) synced = SyncHostPath(a.Parent(), true);
  return synced ? 0 : -1;
}

}  // namespace

int Replace(const char* from, const char* to) { return ReplaceFile(from, to, false); }

int ReplaceDurably(const char* from, const char* to) { return ReplaceFile(from, to, true); }

int SetFileTime(const char* dosPath, std::int64_t utc) {
  Resolved r;
  Entry e;
  if (!Resolve(dosPath, &r) || !Query(r.host, true, &e)) return -1;
  // DOS sets the time through a handle open for writing: no directories, no
  // read-only files.
  if (e.isDirectory || e.readOnly) return -1;
  std::int64_t dosTime = 0;
  if (!DosFileTime(utc, &dosTime)) return -1;
  HANDLE h = CreateFileW(ApiPath(r.host).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(r.host);
  const std::uint64_t ticks = static_cast<std::uint64_t>(dosTime * 10000000 + 116444736000000000);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const bool ok = ::SetFileTime(h, nullptr, nullptr, &t) != 0;
  int result = ok ? 0 : Failed(r.host);
  CloseHandle(h);
  return result;
}

int SetMode(const char* dosPath, std::uint16_t mode) {
  Resolved r;
  Entry e;
  if (!Resolve(dosPath, &r) || !Query(r.host, true, &e)) return -1;
  // Directories keep their attributes, as on the POSIX host; the execute bit
  // has no Windows form.
  if (e.isDirectory) return 0;
  const DWORD attributes = GetFileAttributesW(ApiPath(r.host).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(r.host);
  DWORD wanted = (mode & 0x80) ? (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))
                               : (attributes | FILE_ATTRIBUTE_READONLY);
  wanted &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
  if (wanted == (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL))) return 0;
  return SetAttributes(r.host, wanted) ? 0 : Failed(r.host);
}

bool ListDirectory(const char* dosDir, std::vector<DirEntry>& out) {
  out.clear();
  Resolved r;
  if (!Resolve(dosDir, &r)) return false;
  if (InjectedFault(IoCall::Open, r.host)) return false;
  Entry dir;
  if (!Query(r.host, true, &dir) || !dir.isDirectory) {
    RecordError(dir.exists ? ENOTDIR : ENOENT, r.host);
    return false;
  }
  std::string pattern = r.host;
  Join(pattern, "*");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(ApiPath(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;  // not even "." : an empty root
    return Failed(r.host) == 0;
  }
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    const bool isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    std::string entry = Utf8(data.cFileName, name.size());
    if (isLink) {
      // A link is listed only when it leads to a regular file, and then as a file.
      std::string path = r.host;
      Join(path, entry);
      Entry target;
      if (isDir || !Query(path, true, &target) || target.isDirectory) continue;
    }
    out.push_back(DirEntry{std::move(entry), isDir});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(out.begin(), out.end(), [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });
  return true;
}

}  // namespace stub16::host
