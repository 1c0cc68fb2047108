// Entries and directory operations through the W API: the read-only
// attribute is the file's own, Windows keeps no execute bit (a file runs by
// its name), and links and junctions (reparse points) are never followed
// into a directory.
#include <windows.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/windows/internal.h"

namespace stub16::host::native {
namespace {

using namespace windows;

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

}  // namespace

bool SameEntry(const Resolved& a, const Entry&, const Resolved& b, const Entry&) {
  std::uint64_t va = 0, ia = 0, vb = 0, ib = 0;
  return IdentityOf(a.host, &va, &ia) && IdentityOf(b.host, &vb, &ib) && va == vb && ia == ib;
}

// Wine renames the directory a link of its Unix side leads to, not the link.
bool RenamesAsItself(const Entry& link) { return !(link.isLink && link.isDirectory); }

bool Executable(const Resolved& r, const Entry&) { return ProgramName(r.Leaf()); }

bool AccessAllowed(const Resolved&, int) { return true; }

int MakeDir(const Resolved& r) {
  if (!CreateDirectoryW(ApiPath(r.host).c_str(), nullptr)) return common::Failed(r.host);
  return 0;
}

int RemoveDir(const Resolved& r) {
  if (!RemoveDirectoryW(ApiPath(r.host).c_str())) return common::Failed(r.host);
  return 0;
}

int RemoveEntry(const Resolved& r, const Entry& link) {
  // A link to a directory (or a junction) goes as the POSIX host unlinks a
  // symbolic link: the link itself, never what it leads to.
  const bool removed = link.isDirectory ? RemoveDirectoryW(ApiPath(r.host).c_str()) != 0
                                        : DeleteFileW(ApiPath(r.host).c_str()) != 0;
  return removed ? 0 : common::Failed(r.host);
}

int RenameEntry(const Resolved& a, const Resolved& b, const std::string& target, bool caseOnly) {
  if (!caseOnly) {
    if (!MoveFileExW(ApiPath(a.host).c_str(), ApiPath(target).c_str(), 0)) return common::Failed(a.host);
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
  if (step.empty()) return common::Refuse(EEXIST, b.host);
  if (!MoveFileExW(ApiPath(a.host).c_str(), ApiPath(step).c_str(), 0)) return common::Failed(a.host);
  if (!MoveFileExW(ApiPath(step).c_str(), ApiPath(target).c_str(), 0)) {
    const int result = common::Failed(a.host);
    MoveFileExW(ApiPath(step).c_str(), ApiPath(a.host).c_str(), 0);
    return result;
  }
  return 0;
}

int MoveOver(const Resolved& a, const Resolved& b, bool, bool durable) {
  // Written through when durable: the rename itself reaches the disk.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
  if (!MoveFileExW(ApiPath(a.host).c_str(), ApiPath(b.host).c_str(), flags)) return common::Failed(a.host);
  return 0;
}

int SetModified(const Resolved& r, std::int64_t dosTime) {
  HANDLE h = CreateFileW(ApiPath(r.host).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return common::Failed(r.host);
  const std::uint64_t ticks = static_cast<std::uint64_t>(dosTime * 10000000 + 116444736000000000);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const bool ok = ::SetFileTime(h, nullptr, nullptr, &t) != 0;
  int result = ok ? 0 : common::Failed(r.host);
  CloseHandle(h);
  return result;
}

int SetDosMode(const Resolved& r, const Entry&, std::uint16_t mode) {
  // The execute bit has no Windows form.
  const DWORD attributes = GetFileAttributesW(ApiPath(r.host).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return common::Failed(r.host);
  DWORD wanted = (mode & 0x80) ? (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))
                               : (attributes | FILE_ATTRIBUTE_READONLY);
  wanted &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
  if (wanted == (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL))) return 0;
  return SetAttributes(r.host, wanted) ? 0 : common::Failed(r.host);
}

bool ListEntries(const Resolved& r, std::vector<DirEntry>& out) {
  Entry dir;
  if (!Query(r.host, true, &dir) || !dir.isDirectory) {
    common::RecordError(dir.exists ? ENOTDIR : ENOENT, r.host);
    return false;
  }
  std::string pattern = r.host;
  Join(pattern, "*");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(ApiPath(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;  // not even "." : an empty root
    return common::Failed(r.host) == 0;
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
  return true;
}

}  // namespace stub16::host::native
