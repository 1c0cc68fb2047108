// DOS paths to host paths on a POSIX host: each component matched to an
// existing entry without regard to ASCII case, through the directory index.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <unordered_map>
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

// Directories resolved before, by the DOS spelling of their parts below a
// base: a tree of many files in few directories costs one walk per directory,
// not one per file. An absolute entry is kept until this layer itself removes
// or renames a directory (or the drives change); a relative one is checked
// against the directory it named each time, since the current directory may
// have moved. An entry that no longer leads to a directory is dropped and the
// path walked again.
struct KnownDir {
  std::string host;
  dev_t dev = 0;
  ino_t ino = 0;
};

// Enough for the directories of a large tree; past it the cache starts afresh.
constexpr std::size_t kMaxKnownDirs = 4096;

std::unordered_map<std::string, KnownDir>& KnownDirs() {
  static std::unordered_map<std::string, KnownDir> dirs;
  return dirs;
}

// The key of the directory that holds the last of `parts`, below `base`.
std::string DirKey(const std::string& base, const std::vector<std::string_view>& parts) {
  std::string key = base;
  key += '\0';
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    key += parts[i];
    key += '/';
  }
  return key;
}

void Remember(const std::string& key, const std::string& hostDir, const struct stat* st) {
  auto& dirs = KnownDirs();
  if (dirs.size() >= kMaxKnownDirs) dirs.clear();
  KnownDir& dir = dirs[key];
  dir.host = hostDir;
  dir.dev = st ? st->st_dev : 0;
  dir.ino = st ? st->st_ino : 0;
}

// The host directory remembered for `key`; null when there is none. `st` is
// its status (lstat), taken here for a relative entry, which must still be
// the entry remembered.
const KnownDir* Recall(const std::string& key, bool relative, struct stat* st, bool* haveStat) {
  auto& dirs = KnownDirs();
  auto it = dirs.find(key);
  *haveStat = false;
  if (it == dirs.end()) return nullptr;
  if (!relative) return &it->second;
  if (lstat(it->second.host.c_str(), st) == 0 && st->st_dev == it->second.dev && st->st_ino == it->second.ino) {
    *haveStat = true;
    return &it->second;
  }
  dirs.erase(it);
  return nullptr;
}

void Forget(const std::string& key) { KnownDirs().erase(key); }

}  // namespace

void ForgetKnownDirs() { KnownDirs().clear(); }

namespace {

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
  const std::size_t last = parts.size() - 1;
  const bool relative = base.empty() || base[0] != '/';
  std::string key;
  std::string cur = base;
  std::size_t first = 0;
  struct stat st;
  const struct stat* parentStat = nullptr;
  bool parentAbsent = false;
  bool parentKnown = false;
  if (parts.size() > 1) {
    key = DirKey(base, parts);
    // A directory met before: its entry spelt as given, else its index.
    bool haveStat = false;
    if (const KnownDir* dir = Recall(key, relative, &st, &haveStat)) {
      std::string path = dir->host;
      if (path != std::string_view(exact).substr(0, parentEnd)) {
        Join(path, parts[last]);
        if (lstat(path.c_str(), &found) == 0) {
          out->linkEntry = EntryOf(found);
          out->host = std::move(path);
          out->known = Resolved::Known::Present;
          return;
        }
      }
      if (haveStat || lstat(dir->host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) {
          cur = dir->host;
          first = last;
          parentKnown = true;
          if (S_ISDIR(st.st_mode)) parentStat = &st;
        }
      }
      if (!parentKnown) Forget(key);  // no longer a directory: walk the whole path again
    }
  }
  // Most misses are a name in a directory spelt exactly: one more lstat spares
  // the walk down the tree, and its result validates the directory's index.
  if (parts.size() > 1 && !parentKnown) {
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
    if (i == last && !key.empty() && !parentKnown && first != last) {
      // Every directory of the path exists: the next file in it skips the walk.
      struct stat dst;
      if (!relative) {
        Remember(key, cur, nullptr);
      } else if (lstat(cur.c_str(), &dst) == 0) {
        Remember(key, cur, &dst);
      }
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
