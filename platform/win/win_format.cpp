// wsprintf and the lstr* string functions with Windows' semantics: %d, %u,
// %x and their l forms take 32-bit values, h forms 16-bit ones; at most 1024
// characters are written, the terminator included.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "platform/host.h"
#include "platform/win/windows.h"

namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

int WINAPIV wsprintf(LPSTR out, LPCSTR format, ...) {
  if (!out) return 0;
  std::va_list args;
  va_start(args, format);
  int n = stub16::host::FormatStringV(out, format, args, stub16::host::LongArgs::Win32);
  va_end(args);
  return n;
}

int WINAPI lstrlen(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPSTR WINAPI lstrcpy(LPSTR to, LPCSTR from) {
  if (!to || !from) return nullptr;
  return std::strcpy(to, from);
}

LPSTR WINAPI lstrcpyn(LPSTR to, LPCSTR from, int max) {
  if (!to || !from || max <= 0) return nullptr;
  std::size_t n = 0;
  while (n + 1 < static_cast<std::size_t>(max) && from[n]) {
    to[n] = from[n];
    ++n;
  }
  to[n] = '\0';
  return to;
}

LPSTR WINAPI lstrcat(LPSTR to, LPCSTR from) {
  if (!to || !from) return nullptr;
  return std::strcat(to, from);
}

int WINAPI lstrcmp(LPCSTR a, LPCSTR b) {
  int r = std::strcmp(a ? a : "", b ? b : "");
  return r < 0 ? -1 : r > 0;
}

int WINAPI lstrcmpi(LPCSTR a, LPCSTR b) {
  a = a ? a : "";
  b = b ? b : "";
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(Fold(*a)), y = static_cast<unsigned char>(Fold(*b));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}
