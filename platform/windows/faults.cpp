// The conversions every Windows file of the layer uses (UTF-8 <-> UTF-16,
// the system's spelling of a path), the system's errors as errno values, and
// syncing.
#include <windows.h>

#include <cerrno>

#include "platform/windows/internal.h"

namespace stub16::host {

namespace windows {

// The first call only measures and the second fills a buffer of that size. With flags 0, malformed
// UTF-8 turns into replacement characters instead of failing. Empty text returns early because the
// system call rejects a length of zero.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// The length is explicit, so `text` needs no terminator and none is counted in the result. A
// failed conversion gives an empty string, as in Wide.
std::string Utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
  return out;
}

std::string Utf8(const std::wstring& text) { return Utf8(text.data(), text.size()); }

std::wstring ApiPath(const std::string& hostPath) {
  std::wstring wide = Wide(hostPath);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // CreateDirectoryW takes fewer characters than other calls, leaving room for an 8.3 name: 260 -
  // 12 = 248. A path of 247 units passes unchanged, one of 248 goes on to the long form. A path
  // already prefixed must not get a second prefix.
  if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // The long form takes only absolute paths without "." or "..".
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  // The sizing call counts the terminator, a successful fill does not, so a result of `size` or
  // more means the path grew between the two calls.
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  // A share drops its two leading backslashes: \\server\share\x becomes \\?\UNC\server\share\x.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return full;
}

int ErrnoOf(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_READY:
      return ENODEV;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    // Any unlisted code, even 0, still gives a nonzero errno, so a failure cannot pass for
    // success.
    default:
      return EIO;
  }
}

}  // namespace windows

namespace native {

// Call it straight after the failing call: a later system call on the same thread may replace the
// error.
int SystemErrno() { return windows::ErrnoOf(GetLastError()); }

bool SyncPath(const std::string& hostPath, bool directory) {
  // A directory's entries are made durable by the write-through rename.
  if (directory) return true;
  // FlushFileBuffers requires write access on the handle. Sharing everything lets the open succeed
  // beside other handles that allow writing.
  HANDLE h = CreateFileW(windows::ApiPath(hostPath).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A read-only file cannot be opened for writing; reading it does not
    // make its data durable, so say why.
    common::Failed(hostPath);
    return false;
  }
  bool ok = FlushFileBuffers(h) != 0;
  // Recorded before CloseHandle, which could overwrite the flush's error.
  if (!ok) common::Failed(hostPath);
  CloseHandle(h);
  return ok;
}

}  // namespace native

}  // namespace stub16::host
