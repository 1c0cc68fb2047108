// Leftovers of killed runs on Windows. A run holds each private directory
// open for listing, sharing read and write but not delete: while the handle
// is open, nobody can rename or remove the directory, and files inside are
// made, renamed and removed as usual. A sweep takes a directory by opening
// it with delete access, which fails while a run holds it, and then only
// when the process named in it has ended (between making a directory and
// opening it a starting run holds nothing).
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/arq/leftovers.h"
#include "tools/arq/private_dirs.h"
#include "tools/arq/windows/console_wide.h"

namespace stub16::arq {

namespace {

constexpr const char* kRunPrefix = "arq-run-";
// Random names have no dot: a directory ending so is being removed.
constexpr const char* kGoneSuffix = ".gone";

// The directories this process holds, by the key RunLock keeps.
struct Held {
  std::intptr_t key;
  std::string dir;
  HANDLE handle;
};
std::vector<Held> g_held;
std::intptr_t g_nextKey = 0;

std::string Join(const std::string& dir, const std::string& name) {
  return dir + (dir.empty() || dir.back() == '\\' || dir.back() == '/' ? "" : "\\") + name;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A directory itself, not a junction or link to one.
bool RealDirectory(const std::string& dir) {
  const DWORD attributes = GetFileAttributesW(win::WideFromUtf8(dir).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The process named in PREFIX<pid>-XXXXXX has ended; false when it lives or
// the name names none.
bool MakerEnded(const std::string& name, std::size_t prefixLength) {
  const std::size_t dash = name.find('-', prefixLength);
  if (dash == std::string::npos || dash == prefixLength || dash - prefixLength > 9) return false;
  unsigned long pid = 0;
  for (std::size_t i = prefixLength; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    pid = pid * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  if (pid == 0) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // No such process; one we may not look at lives.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

// The directory of a run that is over, opened with delete access (so no
// other sweep takes it meanwhile); INVALID_HANDLE_VALUE when the run may live.
HANDLE TakeDead(const std::string& dir, const std::string& name, std::size_t prefixLength) {
  const HANDLE handle =
      CreateFileW(win::WideFromUtf8(dir).c_str(), DELETE | FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !MakerEnded(name, prefixLength)) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Renames through a handle with delete access: the name it was taken by is
// the one that goes, whatever appears under it meanwhile.
bool RenameByHandle(HANDLE handle, const std::string& to) {
  const std::wstring wide = win::WideFromUtf8(to);
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + wide.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, wide.data(), wide.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(bytes)) != 0;
}

bool Rename(const std::string& from, const std::string& to) {
  return MoveFileExW(win::WideFromUtf8(from).c_str(), win::WideFromUtf8(to).c_str(), 0) != 0;
}

std::vector<std::string> NamesWithPrefix(const std::string& parent, const std::string& prefix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileExW(win::WideFromUtf8(Join(parent, "*")).c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = win::Utf8FromWide(entry.cFileName);
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}

std::string GetVariable(const wchar_t* name, bool* had) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  *had = size > 0;
  if (size == 0) return std::string();
  std::wstring value(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(got < size ? got : 0);
  return win::Utf8FromWide(value);
}

// Through the C runtime, which passes it on to the system's environment:
// both GetTempPath and getenv see it.
void SetVariable(const std::string& name, const std::string& value, bool set) {
  _wputenv_s(win::WideFromUtf8(name).c_str(), set ? win::WideFromUtf8(value).c_str() : L"");
}

}  // namespace

bool RunLock::MakeDirectory(const std::string& parent, const std::string& prefix, std::string* dir) {
  Release();
  std::string made;
  if (!MakePrivateDirectory(parent, prefix + std::to_string(GetCurrentProcessId()) + "-", &made)) return false;
  const HANDLE handle = CreateFileW(win::WideFromUtf8(made).c_str(), FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int saved = win::ErrnoFromWin32(GetLastError());
    RemoveDirectoryW(win::WideFromUtf8(made).c_str());
    errno = saved;
    return false;
  }
  held_ = ++g_nextKey;
  g_held.push_back(Held{held_, made, handle});
  *dir = made;
  return true;
}

void RunLock::Release() {
  for (auto it = g_held.begin(); it != g_held.end(); ++it) {
    if (it->key != held_) continue;
    if (it->handle != INVALID_HANDLE_VALUE) CloseHandle(it->handle);
    g_held.erase(it);
    break;
  }
  held_ = -1;
}

void SweepDeadRuns(const std::string& parent, const std::string& prefix,
                   const std::function<void(const std::string& dir)>& beforeRemoval) {
  for (const std::string& name : NamesWithPrefix(parent, prefix)) {
    const std::string dir = Join(parent, name);
    if (EndsWith(name, kGoneSuffix)) {
      if (RealDirectory(dir)) RemoveTree(dir);
      continue;
    }
    const HANDLE handle = TakeDead(dir, name, prefix.size());
    if (handle == INVALID_HANDLE_VALUE) continue;
    if (beforeRemoval) beforeRemoval(dir);
    const std::string gone = dir + kGoneSuffix;
    const bool renamed = RenameByHandle(handle, gone);
    CloseHandle(handle);
    RemoveTree(renamed || Rename(dir, gone) ? gone : dir);
  }
}

void RemoveRunDirectory(const std::string& dir) {
  // The run's own handle would keep the directory from being renamed: it
  // goes first (the key stays, so Release has nothing left to close). A
  // sweep meanwhile finds this process alive and keeps away.
  for (Held& held : g_held) {
    if (held.dir != dir || held.handle == INVALID_HANDLE_VALUE) continue;
    CloseHandle(held.handle);
    held.handle = INVALID_HANDLE_VALUE;
  }
  const std::string gone = dir + kGoneSuffix;
  RemoveTree(Rename(dir, gone) ? gone : dir);
}

RunDirectory::~RunDirectory() {
  if (dir_.empty()) return;
  RemoveRunDirectory(dir_);
  lock_.Release();
  for (const Saved& saved : saved_) SetVariable(saved.name, saved.value, saved.had);
}

void RunDirectory::Enter() {
  const std::string base = TemporaryBase();
  if (base.empty()) return;
  SweepDeadRuns(base, kRunPrefix);
  // Without a directory of its own the run makes its temporary directories
  // where it always did, and reports there what goes wrong.
  if (!lock_.MakeDirectory(base, kRunPrefix, &dir_)) return;
  // GetTempPath takes TMP first, then TEMP.
  for (const char* name : {"TMP", "TEMP"}) {
    Saved saved{name, "", false};
    saved.value = GetVariable(win::WideFromUtf8(name).c_str(), &saved.had);
    saved_.push_back(saved);
    SetVariable(name, dir_, true);
  }
}

}  // namespace stub16::arq
