// DOS paths as every host reads them: the drive, "\" or "/" between
// components, "." and ".."; each host folder then matches the components to
// its own entries (posix/paths.cpp, windows/paths.cpp).
#include "platform/common/native.h"

namespace stub16::host {
namespace {
bool g_lowerCaseNewNames = false;
}  // namespace

namespace common {

bool LowerCaseNewNames() { return g_lowerCaseNewNames; }

bool SplitDrive(const char*& path, int current, int* drive) {
  *drive = current;
  if (path[0] != '\0' && path[1] == ':') {
    char up = FoldAscii(path[0]);
    if (up < 'A' || up > 'Z') return false;
    *drive = up - 'A';
    path += 2;
  }
  return true;
}

bool SplitComponents(const char* dosPath, const char* p, bool absolute, DosComponents* out) {
  while (*p) {
    while (IsSeparator(*p)) ++p;
    const char* start = p;
    while (*p && !IsSeparator(*p)) ++p;
    std::string_view part(start, static_cast<std::size_t>(p - start));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out->parts.empty()) {
        out->length -= out->parts.back().size() + 1;
        out->parts.pop_back();
      } else if (!absolute) {
        ++out->ups;
      }  // at a root, ".." stays at the root
      continue;
    }
    out->parts.push_back(part);
    out->length += part.size() + 1;
    if (out->length > kMaxHostPath) return false;
  }
  out->endsInSeparator = *dosPath != '\0' && IsSeparator(p[-1]);
  return true;
}

}  // namespace common

void SetLowerCaseNewNames(bool on) { g_lowerCaseNewNames = on; }

bool ToHostPath(const char* dosPath, std::string& hostPath) {
  common::Resolved r;
  if (!native::Resolve(dosPath, &r)) return false;
  hostPath = std::move(r.host);
  return true;
}

}  // namespace stub16::host
