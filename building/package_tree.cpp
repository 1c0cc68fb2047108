// The tree walks of package building: counting a tree's bytes and appending
// its files to the package, both in the order the directory lists them and
// both passing over names that begin with ".".
#include <cstring>
#include <string>
#include <vector>

#include "building/add_internal.h"
#include "building/package.h"
#include "platform/host.h"
#include "services/services.h"

namespace stub16 {

namespace {

constexpr std::size_t kTreePathMax = 257;

// "directory\name", with the name in upper case as a DOS listing gives it.
// False when it would not fit the walk's path buffer.
bool ChildPath(const char* directory, const std::string& name, char (&out)[kTreePathMax + 1]) {
  const std::size_t length = std::strlen(directory);
  if (length + 1 + name.size() > kTreePathMax) return false;
  std::memcpy(out, directory, length);
  out[length] = '\\';
  char* at = out + length + 1;
  for (char c : name) *at++ = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  *at = '\0';
  return true;
}

bool Listed(const char* directory, std::vector<host::DirEntry>& entries) {
  return directory != nullptr && *directory != '\0' && host::ListDirectory(directory, entries);
}

}  // namespace

std::uint32_t TreeFileBytes(const char* directory) {
  std::vector<host::DirEntry> entries;
  if (!Listed(directory, entries)) return 0;
  std::uint64_t sum = 0;
  for (const host::DirEntry& entry : entries) {
    char child[kTreePathMax + 1];
    if (entry.name[0] == '.' || !ChildPath(directory, entry.name, child)) continue;
    FileStatus status;
    if (PathStat(child, &status) == 0) sum += status.size;
    if (entry.isDirectory) sum += TreeFileBytes(child);
  }
  // A tree beyond 32 bits reads as the largest count, never as a small one.
  return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
}

std::int16_t AppendTreeToPackage(const char* directory, std::int16_t rootLength) {
  if (rootLength < 0) return kErrFailed;
  std::vector<host::DirEntry> entries;
  // A tree that cannot be listed would leave the package without its files.
  if (!Listed(directory, entries)) return kErrFailed;
  const char* package = FileNameOf(PackageRecord()->outputHandle);
  for (const host::DirEntry& entry : entries) {
    if (entry.name[0] == '.') continue;
    char child[kTreePathMax + 1];
    // A file left out would be missing from the package without a word.
    if (!ChildPath(directory, entry.name, child)) return kErrFailed;
    if (entry.isDirectory) {
      if (AppendTreeToPackage(child, rootLength) < 0) return kErrFailed;
      continue;
    }
    if (package != nullptr && SameFile(child, package)) continue;  // the package itself
    if (std::strlen(child) <= static_cast<std::size_t>(rootLength) + 1) return kErrFailed;
    if (AppendFileToPackage(child, child + rootLength + 1) < 0) return kErrFailed;
  }
  return 0;
}

}  // namespace stub16
