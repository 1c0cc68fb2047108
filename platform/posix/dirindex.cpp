// The case-folded directory index. A name that is not found as spelt is looked
// up here; one listing per directory serves every later lookup, so resolving n
// names in a directory costs O(n), not O(n^2). The index stays valid while the
// directory's identity and change times are those seen when it was built, and
// this layer's own creations, renames and removals keep it in step.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/posix/internal.h"

namespace stub16::host::posix {
namespace {

struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t mtime = 0;
  std::int64_t ctime = 0;
  off_t size = 0;
  nlink_t links = 0;
  bool operator==(const Stamp&) const = default;
};

struct DirIndex {
  Stamp stamp;
  std::unordered_map<std::string, std::string> names;  // folded -> bytewise smallest entry
  std::unordered_set<std::string> twins;  // every entry whose folded key stands for several
};

// Enough for a deep tree being extracted; past it the cache starts afresh.
constexpr std::size_t kMaxIndexes = 256;

std::unordered_map<std::string, DirIndex>& Cache() {
  static std::unordered_map<std::string, DirIndex> cache;
  return cache;
}

std::string Fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

Stamp FromStat(const struct stat& st) {
  Stamp out;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.mtime = MtimeNs(st);
  out.ctime = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  out.size = st.st_size;
  out.links = st.st_nlink;
  return out;
}

bool StampOf(const std::string& dir, Stamp* out) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *out = FromStat(st);
  return true;
}

// The directory whose index a look-up has just found current: the change that
// usually follows (creating the name) need not ask the host again.
std::string g_lastChecked;

void AddName(DirIndex& index, const std::string& name) {
  auto [it, inserted] = index.names.try_emplace(Fold(name), name);
  if (!inserted && it->second != name) {
    index.twins.insert(it->second);
    index.twins.insert(name);
    if (name < it->second) it->second = name;
  }
}

bool Build(const std::string& dir, const Stamp& stamp, DirIndex* index) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  index->stamp = stamp;  // taken before the listing: a change during it shows up later
  index->names.clear();
  index->twins.clear();
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    AddName(*index, e->d_name);
  }
  closedir(d);
  return true;
}

std::string KeyOf(const std::string& dir) { return dir.empty() ? "." : dir; }

}  // namespace

bool LookupFolded(const std::string& dirPath, std::string_view name, std::string* actual,
                  const struct stat* dirStat, bool* unlisted) {
  if (unlisted) *unlisted = false;
  std::string dir = KeyOf(dirPath);
  Stamp now;
  if (dirStat) {
    now = FromStat(*dirStat);
  } else if (!StampOf(dir, &now)) {
    return false;
  }
  auto& cache = Cache();
  g_lastChecked.clear();
  auto it = cache.find(dir);
  if (it == cache.end() || !(it->second.stamp == now)) {
    if (it == cache.end()) {
      if (cache.size() >= kMaxIndexes) cache.clear();
      it = cache.try_emplace(dir).first;
    }
    if (!Build(dir, now, &it->second)) {
      cache.erase(it);
      if (unlisted) *unlisted = true;
      return false;
    }
  }
  g_lastChecked = dir;
  const DirIndex& index = it->second;
  auto hit = index.names.find(Fold(name));
  if (hit == index.names.end()) return false;
  // The exact spelling first, as for every other look-up.
  bool exact = hit->second != name && !index.twins.empty() && index.twins.count(std::string(name)) != 0;
  *actual = exact ? std::string(name) : hit->second;
  return true;
}

bool IndexLacks(const std::string& dirPath, std::string_view name) {
  auto it = Cache().find(KeyOf(dirPath));
  return it != Cache().end() && it->second.names.count(Fold(name)) == 0;
}

DirChange::DirChange(std::string hostDir) : dir_(KeyOf(hostDir)), current_(false) {
  auto it = Cache().find(dir_);
  if (it == Cache().end()) return;
  Stamp now;
  current_ = dir_ == g_lastChecked || (StampOf(dir_, &now) && it->second.stamp == now);
}

void DirChange::Added(const std::string& name) {
  g_lastChecked.clear();
  auto it = Cache().find(dir_);
  if (it == Cache().end()) return;
  if (!current_ || !StampOf(dir_, &it->second.stamp)) {
    Cache().erase(it);
    return;
  }
  AddName(it->second, name);
}

void DirChange::Removed(const std::string& name) { Moved(name, nullptr); }

void DirChange::Moved(const std::string& from, const std::string* to) {
  g_lastChecked.clear();
  auto it = Cache().find(dir_);
  if (it == Cache().end()) return;
  // With two entries under one folded key the survivor is unknown: list again.
  if (!current_ || !it->second.twins.empty() || !StampOf(dir_, &it->second.stamp)) {
    Cache().erase(it);
    return;
  }
  auto hit = it->second.names.find(Fold(from));
  if (hit != it->second.names.end() && hit->second == from) it->second.names.erase(hit);
  if (to) AddName(it->second, *to);
}

void ForgetLastChecked() { g_lastChecked.clear(); }

void ForgetDirIndex(const std::string& hostDir) {
  g_lastChecked.clear();
  Cache().erase(KeyOf(hostDir));
}

void ForgetAllDirIndexes() {
  g_lastChecked.clear();
  ForgetKnownDirs();
  Cache().clear();
}

}  // namespace stub16::host::posix
