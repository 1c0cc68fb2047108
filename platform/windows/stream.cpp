// The files under the streams on Windows: handles, and reads and writes at an
// offset through OVERLAPPED (the handles are synchronous).
#include <windows.h>

#include <cerrno>

#include "platform/windows/internal.h"

namespace stub16::host::native {
namespace {

HANDLE HandleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return o;
}

// At most 1 GiB a call: the count fits a DWORD.
DWORD Ask(std::size_t n) { return static_cast<DWORD>(n < (std::size_t{1} << 30) ? n : (std::size_t{1} << 30)); }

}  // namespace

bool OpenFile(const Resolved& r, const OpenMode& mode, bool, FileHandle* out, std::int64_t* size) {
  const DWORD access = (mode.read ? GENERIC_READ : 0) | (mode.write ? GENERIC_WRITE : 0);
  // "w" cuts the file after opening it: CREATE_ALWAYS would refuse an
  // existing hidden or system file, which fopen on the POSIX host writes.
  const DWORD disposition = mode.create ? OPEN_ALWAYS : OPEN_EXISTING;
  // Other programs may read and even rename or remove the file meanwhile, as
  // on a POSIX host; the C runtime's fopen shares the same way.
  HANDLE handle = CreateFileW(windows::ApiPath(r.host).c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    common::Failed(r.host);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION opened;
  if (!GetFileInformationByHandle(handle, &opened) || (opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    common::Refuse(EISDIR, r.host);
    return false;
  }
  if (mode.truncate) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
      common::Failed(r.host);
      CloseHandle(handle);
      return false;
    }
    opened.nFileSizeHigh = opened.nFileSizeLow = 0;
  }
  *out = reinterpret_cast<FileHandle>(handle);
  *size = static_cast<std::int64_t>((static_cast<std::uint64_t>(opened.nFileSizeHigh) << 32) | opened.nFileSizeLow);
  return true;
}

std::int64_t FileSize(FileHandle file) {
  LARGE_INTEGER size;
  return GetFileSizeEx(HandleOf(file), &size) ? static_cast<std::int64_t>(size.QuadPart) : -1;
}

long long WriteAt(FileHandle file, const unsigned char* data, std::size_t n, std::int64_t offset, bool, int* cause) {
  // Appending, `offset` is the end of the file: the one writer is this stream.
  OVERLAPPED o = At(offset);
  DWORD written = 0;
  if (!WriteFile(HandleOf(file), data, Ask(n), &written, &o)) {
    *cause = windows::ErrnoOf(GetLastError());
    return -1;
  }
  common::NoteBytesWritten(written);
  return written;
}

long long ReadAt(FileHandle file, void* into, std::size_t n, std::int64_t offset, int* cause) {
  OVERLAPPED o = At(offset);
  DWORD got = 0;
  if (!ReadFile(HandleOf(file), into, Ask(n), &got, &o)) {
    // Reading at or past the end is the end of the file, not a failure.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    *cause = windows::ErrnoOf(GetLastError());
    return -1;
  }
  return got;
}

bool CloseFile(FileHandle file) { return CloseHandle(HandleOf(file)) != 0; }

int SetOpenFileTime(FileHandle file, std::int64_t dosTime, const char* hostPath) {
  const std::uint64_t ticks = static_cast<std::uint64_t>(dosTime * 10000000 + 116444736000000000);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ::SetFileTime(HandleOf(file), nullptr, nullptr, &t) != 0 ? 0 : common::Failed(hostPath);
}

// A file open to writing is writable already and has no execute bit; making
// it read-only is left to SetMode once it is closed.
int SetOpenFileMode(FileHandle, std::uint16_t mode, bool, const char*) { return (mode & 0x80) != 0 ? 0 : 1; }

// Files written ahead are not made here: every member is written the usual
// way.
bool MakeUnnamedFile(const std::string&, FileHandle*) { return false; }
bool PutUnnamedInPlace(FileHandle, FileHandle, const std::string&) { return false; }

}  // namespace stub16::host::native
