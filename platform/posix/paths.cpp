// DOS paths to host paths on a POSIX host: each component matched to an
// existing entry without regard to ASCII case, through the directory index.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/posix/internal.h"

namespace stub16::host {
namespace posix {

namespace {

void Join(std::string& path, std::string_view name) {
  if (!path.empty() && path != "/") path += '/';
  path += name;
}

// A component that does not exist: the name it will be made with.
void JoinNew(std::string& path, std::string_view name) {
  const std::size_t from = path.size();
  Join(path, name);
  if (!common::LowerCaseNewNames()) return;
  for (std::size_t i = from; i < path.size(); ++i) path[i] = LowerAscii(path[i]);
}

// Resolves parts below `base`: the exact name when it exists, else the entry
// that matches it without regard to case, else the name as given (in lower
// case while SetLowerCaseNewNames is on). A component
// spelt as on the host is tried with lstat (an exact hit needs no listing);
// once one differed, its neighbours are likely to differ too, and the index
// answers for both spellings at once. Once a component does not exist, the
// rest is taken as given without asking the host.
void ResolveParts(const std::string& base, const std::vector<std::string_view>& parts, Resolved* out) {
  std::string exact = base;
  std::size_t parentEnd = base.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i + 1 == parts.size()) parentEnd = exact.size();
    Join(exact, parts[i]);
  }
  struct stat found;
  if (lstat(exact.c_str(), &found) == 0) {
    out->linkEntry = EntryOf(found);
    out->host = std::move(exact);
    out->known = Resolved::Known::Present;
    return;
  }
  // Most misses are a name in a directory spelt exactly: one more lstat spares
  // the walk down the tree, and its result validates the directory's index.
  const std::size_t last = parts.size() - 1;
  std::string cur = base;
  std::size_t first = 0;
  struct stat st;
  const struct stat* parentStat = nullptr;
  bool parentAbsent = false;
  if (parts.size() > 1) {
    if (lstat(exact.substr(0, parentEnd).c_str(), &st) == 0) {
      cur = exact.substr(0, parentEnd);
      first = last;
      if (S_ISDIR(st.st_mode)) parentStat = &st;
    } else {
      parentAbsent = errno == ENOENT || errno == ENOTDIR;
    }
  }
  bool exactSoFar = true;
  std::size_t i = first;
  for (; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    // The exact spellings of the whole path and of the parent failed above.
    if (exactSoFar && i < last && !(parentAbsent && i + 1 == last)) {
      std::size_t mark = cur.size();
      Join(cur, part);
      struct stat probe;
      if (lstat(cur.c_str(), &probe) == 0) continue;
      if (errno != ENOENT) break;
      cur.resize(mark);
    }
    std::string actual;
    if (!LookupFolded(cur.empty() ? "." : cur, part, &actual, i == first ? parentStat : nullptr)) {
      JoinNew(cur, part);
      break;
    }
    Join(cur, actual);
    exactSoFar = exactSoFar && actual == part;
  }
  if (i < parts.size()) {
    for (++i; i < parts.size(); ++i) JoinNew(cur, parts[i]);
    out->known = Resolved::Known::Absent;
  }
  out->host = std::move(cur);
}

}  // namespace

}  // namespace posix

std::string common::Resolved::Parent() const {
  if (isRoot) return host;
  if (leaf == 0) return ".";
  if (leaf == 1 && host[0] == '/') return "/";
  return host.substr(0, leaf - 1);
}

namespace native {

using namespace posix;

bool StatOf(const Resolved& r, Entry* out) {
  if (r.known == Resolved::Known::Absent) return false;
  if (r.known == Resolved::Known::Present && !r.linkEntry.isLink) {
    *out = r.linkEntry;
    return true;
  }
  struct stat st;
  if (stat(r.host.c_str(), &st) != 0) return false;
  *out = EntryOf(st);
  return true;
}

bool LinkStatOf(const Resolved& r, Entry* out) {
  if (r.known == Resolved::Known::Absent) return false;
  if (r.known == Resolved::Known::Present) {
    *out = r.linkEntry;
    return true;
  }
  struct stat st;
  if (lstat(r.host.c_str(), &st) != 0) return false;
  *out = EntryOf(st);
  return true;
}

bool Resolve(const char* dosPath, Resolved* out) {
  if (!dosPath) return false;
  out->known = Resolved::Known::Unknown;
  ForgetLastChecked();
  const char* p = dosPath;
  int drive = kDriveZ;
  if (!common::SplitDrive(p, CurrentDrive(), &drive)) return false;
  std::string root;
  if (!common::DriveRoot(drive, &root)) return false;
  // A mapped drive's current directory is its root, so only Z: has relative paths.
  bool absolute = common::IsSeparator(*p) || drive != kDriveZ;

  common::DosComponents split;
  if (!common::SplitComponents(dosPath, p, absolute, &split)) return false;
  const std::vector<std::string_view>& parts = split.parts;

  std::string base = absolute ? root : std::string();
  for (int i = 0; i < split.ups; ++i) Join(base, "..");
  // `length` counts a separator before every part; "/" and "" need none.
  std::size_t total = base.size() + split.length - ((!parts.empty() && (base.empty() || base == "/")) ? 1 : 0);
  if (total > kMaxHostPath) return false;

  out->drive = drive;
  out->endsInSeparator = split.endsInSeparator;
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

}  // namespace native

std::string FromHostPath(const char* hostPath) {
  if (!hostPath) return std::string();
  std::string out = hostPath[0] == '/' ? "Z:" : "";
  for (const char* c = hostPath; *c; ++c) out += (*c == '/') ? '\\' : *c;
  return out;
}

}  // namespace stub16::host
