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

#include "platform/host_posix_internal.h"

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
  bool shared = false;  // some folded key stands for more than one entry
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

bool StampOf(const std::string& dir, Stamp* out) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  out->dev = st.st_dev;
  out->ino = st.st_ino;
  out->mtime = MtimeNs(st);
  out->ctime = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  out->size = st.st_size;
  out->links = st.st_nlink;
  return true;
}

void AddName(DirIndex& index, const std::string& name) {
  auto [it, inserted] = index.names.try_emplace(Fold(name), name);
  if (!inserted && it->second != name) {
    index.shared = true;
    if (name < it->second) it->second = name;
  }
}

bool Build(const std::string& dir, const Stamp& stamp, DirIndex* index) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  index->stamp = stamp;  // taken before the listing: a change during it shows up later
  index->names.clear();
  index->shared = false;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    AddName(*index, e->d_name);
  }
  closedir(d);
  return true;
}

std::string KeyOf(const std::string& dir) { return dir.empty() ? "." : dir; }

}  // namespace

bool LookupFolded(const std::string& dirPath, std::string_view name, std::string* actual) {
  std::string dir = KeyOf(dirPath);
  Stamp now;
  if (!StampOf(dir, &now)) return false;
  auto& cache = Cache();
  auto it = cache.find(dir);
  if (it == cache.end() || !(it->second.stamp == now)) {
    if (it == cache.end()) {
      if (cache.size() >= kMaxIndexes) cache.clear();
      it = cache.try_emplace(dir).first;
    }
    if (!Build(dir, now, &it->second)) {
      cache.erase(it);
      return false;
    }
  }
  auto hit = it->second.names.find(Fold(name));
  if (hit == it->second.names.end()) return false;
  *actual = hit->second;
  return true;
}

DirChange::DirChange(std::string hostDir) : dir_(KeyOf(hostDir)), current_(false) {
  auto it = Cache().find(dir_);
  Stamp now;
  current_ = it != Cache().end() && StampOf(dir_, &now) && it->second.stamp == now;
}

void DirChange::Added(const std::string& name) {
  auto it = Cache().find(dir_);
  if (it == Cache().end()) return;
  if (!current_ || !StampOf(dir_, &it->second.stamp)) {
    Cache().erase(it);
    return;
  }
  AddName(it->second, name);
}

void DirChange::Removed(const std::string& name) {
  auto it = Cache().find(dir_);
  if (it == Cache().end()) return;
  // With two entries under one folded key the survivor is unknown: list again.
  if (!current_ || it->second.shared || !StampOf(dir_, &it->second.stamp)) {
    Cache().erase(it);
    return;
  }
  auto hit = it->second.names.find(Fold(name));
  if (hit != it->second.names.end() && hit->second == name) it->second.names.erase(hit);
}

void ForgetDirIndex(const std::string& hostDir) { Cache().erase(KeyOf(hostDir)); }

void ForgetAllDirIndexes() { Cache().clear(); }

}  // namespace stub16::host::posix
