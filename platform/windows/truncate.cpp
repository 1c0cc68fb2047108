// Cutting a file on Windows: its end set through a handle open for writing.
#include <windows.h>

#include "platform/windows/internal.h"

namespace stub16::host::native {

int CutFile(const std::string& hostPath, std::int64_t length) {
  HANDLE h = CreateFileW(windows::ApiPath(hostPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return common::Failed(hostPath);
  LARGE_INTEGER at;
  at.QuadPart = length;
  const bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  const int result = ok ? 0 : common::Failed(hostPath);
  CloseHandle(h);
  return result;
}

}  // namespace stub16::host::native
