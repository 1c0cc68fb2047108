// The Windows console: its mode for echo, its screen buffer for the width,
// ReadConsoleW for answers (UTF-16, handed on as UTF-8), and the set-up that
// gives the console UTF-8 and the standard streams binary mode.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "tools/arq/console.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/terminal.h"
#include "tools/arq/windows/console_wide.h"

namespace stub16::arq {

namespace win {

namespace {

// Written before the flag that publishes it; the control handler runs on a
// thread of its own.
DWORD g_savedInputMode = 0;
std::atomic<bool> g_inputSaved{false};

UINT g_savedOutputCodePage = 0;
DWORD g_savedErrorMode = 0;
std::atomic<bool> g_outputPrepared{false};

}  // namespace

void RestoreConsoleInput() {
  if (g_inputSaved.exchange(false)) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_savedInputMode);
}

void RestoreConsoleOutput() {
  if (!g_outputPrepared.exchange(false)) return;
  // The code page belongs to the console, which outlives arq: the shell
  // that started it gets its own back.
  if (g_savedOutputCodePage != 0) SetConsoleOutputCP(g_savedOutputCodePage);
  DWORD mode = 0;
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (GetConsoleMode(err, &mode)) SetConsoleMode(err, g_savedErrorMode);
}

}  // namespace win

namespace {

HANDLE HandleOf(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  return handle == -1 || handle == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

void RestoreAtExit() { win::RestoreConsoleOutput(); }

}  // namespace

void PrepareConsole() {
  // Text mode would turn every LF into CR LF: exact output and the bytes of
  // extract -p must leave as they are.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  const UINT codePage = GetConsoleOutputCP();
  const bool console = GetConsoleMode(err, &mode) != 0;
  if (codePage == 0 && !console) return;
  win::g_savedOutputCodePage = codePage;
  win::g_savedErrorMode = mode;
  win::g_outputPrepared = true;
  std::atexit(RestoreAtExit);
  // Names and messages are UTF-8; the progress bar redraws its line with
  // escape sequences, which the console only takes when asked to.
  SetConsoleOutputCP(CP_UTF8);
  if (console) SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) words.push_back(win::Utf8FromWide(wide[i]));
  LocalFree(wide);
  return words;
}

bool IsTerminal(int fd) {
  DWORD mode = 0;
  const HANDLE handle = HandleOf(fd);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

int TerminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE handle = HandleOf(fd);
  if (handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

namespace {

// A read that Ctrl-C cut short returns before the control handler, which
// runs on a thread of its own, has set the flag: give it a moment.
void AwaitInterrupt() {
  for (int i = 0; i < 50 && !Interrupted(); ++i) Sleep(10);
}

bool ReadConsoleLine(HANDLE in, std::string* line) {
  std::wstring wide;
  for (;;) {
    wchar_t buffer[256];
    DWORD got = 0;
    if (!ReadConsoleW(in, buffer, 256, &got, nullptr) || got == 0) {
      AwaitInterrupt();
      return false;
    }
    if (Interrupted()) return false;
    wide.append(buffer, got);
    const std::size_t end = wide.find(L'\n');
    if (end != std::wstring::npos) {
      wide.resize(end);
      break;
    }
  }
  if (!wide.empty() && wide.back() == L'\r') wide.pop_back();
  // Ctrl-Z at the start of a line is the console's end of input.
  if (!wide.empty() && wide.front() == L'\x1a') return false;
  *line = win::Utf8FromWide(wide);
  return true;
}

// Standard input that is no console (a pipe, a file): its bytes as they are.
bool ReadByteLine(HANDLE in, std::string* line) {
  for (;;) {
    char c;
    DWORD got = 0;
    if (!ReadFile(in, &c, 1, &got, nullptr) || got == 0 || Interrupted()) return false;
    if (c == '\n') break;
    line->push_back(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace

bool AskLine(const std::string& question, std::string* line, bool echo) {
  line->clear();
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  const bool console = in != INVALID_HANDLE_VALUE && in != nullptr && GetConsoleMode(in, &saved) != 0;
  const bool silent = !echo && console;
  if (silent) {
    // Echo goes off before the question shows, so nothing typed in answer
    // to it can appear on the screen; what was typed ahead is dropped.
    // Processed input keeps Ctrl-C a Ctrl-C rather than a character.
    win::g_savedInputMode = saved;
    win::g_inputSaved = true;
    SetConsoleMode(in, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    FlushConsoleInputBuffer(in);
  }
  std::fputs(question.c_str(), stderr);
  std::fflush(stderr);
  const bool got = console ? ReadConsoleLine(in, line) : ReadByteLine(in, line);
  if (silent) {
    win::RestoreConsoleInput();
    std::fputc('\n', stderr);  // the Enter that was typed did not show
  }
  return got;
}

}  // namespace stub16::arq
