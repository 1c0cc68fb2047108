// wsprintf: the small formatter of the Windows USER module, for the few texts
// the engine builds (temporary names among them).
#include <cstdarg>
#include <cstring>

#include "platform/host.h"

namespace stub16::host {
namespace {

constexpr std::size_t kMaxOutput = 1023;  // characters, the NUL makes 1024 bytes

// Appends to a caller's buffer that must hold 1024 bytes. Characters past the limit are dropped
// silently, so callers need no length checks, but the text has no NUL until Finish runs.
class Output {
 public:
  explicit Output(char* out) : out_(out) {}
  void Put(char c) {
    if (length_ < kMaxOutput) out_[length_++] = c;
  }
  void Repeat(char c, int n) {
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
  bool left = false;
  bool zero = false;
  bool alternate = false;
  int width = 0;
  // -1 means no precision was given, which differs from 0: "%.0s" prints nothing, "%s" the whole
  // string.
  int precision = -1;
  char size = 0;  // 'h', 'l' or 0
};

// Writes `body` (`size` characters) behind `prefix`, padded to the width.
void Emit(Output& o, const Spec& spec, const char* prefix, const char* body, int size) {
  int prefixSize = static_cast<int>(std::strlen(prefix));
  int pad = spec.width - prefixSize - size;
  if (pad < 0) pad = 0;
  // Spaces go before the prefix but zeros after it, so -42 gives "  -42" for "%5d" and "-0042" for
  // "%05d".
  if (!spec.left && !spec.zero) o.Repeat(' ', pad);
  for (const char* c = prefix; *c; ++c) o.Put(*c);
  if (!spec.left && spec.zero) o.Repeat('0', pad);
  for (int i = 0; i < size; ++i) o.Put(body[i]);
  if (spec.left) o.Repeat(' ', pad);
}

// Digits come out lowest first and are reversed into `body`. The do loop runs at least once, so
// zero still gives "0".
void EmitNumber(Output& o, Spec spec, unsigned long magnitude, bool negative, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char text[72];
  int n = 0;
  do {
    text[n++] = digits[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  // The cap keeps the zero fill inside the 72-byte buffers.
  int precision = spec.precision > 64 ? 64 : spec.precision;
  while (n < precision) text[n++] = '0';
  char body[72];
  for (int i = 0; i < n; ++i) body[i] = text[n - 1 - i];
  const char* prefix = negative ? "-" : (spec.alternate && base == 16) ? (upper ? "0X" : "0x") : "";
  // A precision switches zero padding off: "%08.3d" of 5 gives five spaces and "005".
  if (spec.precision >= 0) spec.zero = false;
  Emit(o, spec, prefix, body, n);
}

// Moves `f` past all the digits, but the value stops growing once it reaches 10000, so it cannot
// overflow. Without digits the result is 0, which makes "%.s" a precision of 0.
int ReadNumber(const char*& f) {
  int value = 0;
  while (*f >= '0' && *f <= '9') {
    if (value < 10000) value = value * 10 + (*f - '0');
    ++f;
  }
  return value;
}

}  // namespace

// Returns the length without the NUL. A null `out` gives 0, a null format an empty string.
int FormatStringV(char* out, const char* format, std::va_list args, LongArgs longs) {
  if (!out) return 0;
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
    spec.width = ReadNumber(f);
    if (*f == '.') {
      ++f;
      spec.precision = ReadNumber(f);
    }
    if (*f == 'l' || *f == 'L' || *f == 'h') spec.size = *f++ == 'h' ? 'h' : 'l';
    // Windows' LONG is 32 bits wide whatever C's long is.
    const bool wideLong = spec.size == 'l' && longs == LongArgs::Native;
    switch (*f) {
      case 'd':
      case 'i': {
        long v = wideLong ? va_arg(args, long) : va_arg(args, int);
        if (spec.size == 'h') v = static_cast<short>(v);
        // Negating as unsigned keeps the most negative value defined, where -v would overflow.
        unsigned long magnitude = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        EmitNumber(o, spec, magnitude, v < 0, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        unsigned long v = wideLong ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        // Only the low 16 bits count: 65537 prints as 1 with "%hu".
        if (spec.size == 'h') v = static_cast<unsigned short>(v);
        EmitNumber(o, spec, v, false, *f == 'u' ? 10 : 16, *f == 'X');
        break;
      }
      case 's':
      case 'S': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        std::size_t size = std::strlen(s);
        if (spec.precision >= 0 && size > static_cast<std::size_t>(spec.precision)) size = spec.precision;
        // Keeps the cast to int below in range; Output would drop the excess anyway.
        if (size > kMaxOutput) size = kMaxOutput;
        spec.zero = false;
        Emit(o, spec, "", s, static_cast<int>(size));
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
        // A format ending inside a conversion must return here, as the loop's ++f would step past
        // the NUL.
        return o.Finish();
      default:  // "%%" and unknown conversions give the character itself
        o.Put(*f);
        break;
    }
  }
  return o.Finish();
}

int FormatString(char* out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  int length = FormatStringV(out, format, args);
  va_end(args);
  return length;
}

}  // namespace stub16::host
