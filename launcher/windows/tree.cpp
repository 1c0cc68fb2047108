// The expanded tree and the setup program on Windows.
//
// - Paths of any length: the W API in UTF-16, in the \\?\ long form where a
//   path passes MAX_PATH, as the engine's own file work does.
// - Nothing through a link: an entry is opened as itself (a reparse point is
//   not followed) and is only taken for itself when the system names the
//   open file as the entry in its directory. Under Wine a POSIX symbolic
//   link to a file is no reparse point and opens as the file it leads to;
//   deleting it by name would delete that file. An entry is therefore
//   deleted through the handle that was checked, and one whose handle names
//   another file is left where it is.
// - The setup program is started with CreateProcess, as WinExec does, so
//   that its process handle tells when it has ended.
#include <string>
#include <vector>

#include "launcher/launcher_host.h"
#include "platform/windows/internal.h"

namespace stub16 {

namespace {

using host::windows::ApiPath;
using host::windows::Utf8;
using host::windows::Wide;

std::wstring Api(const char* path) { return ApiPath(path != nullptr ? path : ""); }

HANDLE OpenItself(const char* path, DWORD access) {
  return CreateFileW(Api(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, NULL);
}

// The volume an open file is on and its path there ("\dir\file").
bool NameOnVolume(HANDLE handle, DWORD& volume, std::wstring& name) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  volume = info.dwVolumeSerialNumber;
  std::vector<DWORD> buffer((sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t)) / sizeof(DWORD) + 1);
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                    static_cast<DWORD>(buffer.size() * sizeof(DWORD)))) {
    return false;
  }
  const auto* file = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  name.assign(file->FileName, file->FileNameLength / sizeof(wchar_t));
  return !name.empty();
}

// True when the open `handle` is the entry `path` names in its directory,
// not a file a link of that name leads to. The directory itself is taken as
// the system finds it (links above the tree are the user's own business).
bool IsTheEntry(HANDLE handle, const char* path) {
  std::string parent = path;
  std::size_t cut = parent.find_last_of("\\/");
  std::string leaf = cut == std::string::npos ? parent : parent.substr(cut + 1);
  if (cut == std::string::npos) {
    parent = ".";
  } else if (cut == 0 || (cut == 2 && parent[1] == ':')) {
    parent.resize(cut + 1);  // a root keeps its separator
  } else {
    parent.resize(cut);
  }
  if (leaf.empty() || leaf == "." || leaf == "..") return false;
  const HANDLE directory = CreateFileW(Api(parent.c_str()).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (directory == INVALID_HANDLE_VALUE) return false;
  DWORD parentVolume = 0, volume = 0;
  std::wstring expected, actual;
  const bool known = NameOnVolume(directory, parentVolume, expected) && NameOnVolume(handle, volume, actual);
  CloseHandle(directory);
  if (!known || parentVolume != volume) return false;
  if (expected.back() != L'\\') expected.push_back(L'\\');
  expected += Wide(leaf);
  return CompareStringOrdinal(expected.c_str(), static_cast<int>(expected.size()), actual.c_str(),
                              static_cast<int>(actual.size()), TRUE) == CSTR_EQUAL;
}

struct Program {
  HANDLE process = NULL;
};

Program& Started() {
  static Program program;
  return program;
}

// WinExec's results for what CreateProcess reports.
UINT WinExecResult(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return 2;
    case ERROR_PATH_NOT_FOUND:
      return 3;
    case ERROR_ACCESS_DENIED:
      return 5;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return 8;
    case ERROR_BAD_EXE_FORMAT:
      return 11;
    default:
      return 0;
  }
}

}  // namespace

DWORD PathAttributes(const char* path) { return GetFileAttributesW(Api(path).c_str()); }

BOOL MakeDirectoryAt(const char* path) { return CreateDirectoryW(Api(path).c_str(), NULL); }

BOOL EnterDirectory(const char* path) { return SetCurrentDirectoryW(Api(path).c_str()); }

DWORD TreeEntryAttributes(const char* path) {
  const DWORD attributes = GetFileAttributesW(Api(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return attributes;
  const HANDLE handle = OpenItself(path, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return attributes;  // a file some program holds unshared is still itself
  const bool itself = IsTheEntry(handle, path);
  CloseHandle(handle);
  return itself ? attributes : attributes | FILE_ATTRIBUTE_REPARSE_POINT;
}

BOOL RemoveTreeEntry(const char* path, DWORD attributes, bool writable) {
  (void)attributes;  // the handle tells what the entry is
  const HANDLE handle = OpenItself(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return FALSE;
  BOOL removed = FALSE;
  if (IsTheEntry(handle, path)) {
    FILE_BASIC_INFO basic;
    if (writable && GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
      if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    removed = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  }
  CloseHandle(handle);
  return removed;
}

bool ListTreeEntries(const char* directory, TreeVisitor visit, void* context) {
  std::string pattern = directory != nullptr ? directory : "";
  pattern += "\\*";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Api(pattern.c_str()).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const std::string name = Utf8(found.cFileName, wcslen(found.cFileName));
    visit(context, name.c_str(), found.dwFileAttributes);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

UINT StartSetupProgram(const char* command) {
  std::wstring line = Wide(command != nullptr ? command : "");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup, &started)) {
    return WinExecResult(GetLastError());
  }
  CloseHandle(started.hThread);
  // As WinExec does: a GUI program gets the time to show its first window.
  WaitForInputIdle(started.hProcess, 30000);
  Program& program = Started();
  if (program.process != NULL) CloseHandle(program.process);
  program.process = started.hProcess;
  return 33;
}

void WaitForSetupProgramEnd(DWORD boundMs) {
  Program& program = Started();
  if (program.process == NULL) return;
  const DWORD started = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - started;
    if (elapsed >= boundMs) break;
    const DWORD woken = MsgWaitForMultipleObjects(1, &program.process, FALSE, boundMs - elapsed, QS_ALLINPUT);
    if (woken != WAIT_OBJECT_0 + 1) break;  // ended, timed out or failed
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  CloseHandle(program.process);
  program.process = NULL;
}

}  // namespace stub16
