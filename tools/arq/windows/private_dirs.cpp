// Private temporary directories on Windows: a random name from the system's
// generator, made with CreateDirectoryW (which never takes an existing one)
// below the per-user temporary directory, whose access it inherits.
#include <windows.h>
// After windows.h, which it needs.
#include <ntsecapi.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tools/arq/private_dirs.h"
#include "tools/arq/windows/console_wide.h"

namespace stub16::arq {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Marks what the handle was opened on for deletion, which takes place when
// the handle closes; a read-only file loses that attribute first.
void DeleteByHandle(HANDLE handle, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

HANDLE OpenName(const std::wstring& path, DWORD access, DWORD share) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::wstring WithoutPrefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// The whole path in the long form, which MAX_PATH does not cut: a run's
// tree may go deeper than that (a deep destination is built inside it).
std::wstring LongForm(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  if (full.rfind(L"\\\\", 0) == 0 && full.rfind(L"\\\\.\\", 0) != 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return full;
}

// The path the system names the open file by, without the long-form
// prefix; empty when it cannot tell. `full` is the path it was opened by.
std::wstring FinalName(HANDLE handle, const std::wstring& full) {
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  } else if (length == 0 && GetLastError() == ERROR_MORE_DATA) {
    // Wine answers only up to MAX_PATH characters: past that, the file's
    // name on its volume, on the drive it was opened through.
    if (full.size() < 3 || full[1] != L':' || full[2] != L'\\') return std::wstring();
    std::vector<DWORD> info((sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t)) / sizeof(DWORD) + 1);
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, info.data(), static_cast<DWORD>(info.size() * sizeof(DWORD)))) {
      return std::wstring();
    }
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(info.data());
    const std::wstring onVolume(name->FileName, name->FileNameLength / sizeof(wchar_t));
    if (onVolume.empty() || onVolume[0] != L'\\') return std::wstring();
    return full.substr(0, 2) + onVolume;
  }
  if (length == 0 || length >= buffer.size()) return std::wstring();
  buffer.resize(length);
  return WithoutPrefix(buffer);
}

// The handle is on the very name given: no link, junction or mount point
// was followed on the way (the system names the file by its final path).
bool OnName(HANDLE handle, const std::wstring& path) {
  const std::wstring full = WithoutPrefix(LongForm(path));
  const std::wstring named = FinalName(handle, full);
  if (named.empty()) return false;
  return CompareStringOrdinal(named.c_str(), static_cast<int>(named.size()), full.c_str(), static_cast<int>(full.size()),
                              TRUE) == CSTR_EQUAL;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && a.dwFileAttributes == b.dwFileAttributes;
}

// Everything is checked through a handle opened on the name itself (never
// on what a link points to), and what is deleted is checked to be that
// very file. A host that follows a link even when asked not to (Wine does
// for POSIX symbolic links, and does not even list those to files as
// reparse points) gives a handle on the target, whose final path is not
// the name: such an entry is left alone rather than have its target
// removed.
void RemoveWide(const std::wstring& path) {
  const DWORD listed = GetFileAttributesW(path.c_str());
  if (listed == INVALID_FILE_ATTRIBUTES) return;
  // Without delete sharing nobody can rename or replace a directory while
  // its contents go.
  const DWORD access = FILE_READ_ATTRIBUTES | ((listed & FILE_ATTRIBUTE_DIRECTORY) ? FILE_LIST_DIRECTORY : 0);
  HANDLE handle = OpenName(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION seen{};
  if (!GetFileInformationByHandle(handle, &seen) || !OnName(handle, path) ||
      ((listed & FILE_ATTRIBUTE_REPARSE_POINT) && !(seen.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(handle);
    return;
  }
  // A junction or directory link goes as a name; it is never entered.
  if ((seen.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(seen.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW entry;
    const HANDLE find =
        FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") RemoveWide(path + L"\\" + name);
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
  }
  // Delete access needs a handle of its own: held beside the one above it
  // would keep the directory from being listed.
  CloseHandle(handle);
  handle = OpenName(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (handle == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION now{};
  if (GetFileInformationByHandle(handle, &now) && SameFile(seen, now) && OnName(handle, path)) DeleteByHandle(handle, now.dwFileAttributes);
  CloseHandle(handle);
}

}  // namespace

std::string TemporaryBase() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  if (length == 0 || length > MAX_PATH + 1) return std::string();
  std::wstring path(buffer, length);
  // "C:\" stays: without its separator it would name the current directory of C:.
  while (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
  return win::Utf8FromWide(path);
}

bool MakePrivateDirectory(const std::string& parent, const std::string& prefix, std::string* dir) {
  // Letters of one case: names are compared without regard to it.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string base = parent + (parent.empty() || parent.back() == '\\' || parent.back() == '/' ? "" : "\\") +
                           prefix;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (!RtlGenRandom(random, sizeof random)) {
      errno = EIO;
      return false;
    }
    std::string name = base;
    for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    if (CreateDirectoryW(win::WideFromUtf8(name).c_str(), nullptr)) {
      *dir = name;
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      errno = win::ErrnoFromWin32(error);
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

void RemoveTree(const std::string& path) {
  std::wstring wide = win::WideFromUtf8(path);
  while (wide.size() > 3 && IsSeparator(wide.back())) wide.pop_back();
  if (!wide.empty()) RemoveWide(LongForm(wide));
}

}  // namespace stub16::arq
