// Member names of added files: the base directory of an add entry and the
// name of each file found relative to it.
#include <cstring>

#include "building/add_internal.h"
#include "services/services.h"

namespace stub16 {

namespace {

constexpr std::int16_t kCurrentDirectoryMax = 254;

bool StartsWithNoCase(const char* text, const char* prefix, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    char a = text[i];
    char b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b || a == '\0') return false;
  }
  return true;
}

}  // namespace

bool AddBaseDirectory(const char* pattern, char* base, std::size_t size) {
  char directory[kBuildPathMax];
  const std::size_t length = std::strlen(pattern);
  if (length >= sizeof directory) return false;
  std::memcpy(directory, pattern, length + 1);
  PathStripFile(directory);
  if (!AbsolutePath(directory, base, size)) return false;
  std::size_t baseLength = std::strlen(base);
  if (base[baseLength - 1] != '\\') {
    if (baseLength + 2 > size) return false;
    base[baseLength++] = '\\';
    base[baseLength] = '\0';
  }
  // Below the current directory names start there. Only a whole directory
  // counts: C:\WORK does not hold C:\WORKSHOP.
  char current[kCurrentDirectoryMax + 1];
  if (CurrentDirectory(current, sizeof current) == nullptr) return true;
  const std::size_t currentLength = std::strlen(current);
  if (currentLength > baseLength || std::memcmp(current, base, currentLength) != 0) return true;
  if (current[currentLength - 1] == '\\' || base[currentLength] == '\\') base[currentLength] = '\0';
  return true;
}

void MemberNameFor(const char* found, const char* absolute, const char* base, bool recursive, char* out) {
  const char* name = found;
  if (recursive) {
    const std::size_t baseLength = std::strlen(base);
    if (StartsWithNoCase(absolute, base, baseLength)) name = absolute + baseLength;
  } else {
    for (const char* p = found; *p != '\0'; ++p) {
      if (*p == '\\' || *p == ':') name = p + 1;
    }
  }
  if (name[0] != '\0' && name[1] == ':') name += 2;
  while (*name == '.' || *name == '\\') ++name;
  std::strncpy(out, name, kBuildPathMax - 1);
  out[kBuildPathMax - 1] = '\0';
}

}  // namespace stub16
