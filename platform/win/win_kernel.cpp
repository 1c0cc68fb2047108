// KERNEL basics: the module, the last error, the error mode, drive types,
// dynamic libraries (none exist here), time.
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/win/stand_in.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_kernel.h"

namespace stub16::win {
namespace {

// Answers a program's questions about its own module, libraries, drives and the time. The module
// path comes from an override if one is set, else from the host's link to the running executable,
// and GetModuleFileName turns it into a DOS path. That call and the library calls LoadLibrary,
// GetProcAddress and FreeLibrary leave their error codes in the window manager's shared state,
// where GetLastError reads them.
std::string& ModuleOverride() {
  static std::string path;
  return path;
}

}  // namespace

HINSTANCE ThisInstance() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x00400000)); }
HINSTANCE PreviousInstanceToken() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x00410000)); }

// Null or an empty path removes the override, and ModuleHostPath asks the system again.
void OverrideModulePath(const char* hostPath) { ModuleOverride() = hostPath ? hostPath : ""; }

bool ModuleHostPath(std::string* out) {
  if (!ModuleOverride().empty()) {
    *out = ModuleOverride();
    return true;
  }
  char buffer[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for the zero added below.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return false;
  buffer[n] = '\0';
  *out = buffer;
  return true;
}

// A result below size means the text was copied: "C:\" needs 4 bytes, so size 4 returns 3, while
// size 3 returns 4 and writes nothing.
DWORD CopyOut(const std::string& text, LPSTR out, DWORD size) {
  if (!out || size == 0) return static_cast<DWORD>(text.size() + 1);
  if (text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);  // the size needed, nothing written
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace stub16::win

using namespace stub16::win;

DWORD WINAPI GetModuleFileName(HMODULE module, LPSTR out, DWORD size) {
  State& s = GetState();
  std::string host;
  if ((module && module != ThisInstance()) || !ModuleHostPath(&host)) {
    s.lastError = ERROR_MOD_NOT_FOUND;
    return 0;
  }
  if (!out || size == 0) {
    s.lastError = ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  std::string dos = stub16::host::FromHostPath(host.c_str());
  // A short buffer gets as much as fits, terminated, as Windows gives it.
  std::size_t n = std::min<std::size_t>(dos.size(), size - 1);
  std::memcpy(out, dos.data(), n);
  out[n] = '\0';
  // A path of 10 characters in a buffer of 8 leaves 7 and the terminator, and returns 8; a full
  // copy always returns less than size.
  if (n < dos.size()) {
    s.lastError = ERROR_INSUFFICIENT_BUFFER;
    return size;
  }
  return static_cast<DWORD>(n);
}

HMODULE WINAPI GetModuleHandle(LPCSTR name) { return name ? nullptr : ThisInstance(); }

// Windows 3.x reports a library that cannot be loaded with an error code
// below 32 in place of the handle; 2 is "file not found".
HMODULE WINAPI LoadLibrary(LPCSTR) {
  GetState().lastError = ERROR_MOD_NOT_FOUND;
  return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(ERROR_FILE_NOT_FOUND));
}

FARPROC WINAPI GetProcAddress(HMODULE, LPCSTR) {
  GetState().lastError = ERROR_PROC_NOT_FOUND;
  return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE) {
  GetState().lastError = ERROR_INVALID_HANDLE;
  return FALSE;
}

UINT WINAPI SetErrorMode(UINT mode) { return stub16::host::SetErrorMode(mode); }

UINT WINAPI GetDriveType(LPCSTR root) {
  int drive = stub16::host::CurrentDrive();
  // A null root asks about the current drive. Otherwise only a bare root such as "C:", "C:\" or
  // "C:/" is accepted.
  if (root) {
    char letter = root[0];
    bool rootForm = ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && root[1] == ':' &&
                    (root[2] == '\0' || ((root[2] == '\\' || root[2] == '/') && root[3] == '\0'));
    if (!rootForm) return DRIVE_NO_ROOT_DIR;
    // Clearing bit 0x20 turns a lower-case letter into upper case, so both 'c' and 'C' give drive
    // 2.
    drive = (letter & ~0x20) - 'A';
  }
  unsigned type = stub16::host::GetDriveType(drive);
  return type == 0 ? DRIVE_NO_ROOT_DIR : type;
}

DWORD WINAPI GetLastError() { return GetState().lastError; }
void WINAPI SetLastError(DWORD code) { GetState().lastError = code; }

void WINAPI Sleep(DWORD ms) {
  timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal cuts the sleep short, nanosleep stores the time left in pause, and the loop
  // sleeps on for just that remainder.
  while (nanosleep(&pause, &pause) != 0) {
  }
}

DWORD WINAPI GetTickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The sum is made in 64 bits and then cut to 32, so the count wraps to 0 after about 49.7 days;
  // unsigned differences stay right across one wrap.
  return static_cast<DWORD>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                            static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}
