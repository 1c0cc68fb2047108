/*
 * Walks the path from left to right inside the caller's own buffer, cutting it short after one
 * component and then the next, so the buffer must be writable. The results of the single steps are
 * not looked at; the attributes of the whole path decide at the end.
 */
#include "launcher/make_directories.h"

#include "launcher/launcher_host.h"
#include "launcher/win_include.h"

namespace stub16 {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Exists(const char* path) { return PathAttributes(path) != INVALID_FILE_ATTRIBUTES; }

void UpperAscii(char* from, const char* to) {
  for (char* p = from; p < to; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

}  // namespace

std::int16_t MakeDirectories(char* path, bool upperCase) {
  if (path == nullptr || *path == '\0') return -1;
  char* component = path;
  // A root ("\", "C:\", "C:") is no component to make.
  if (component[0] != '\0' && component[1] == ':') component += 2;
  while (IsSeparator(*component)) ++component;
  while (*component != '\0') {
    char* end = component;
    while (*end != '\0' && !IsSeparator(*end)) ++end;
    const char kept = *end;
    *end = '\0';
    // For "C:\a\b" the rounds test "C:\a", then "C:\a\b"; upper-casing touches just the component
    // about to be made.
    if (!Exists(path)) {
      if (upperCase) UpperAscii(component, end);
      MakeDirectoryAt(path);
    }
    *end = kept;
    component = end;
    while (IsSeparator(*component)) ++component;
  }
  const DWORD attributes = PathAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : -1;
}

}  // namespace stub16
