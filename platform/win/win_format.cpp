// wsprintf and the lstr* string functions with Windows' semantics: %d, %u,
// %x and their l forms take 32-bit values, h forms 16-bit ones; at most 1024
// characters are written, the terminator included.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "platform/win/windows.h"

namespace {

constexpr std::size_t kMaxOutput = 1023;

class Output {
 public:
  explicit Output(char* out) : out_(out) {}
  void Put(char c) {
    if (length_ < kMaxOutput) out_[length_++] = c;
  }
  void Pad(char c, int n) {
    for (int i = 0; i < n; ++i) Put(c);
  }
  int Finish() {
    out_[length_] = '\0';
    return static_cast<int>(length_);
  }

 private:
  char* out_;
  std::size_t length_ = 0;
};

struct Spec {
  bool left = false, zero = false, alternate = false;
  int width = 0, precision = -1;
  char size = 0;  // 'h', 'l' or 0
};

void Emit(Output& o, const Spec& spec, const char* prefix, const char* body, int n) {
  int prefixSize = static_cast<int>(std::strlen(prefix));
  int pad = spec.width - prefixSize - n;
  if (pad < 0) pad = 0;
  if (!spec.left && !spec.zero) o.Pad(' ', pad);
  for (const char* p = prefix; *p; ++p) o.Put(*p);
  if (!spec.left && spec.zero) o.Pad('0', pad);
  for (int i = 0; i < n; ++i) o.Put(body[i]);
  if (spec.left) o.Pad(' ', pad);
}

void EmitNumber(Output& o, Spec spec, std::uint32_t magnitude, bool negative, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char reversed[80];
  int n = 0;
  do {
    reversed[n++] = digits[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  int precision = spec.precision > 64 ? 64 : spec.precision;
  while (n < precision) reversed[n++] = '0';
  char body[80];
  for (int i = 0; i < n; ++i) body[i] = reversed[n - 1 - i];
  const char* prefix = negative ? "-" : (spec.alternate && base == 16) ? (upper ? "0X" : "0x") : "";
  if (spec.precision >= 0) spec.zero = false;
  Emit(o, spec, prefix, body, n);
}

int ReadCount(const char*& f) {
  int v = 0;
  while (*f >= '0' && *f <= '9') {
    if (v < 10000) v = v * 10 + (*f - '0');
    ++f;
  }
  return v;
}

int Format(char* out, const char* format, std::va_list args) {
  Output o(out);
  for (const char* f = format ? format : ""; *f; ++f) {
    if (*f != '%') {
      o.Put(*f);
      continue;
    }
    ++f;
    Spec spec;
    for (;; ++f) {
      if (*f == '-') spec.left = true;
      else if (*f == '0') spec.zero = true;
      else if (*f == '#') spec.alternate = true;
      else break;
    }
    if (spec.left) spec.zero = false;
    spec.width = ReadCount(f);
    if (*f == '.') {
      ++f;
      spec.precision = ReadCount(f);
    }
    if (*f == 'l' || *f == 'L' || *f == 'h') spec.size = *f++ == 'h' ? 'h' : 'l';
    switch (*f) {
      case 'd':
      case 'i': {
        std::int32_t v = va_arg(args, int);
        if (spec.size == 'h') v = static_cast<std::int16_t>(v);
        std::uint32_t magnitude = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
        EmitNumber(o, spec, magnitude, v < 0, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        std::uint32_t v = va_arg(args, unsigned);
        if (spec.size == 'h') v = static_cast<std::uint16_t>(v);
        EmitNumber(o, spec, v, false, *f == 'u' ? 10 : 16, *f == 'X');
        break;
      }
      case 's':
      case 'S': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        std::size_t n = std::strlen(s);
        if (spec.precision >= 0 && n > static_cast<std::size_t>(spec.precision)) n = spec.precision;
        if (n > kMaxOutput) n = kMaxOutput;
        spec.zero = false;
        Emit(o, spec, "", s, static_cast<int>(n));
        break;
      }
      case 'c':
      case 'C': {
        char c = static_cast<char>(va_arg(args, int));
        spec.zero = false;
        Emit(o, spec, "", &c, 1);
        break;
      }
      case '\0':
        return o.Finish();
      default:  // "%%" and unknown types give the character itself
        o.Put(*f);
        break;
    }
  }
  return o.Finish();
}

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

int WINAPIV wsprintf(LPSTR out, LPCSTR format, ...) {
  if (!out) return 0;
  std::va_list args;
  va_start(args, format);
  int n = Format(out, format, args);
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
