/*
 * Copies strings into MemAlloc blocks and upper-cases or compares them by ASCII rules alone; the
 * suffix test is the prefix test run on the tail of the text.
 */
#include "engine/session_strings.h"

#include <cstring>

#include "services/services.h"

namespace stub16 {

namespace {
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

char* DupString(const char* text, std::size_t extra) {
  std::size_t n = std::strlen(text);
  // MemAlloc takes a 16-bit size: 65535 bytes with the NUL still pass, and one more gives null
  // instead of a wrapped, too small block.
  if (n + extra + 1 > 0xFFFF) return nullptr;
  auto* copy = static_cast<char*>(MemAlloc(static_cast<std::uint16_t>(n + extra + 1)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n + 1);
  return copy;
}

void UpperAscii(char* text) {
  for (; *text != '\0'; ++text) *text = Upper(*text);
}

bool EndsWithNoCase(const char* text, const char* suffix) {
  std::size_t n = std::strlen(text), m = std::strlen(suffix);
  if (m > n) return false;
  return StartsWithNoCase(text + n - m, suffix);
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (Upper(*text) != Upper(*prefix)) return false;
  }
  return true;
}

}  // namespace stub16
