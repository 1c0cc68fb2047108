// Paths as archive building measures them: absolute forms for naming members
// relative to a base directory, and the same-file test that keeps an archive
// (or a package) from being added to itself.
#include <cstring>
#include <string>

#include "building/add_internal.h"
#include "platform/host.h"
#include "services/services.h"

namespace stub16 {

namespace {

constexpr std::size_t kLongestPath = host::kMaxHostPath + 4;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Appends the components of `path` to the absolute path in `out` (which
// holds at least "X:\"), resolving "." and ".."; ".." at the root stays there.
bool AppendComponents(const char* path, char* out, std::size_t* length, std::size_t size) {
  const char* p = path;
  while (*p != '\0') {
    while (IsSeparator(*p)) ++p;
    const char* start = p;
    while (*p != '\0' && !IsSeparator(*p)) ++p;
    const std::size_t n = static_cast<std::size_t>(p - start);
    if (n == 0 || (n == 1 && start[0] == '.')) continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      while (*length > 3 && out[*length - 1] != '\\') --*length;
      if (*length > 3) --*length;  // the separator before the dropped component
      out[*length] = '\0';
      continue;
    }
    const bool separator = out[*length - 1] != '\\';
    if (*length + (separator ? 1 : 0) + n + 1 > size) return false;
    if (separator) out[(*length)++] = '\\';
    for (std::size_t i = 0; i < n; ++i) out[(*length)++] = Upper(start[i]);
    out[*length] = '\0';
  }
  return true;
}

}  // namespace

bool EqualNoCase(const char* first, const char* second) {
  for (; *first != '\0' && *second != '\0'; ++first, ++second) {
    if (Upper(*first) != Upper(*second)) return false;
  }
  return *first == *second;
}

bool AbsolutePath(const char* path, char* out, std::size_t size) {
  if (path == nullptr || out == nullptr || size < 4) return false;
  const char* rest = path;
  int drive = DriveOfPath(path);
  if (path[0] != '\0' && path[1] == ':') {
    if (Upper(path[0]) < 'A' || Upper(path[0]) > 'Z') return false;
    rest = path + 2;
  }
  if (drive < 0 || drive > 25) return false;
  out[0] = static_cast<char>('A' + drive);
  out[1] = ':';
  out[2] = '\\';
  out[3] = '\0';
  std::size_t length = 3;
  if (!IsSeparator(rest[0])) {
    // Relative to the current directory of its drive, as DOS resolves it.
    std::string current;
    if (!host::CurrentDirectory(drive, current)) return false;
    const char* tail = current.c_str();
    if (tail[0] != '\0' && tail[1] == ':') tail += 2;
    if (!AppendComponents(tail, out, &length, size)) return false;
  }
  return AppendComponents(rest, out, &length, size);
}

bool SameFile(const char* first, const char* second) {
  if (first == nullptr || second == nullptr) return false;
  char a[kLongestPath];
  char b[kLongestPath];
  if (!AbsolutePath(first, a, sizeof a) || !AbsolutePath(second, b, sizeof b)) return false;
  if (EqualNoCase(a, b)) return true;
  // One file can be reached through two drives (a mapped drive and the
  // host root); the host paths tell.
  std::string hostA;
  std::string hostB;
  return host::ToHostPath(a, hostA) && host::ToHostPath(b, hostB) && hostA == hostB;
}

}  // namespace stub16
