#include "tests/support/host_fixture.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

namespace stub16::test {

void SetEnv(const char* name, const char* value) { _putenv_s(name, value); }

// An empty value removes the variable from the C runtime's environment.
void UnsetEnv(const char* name) { _putenv_s(name, ""); }

namespace {

bool IsLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Wine's own symbolic link calls report success and make nothing, and it
// takes no reparse point; but it shows a Windows program a symbolic link of
// the Unix side to a directory as a reparse point, as Windows shows a
// directory link. Under Wine such a link is made with the Unix ln.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// "Z:\dir\x" as Wine's Unix path "/dir/x" (Z: is the Unix root).
bool UnixPath(const std::wstring& full, std::wstring* out) {
  if (full.size() < 3 || (full[0] != L'Z' && full[0] != L'z') || full[1] != L':' || full[2] != L'\\') return false;
  out->assign(full.begin() + 2, full.end());
  for (wchar_t& c : *out) {
    if (c == L'\\') c = L'/';
  }
  return true;
}

bool UnixLink(const std::wstring& target, const std::wstring& link) {
  std::wstring from, to;
  if (!UnixPath(target, &from) || !UnixPath(link, &to)) return false;
  std::wstring command = L"/bin/ln -s \"" + from + L"\" \"" + to + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  // Wine does not wait for a Unix process: the link appears when ln is done.
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int i = 0; i < 500 && !IsLink(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return IsLink(link);
}

}  // namespace

bool MakeDirectoryLink(const std::string& target, const std::string& link) {
  std::error_code ec;
  const std::wstring to = std::filesystem::absolute(std::filesystem::path(target), ec).make_preferred().wstring();
  const std::wstring at = std::filesystem::absolute(std::filesystem::path(link), ec).make_preferred().wstring();
  if (ec) return false;
  if (CreateSymbolicLinkW(at.c_str(), to.c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      IsLink(at)) {
    return true;
  }
  return UnderWine() && UnixLink(to, at);
}

// (Wine answers 0: it does not count them.)
int OpenHandles() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count) || count == 0) return -1;
  return static_cast<int>(count);
}

namespace {
constexpr std::int64_t kEpochTicks = 116444736000000000;  // 1601 -> 1970 in 100 ns

std::wstring Wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}
}  // namespace

std::int64_t HostMtimeNs(const std::string& hostPath) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(hostPath).c_str(), GetFileExInfoStandard, &data)) return -1;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return (static_cast<std::int64_t>(ticks) - kEpochTicks) * 100;
}

bool SetHostMtimeNs(const std::string& hostPath, std::int64_t nanoseconds) {
  const std::uint64_t ticks = static_cast<std::uint64_t>(nanoseconds / 100 + kEpochTicks);
  HANDLE h = CreateFileW(Wide(hostPath).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const bool ok = SetFileTime(h, nullptr, nullptr, &t) != 0;
  CloseHandle(h);
  return ok;
}

bool LibraryLocalTime(std::int64_t utc, LibraryTime* out) {
  _tzset();
  const __time64_t when = utc;
  struct tm tm;
  if (_localtime64_s(&tm, &when) != 0) return false;
  *out = LibraryTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

}  // namespace stub16::test
