// The drives the system has on Windows (GetLogicalDrives) and the current
// drive from the process's current directory; the mapped drives live in the
// common table, where a mapping hides the system's drive of that letter.
#include <windows.h>

#include <string_view>

#include "platform/windows/internal.h"

namespace stub16::host {
namespace native {
namespace {

using windows::ApiPath;
using windows::Join;
using windows::Utf8;
using windows::Wide;

std::int64_t MeasureIn(const std::string& dir) {
  std::string pattern = dir;
  Join(pattern, "*");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(ApiPath(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
  std::int64_t total = 0;
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    // Links and junctions are not followed, as the POSIX host follows no link.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      std::string sub = dir;
      Join(sub, Utf8(data.cFileName, name.size()));
      std::int64_t part = MeasureIn(sub);
      if (part > 0) total += part;
    } else {
      total += static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return total;
}

}  // namespace

std::string NormalizeRoot(const std::string& dir) {
  if (dir.empty()) return dir;
  std::string root = dir;
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  const std::wstring wide = Wide(root);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size > 0) {
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length > 0 && length < size) root = Utf8(full.data(), length);
  }
  // "C:\" keeps its backslash: "C:" alone is the drive's current directory.
  while (root.size() > 3 && root.back() == '\\') root.pop_back();
  return root;
}

unsigned SystemDriveType(int drive) {
  if (drive < 0 || drive > kDriveZ || (GetLogicalDrives() & (1u << drive)) == 0) return 0;
  const wchar_t root[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\\', L'\0'};
  const UINT type = GetDriveTypeW(root);
  return type == DRIVE_NO_ROOT_DIR ? 0 : type;
}

bool SystemDriveRoot(int drive, std::string* root) {
  if (SystemDriveType(drive) == 0) return false;
  *root = std::string{static_cast<char>('A' + drive), ':', '\\'};
  return true;
}

std::int64_t MeasureTree(const std::string& hostDir) {
  const DWORD attributes = GetFileAttributesW(ApiPath(hostDir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return -1;
  return MeasureIn(hostDir);
}

// Nothing is cached about the system's directories.
void DisksChanged() {}

}  // namespace native

int CurrentDrive() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(size, L'\0');
  const DWORD length = size > 0 ? GetCurrentDirectoryW(size, cwd.data()) : 0;
  cwd.resize(length < size ? length : 0);
  if (cwd.rfind(L"\\\\?\\", 0) == 0) cwd.erase(0, 4);
  if (cwd.size() >= 2 && cwd[1] == L':') {
    const wchar_t up = (cwd[0] >= L'a' && cwd[0] <= L'z') ? static_cast<wchar_t>(cwd[0] - L'a' + L'A') : cwd[0];
    if (up >= L'A' && up <= L'Z') return static_cast<int>(up - L'A');
  }
  return kDriveZ;  // a share without a letter: the last letter stands for it
}

}  // namespace stub16::host
