// Pure string helpers on DOS paths, and the process-wide upper-case switch
// they obey.
#include "services/services.h"

#include <cstring>

#include "services/services_state.h"

namespace stub16 {

namespace {

void UpperCaseIfOn(char* text) {
  if (!Services().upperCase) return;
  for (; *text; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

// The character behind the last ':' or '\', or the start when there is none.
char* BehindLastSeparator(char* path) {
  char* part = path;
  for (char* p = path; *p; ++p) {
    if (*p == ':' || *p == '\\') part = p + 1;
  }
  return part;
}

}  // namespace

bool UpperCaseSwitch() { return Services().upperCase; }
void SetUpperCaseSwitch(bool on) { Services().upperCase = on; }

std::int16_t HasExtension(const char* path) {
  if (path == nullptr) return 0;
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr || dot == path) return 0;
  return (dot[-1] == '.' || dot[-1] == '\\') ? 0 : 1;
}

char* PathFilePart(char* path) {
  if (path == nullptr) return nullptr;
  UpperCaseIfOn(path);
  return BehindLastSeparator(path);
}

char* PathStripFile(char* path) {
  if (path == nullptr) return nullptr;
  *BehindLastSeparator(path) = '\0';
  UpperCaseIfOn(path);
  return path;
}

char* TrimTrailingBlanks(char* text) {
  if (text == nullptr) return nullptr;
  for (std::size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n) text[n - 1] = '\0';
  return text;
}

}  // namespace stub16
