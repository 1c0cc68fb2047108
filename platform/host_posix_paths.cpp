// DOS paths to host paths: drive, separators, "." and "..", and each
// component matched to an existing entry without regard to ASCII case.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/host_posix_internal.h"

namespace stub16::host {
namespace posix {

bool LookupFolded(const std::string& dir, std::string_view name, std::string* actual);  // dir index

namespace {

void Join(std::string& path, std::string_view name) {
  if (!path.empty() && path != "/") path += '/';
  path += name;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Resolves parts below `base` one by one: the exact name when it exists, else
// the entry that matches it without regard to case, else the name as given.
// Once a component does not exist, nothing below it can, so the rest is taken
// as given without asking the host.
void ResolveParts(const std::string& base, const std::vector<std::string_view>& parts, Resolved* out) {
  std::string exact = base;
  std::size_t parentEnd = base.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i + 1 == parts.size()) parentEnd = exact.size();
    Join(exact, parts[i]);
  }
  struct stat st;
  std::size_t last = parts.size() - 1;
  if (lstat(exact.c_str(), &st) == 0) {
    out->host = std::move(exact);
    return;
  }
  // Most misses are a new name in a directory spelt exactly: one more lstat
  // spares the walk down the tree.
  std::string cur;
  std::size_t first = 0;
  if (parts.size() > 1 && lstat(exact.substr(0, parentEnd).c_str(), &st) == 0) {
    cur = exact.substr(0, parentEnd);
    first = last;
  } else {
    cur = base;
  }
  bool spelledExactly = true;  // cur is the exact spelling so far
  bool missing = false;
  for (std::size_t i = first; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (missing) {
      Join(cur, part);
      continue;
    }
    bool knownAbsent = spelledExactly && i == last;  // the whole exact path failed above
    std::string trial = cur;
    Join(trial, part);
    if (!knownAbsent) {
      if (lstat(trial.c_str(), &st) == 0) {
        cur = std::move(trial);
        continue;
      }
      if (errno != ENOENT) {
        cur = std::move(trial);
        missing = true;
        continue;
      }
    }
    std::string actual;
    if (LookupFolded(cur.empty() ? "." : cur, part, &actual)) {
      Join(cur, actual);
      spelledExactly = spelledExactly && actual == part;
    } else {
      cur = std::move(trial);
      missing = true;
    }
  }
  out->host = std::move(cur);
}

}  // namespace

std::string Resolved::Parent() const {
  if (isRoot) return host;
  if (leaf == 0) return ".";
  if (leaf == 1 && host[0] == '/') return "/";
  return host.substr(0, leaf - 1);
}

bool Resolve(const char* dosPath, Resolved* out) {
  if (!dosPath) return false;
  const char* p = dosPath;
  int drive = CurrentDrive();
  if (p[0] != '\0' && p[1] == ':') {
    char up = FoldAscii(p[0]);
    if (up < 'A' || up > 'Z') return false;
    drive = up - 'A';
    p += 2;
  }
  std::string root;
  if (!DriveRoot(drive, &root)) return false;
  // A mapped drive's current directory is its root, so only Z: has relative paths.
  bool absolute = IsSeparator(*p) || drive != kDriveZ;

  std::vector<std::string_view> parts;
  int ups = 0;  // leading ".." of a relative path, left to the host
  std::size_t length = 0;
  while (*p) {
    while (IsSeparator(*p)) ++p;
    const char* start = p;
    while (*p && !IsSeparator(*p)) ++p;
    std::string_view part(start, static_cast<std::size_t>(p - start));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) {
        length -= parts.back().size() + 1;
        parts.pop_back();
      } else if (!absolute) {
        ++ups;
      }  // at a root, ".." stays at the root
      continue;
    }
    parts.push_back(part);
    length += part.size() + 1;
    if (length > kMaxHostPath) return false;
  }

  std::string base = absolute ? root : std::string();
  for (int i = 0; i < ups; ++i) Join(base, "..");
  if (base.size() + length > kMaxHostPath) return false;

  out->drive = drive;
  if (parts.empty()) {
    out->host = base.empty() ? "." : base;
    out->isRoot = absolute;
    out->given.clear();
    out->leaf = absolute ? out->host.size() : out->host.rfind('/') + 1;
    return true;
  }
  out->isRoot = false;
  out->given = std::string(parts.back());
  ResolveParts(base, parts, out);
  out->leaf = out->host.size() - parts.back().size();
  return true;
}

}  // namespace posix

bool ToHostPath(const char* dosPath, std::string& hostPath) {
  posix::Resolved r;
  if (!posix::Resolve(dosPath, &r)) return false;
  hostPath = std::move(r.host);
  return true;
}

std::string FromHostPath(const char* hostPath) {
  if (!hostPath) return std::string();
  std::string out = hostPath[0] == '/' ? "Z:" : "";
  for (const char* c = hostPath; *c; ++c) out += (*c == '/') ? '\\' : *c;
  return out;
}

bool CurrentDirectory(int drive, std::string& dosDir) {
  DriveConfig config;
  if (!DriveInfo(drive, &config)) return false;
  if (drive != kDriveZ) {
    dosDir = std::string(1, static_cast<char>('A' + drive)) + ":\\";
    return true;
  }
  char cwd[kMaxHostPath];
  if (!getcwd(cwd, sizeof cwd)) return false;
  dosDir = FromHostPath(cwd);
  return true;
}

}  // namespace stub16::host
