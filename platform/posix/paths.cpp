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
// have moved, but only once in a hold on the current directory, whose taker
// promises it will not. An entry that no longer leads to a directory is
// dropped and the path walked again.
struct KnownDir {
  std::string host;
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t checkedInHold = 0;  // the hold in which it was last found the directory it named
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
  dir.checkedInHold = st ? common::CurrentDirectoryHeld() : 0;
}

KnownDir* Find(const std::string& key) {
  auto& dirs = KnownDirs();
  auto it = dirs.find(key);
  return it == dirs.end() ? nullptr : &it->second;
}

void SetPresent(std::string path, const struct stat& st, Resolved* out) {
  out->linkEntry = EntryOf(st);
  out->host = std::move(path);
  out->known = Resolved::Known::Present;
}

// Resolves the last part in the directory remembered for `key`; false when
// that cannot settle it (the entry is gone or no longer leads to a
// directory, its listing failed): the caller walks the path. A relative
// entry must still be the directory it named, since the current directory
// may have moved. `nameTried`: the name spelt as given was just found absent
// in that very directory. `missFirst`: the directory's index (as last seen)
// lacks the name, so the look at the directory, which the index needs, comes
// first and settles a new name with one call.
bool ThroughKnownDir(const std::string& key, bool relative, std::string_view name, bool nameTried, bool missFirst,
                     Resolved* out) {
  KnownDir* dir = Find(key);
  if (dir == nullptr) return false;
  const std::uint64_t hold = common::CurrentDirectoryHeld();
  struct stat st;
  bool haveStat = false;
  auto lookAtDir = [&] {
    if (lstat(dir->host.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) ||
        (relative && (st.st_dev != dir->dev || st.st_ino != dir->ino))) {
      KnownDirs().erase(key);
      return false;
    }
    dir->checkedInHold = hold;
    haveStat = true;
    return true;
  };
  const bool steady = hold != 0 && dir->checkedInHold == hold;
  if (((relative && !steady) || missFirst) && !lookAtDir()) return false;
  struct stat found;
  if (!missFirst && !nameTried) {
    std::string path = dir->host;
    Join(path, name);
    if (lstat(path.c_str(), &found) == 0) {
      SetPresent(std::move(path), found, out);
      return true;
    }
  }
  if (!haveStat && !lookAtDir()) return false;
  // Not there as spelt (or likely not there at all): the directory's index
  // tells another spelling from none.
  std::string actual;
  bool unlisted = false;
  if (LookupFolded(dir->host, name, &actual, S_ISDIR(st.st_mode) ? &st : nullptr, &unlisted)) {
    std::string path = dir->host;
    Join(path, actual);
    if (lstat(path.c_str(), &found) != 0) return false;
    SetPresent(std::move(path), found, out);
    return true;
  }
  if (unlisted) return false;
  std::string path = dir->host;
  JoinNew(path, name);
  out->host = std::move(path);
  out->known = Resolved::Known::Absent;
  return true;
}

}  // namespace

void ForgetKnownDirs() { KnownDirs().clear(); }

namespace {

// Resolves parts below `base`: the exact name when it exists, else the entry
// that matches it without regard to case, else the name as given (in lower
// case while SetLowerCaseNewNames is on). A component
// spelt as on the host is tried with lstat (an exact hit needs no listing);
// once one differed, its neighbours are likely to differ too, and the index
// answers for both spellings at once. Once a component does not exist, the
// rest is taken as given without asking the host. A directory resolved
// before is not walked again: a name in it costs a look at the name, or one
// at the directory for a name its index lacks (files being made in it).
void ResolveParts(const std::string& base, const std::vector<std::string_view>& parts, Resolved* out) {
  std::string exact = base;
  std::size_t parentEnd = base.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i + 1 == parts.size()) parentEnd = exact.size();
    Join(exact, parts[i]);
  }
  const std::size_t last = parts.size() - 1;
  const bool relative = base.empty() || base[0] != '/';
  const std::string key = parts.size() > 1 ? DirKey(base, parts) : std::string();
  const KnownDir* known = key.empty() ? nullptr : Find(key);
  // A remembered directory spelt otherwise than given: the exact spelling
  // was not there when it was resolved (it wins wherever it exists).
  const bool spelledAsGiven =
      known != nullptr && std::string_view(known->host) == std::string_view(exact).substr(0, parentEnd);
  const bool missFirst = known != nullptr && IndexLacks(known->host, parts[last]);
  struct stat found;
  bool exactTried = false;
  if (known == nullptr || (spelledAsGiven && !missFirst)) {
    if (lstat(exact.c_str(), &found) == 0) {
      SetPresent(std::move(exact), found, out);
      return;
    }
    exactTried = true;
  }
  if (known != nullptr && ThroughKnownDir(key, relative, parts[last], exactTried && spelledAsGiven, missFirst, out)) return;
  if (!exactTried && lstat(exact.c_str(), &found) == 0) {
    SetPresent(std::move(exact), found, out);
    return;
  }
  std::string cur = base;
  std::size_t first = 0;
  struct stat st;
  const struct stat* parentStat = nullptr;
  bool parentAbsent = false;
  bool parentExact = false;
  // Most misses are a name in a directory spelt exactly: one more lstat spares
  // the walk down the tree, and its result validates the directory's index.
  if (parts.size() > 1) {
    if (lstat(exact.substr(0, parentEnd).c_str(), &st) == 0) {
      cur = exact.substr(0, parentEnd);
      first = last;
      if (S_ISDIR(st.st_mode)) {
        parentStat = &st;
        parentExact = true;
      }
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
    if (i == last && !key.empty()) {
      // Every directory of the path exists: the next file in it skips the walk.
      struct stat dst;
      if (parentExact) {
        Remember(key, cur, &st);
      } else if (!relative) {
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
