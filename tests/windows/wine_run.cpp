// Starts a Windows program for the launcher's scenario tests and hands back
// its exit code:
//
//   wine_run.exe TEMP PROGRAM
//
// TEMP becomes the program's TEMP and TMP: Wine takes those from its
// registry for a program started from Linux, never from the caller's
// environment. The program's command-line tail is STUB16_RUN_TAIL exactly
// as it is set (the test driver joins the arguments with single blanks, as
// the launcher's Linux stand-in does): a word of a Wine command line would
// come through quoted.
// Exit code 127: the program could not be started.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring Variable(const wchar_t* name) {
  std::vector<wchar_t> value(32768);
  const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  return n > 0 && n < value.size() ? std::wstring(value.data(), n) : std::wstring();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wine_run.exe TEMP PROGRAM\n");
    return 127;
  }
  SetEnvironmentVariableW(L"TEMP", argv[1]);
  SetEnvironmentVariableW(L"TMP", argv[1]);
  const std::wstring tail = Variable(L"STUB16_RUN_TAIL");
  SetEnvironmentVariableW(L"STUB16_RUN_TAIL", nullptr);

  std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";
  if (!tail.empty()) command += L" " + tail;
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(argv[2], command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
    std::fprintf(stderr, "wine_run: cannot start %ls: error %lu\n", argv[2], GetLastError());
    return 127;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 127;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
