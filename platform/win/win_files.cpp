// Files and directories by DOS path, for the launcher's clean-up: searches
// with wildcards, attributes, deletion, directories. A symbolic link is
// reported with FILE_ATTRIBUTE_REPARSE_POINT (and FILE_ATTRIBUTE_DIRECTORY
// when it leads to a directory), as Windows reports its links, and deleting
// or removing one removes the link, never what it leads to.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_kernel.h"

namespace stub16::win {
namespace {

// A snapshot of all matches, taken by FindFirstFile. Deleting files between calls therefore does
// not disturb the walk, though an entry may name a file that is gone by then.
struct Search {
  std::vector<WIN32_FIND_DATA> entries;
  std::size_t next = 0;
};

// Handles are keys of this map, not pointers, and go up by 4: 0x50000, then 0x50004. A closed
// handle is not given out again, so using it late fails instead of reaching another search.
struct SearchTable {
  std::map<std::uintptr_t, Search> searches;
  std::uintptr_t nextHandle = 0x50000;
};

SearchTable& Searches() {
  static SearchTable table;
  return table;
}

// Folds ASCII letters only; other bytes must match exactly.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// '*' any run, '?' any one character, letters without regard to case.
bool Wildcard(const char* pattern, const char* name) {
  // The last '*' seen and the place in the name where its run currently ends. On a mismatch the
  // run grows by one character and matching resumes after the star. For "*.TMP" and "a.b.tmp", the
  // first dot fails at 'b', so the star takes in more until ".tmp" fits. Earlier stars never need
  // another try.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && Fold(*pattern) == Fold(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// Moves the start from 1970 to 1601 by adding the seconds between them. A time before 1970 also
// works: -1 wraps as unsigned, and the sum wraps back to 11644473599.
FILETIME ToFileTime(const struct timespec& t) {
  // 100-nanosecond steps since 1601.
  std::uint64_t v = (static_cast<std::uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
                    static_cast<std::uint64_t>(t.tv_nsec) / 100u;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// Looks at the path both with and without following a link. The out parameters are filled only on
// success, and for a dangling link targetOut receives the link's own data. Read-only reflects the
// owner's write bit, so a plain file with mode 0444 gives archive plus read-only; links return
// before that test.
DWORD AttributesOf(const std::string& host, struct stat* linkOut = nullptr, struct stat* targetOut = nullptr) {
  struct stat link, target;
  if (lstat(host.c_str(), &link) != 0) return INVALID_FILE_ATTRIBUTES;
  bool resolves = stat(host.c_str(), &target) == 0;
  if (linkOut) *linkOut = link;
  if (targetOut) *targetOut = resolves ? target : link;
  DWORD a = 0;
  if (S_ISLNK(link.st_mode)) {
    a |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (resolves && S_ISDIR(target.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
    else a |= FILE_ATTRIBUTE_ARCHIVE;
    return a;
  }
  a |= S_ISDIR(link.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(link.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

bool Describe(const std::string& host, const std::string& name, WIN32_FIND_DATA* out) {
  struct stat link, target;
  DWORD a = AttributesOf(host, &link, &target);
  // cFileName holds MAX_PATH characters including the terminator, so a longer name is refused
  // rather than cut to one that names another file.
  if (a == INVALID_FILE_ATTRIBUTES || name.size() >= MAX_PATH) return false;
  *out = WIN32_FIND_DATA{};
  out->dwFileAttributes = a;
  out->ftCreationTime = ToFileTime(link.st_ctim);
  out->ftLastAccessTime = ToFileTime(link.st_atim);
  out->ftLastWriteTime = ToFileTime(link.st_mtim);
  if (S_ISREG(link.st_mode)) {
    // The size is split into two 32-bit halves: 5 GiB, 0x140000000, gives high 1 and low
    // 0x40000000.
    out->nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(link.st_size) >> 32);
    out->nFileSizeLow = static_cast<DWORD>(link.st_size);
  }
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) out->dwReserved0 = IO_REPARSE_TAG_SYMLINK;
  std::memcpy(out->cFileName, name.c_str(), name.size() + 1);
  return true;
}

// "\", "C:" and "C:\" count as roots; "C:\DOS" does not.
bool IsDriveRoot(const std::string& dosDir) {
  if (dosDir == "\\" || dosDir == "/") return true;
  return dosDir.size() >= 2 && dosDir[1] == ':' && (dosDir.size() == 2 || (dosDir.size() == 3 && (dosDir[2] == '\\' || dosDir[2] == '/')));
}

void SetError(DWORD code) { GetState().lastError = code; }

}  // namespace
}  // namespace stub16::win

using namespace stub16::win;

HANDLE WINAPI FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATA data) {
  if (!pattern || !data) {
    SetError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string full = pattern;
  std::size_t cut = full.find_last_of("\\/");
  // "C:*.EXE" has no slash, so the colon divides it into directory "C:" and mask "*.EXE".
  if (cut == std::string::npos && full.size() >= 2 && full[1] == ':') cut = 1;
  std::string dir = cut == std::string::npos ? "" : full.substr(0, cut + 1);
  std::string mask = cut == std::string::npos ? full : full.substr(cut + 1);
  if (mask == "*.*") mask.erase(1);  // every name, also those without a dot
  std::string hostDir;
  if (!stub16::host::ToHostPath(dir.empty() ? "." : dir.c_str(), hostDir)) {
    SetError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* d = opendir(hostDir.c_str());
  if (!d) {
    SetError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  // readdir promises no order; sorting gives the same sequence on each run.
  std::sort(names.begin(), names.end());
  Search search;
  bool root = IsDriveRoot(dir) || hostDir == "/";
  for (const std::string& name : names) {
    if (root && (name == "." || name == "..")) continue;  // a root has no such entries on Windows
    if (!Wildcard(mask.c_str(), name.c_str())) continue;
    WIN32_FIND_DATA entry;
    // An entry that vanished since the listing, or whose name is too long, is left out without
    // failing the search.
    if (Describe(hostDir + "/" + name, name, &entry)) search.entries.push_back(entry);
  }
  // No handle is created for an empty result, so the caller has nothing to close.
  if (search.entries.empty()) {
    SetError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = search.entries[0];
  // Entry 0 goes out with this call, so FindNextFile starts at 1.
  search.next = 1;
  SearchTable& t = Searches();
  std::uintptr_t handle = t.nextHandle;
  t.nextHandle += 4;
  t.searches[handle] = std::move(search);
  return reinterpret_cast<HANDLE>(handle);
}

BOOL WINAPI FindNextFile(HANDLE handle, LPWIN32_FIND_DATA data) {
  auto& searches = Searches().searches;
  auto it = searches.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == searches.end() || !data) {
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Search& s = it->second;
  // Reaching the end leaves the search open; its entries are freed only by FindClose.
  if (s.next >= s.entries.size()) {
    SetError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = s.entries[s.next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE handle) {
  // erase returns 0 for an unknown key, so closing a handle twice reports an error.
  if (Searches().searches.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFileAttributes(LPCSTR path) {
  std::string host;
  DWORD a = path && stub16::host::ToHostPath(path, host) ? AttributesOf(host) : INVALID_FILE_ATTRIBUTES;
  // Whatever the cause, a null path or a failed lookup included, the caller sees "file not found".
  if (a == INVALID_FILE_ATTRIBUTES) SetError(ERROR_FILE_NOT_FOUND);
  return a;
}

BOOL WINAPI DeleteFile(LPCSTR path) {
  std::string host;
  struct stat link;
  if (!path || !stub16::host::ToHostPath(path, host) || lstat(host.c_str(), &link) != 0) {
    SetError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // link comes from lstat, so a symbolic link to a directory passes this test and is deleted as a
  // link.
  if (S_ISDIR(link.st_mode)) {
    SetError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (stub16::host::RemoveFile(path) != 0) {
    // Separates a file still held by a started program, where a later try may succeed, from a
    // plain refusal.
    SetError(FileInUseByProgram(host.c_str()) ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

// Only the read-only attribute has a meaning here: it is the owner's write
// permission. A symbolic link keeps its target's attributes untouched.
BOOL WINAPI SetFileAttributes(LPCSTR path, DWORD attributes) {
  std::string host;
  struct stat link;
  if (!path || !stub16::host::ToHostPath(path, host) || lstat(host.c_str(), &link) != 0) {
    SetError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // chmod follows links and would change the target, so links are refused.
  if (S_ISLNK(link.st_mode)) {
    SetError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Drops the file type bits and keeps all permissions, so only the owner's write bit changes:
  // 0644 made read-only becomes 0444. Other attributes are ignored and still count as success.
  mode_t mode = link.st_mode & 07777;
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
  if (chmod(host.c_str(), mode) != 0) {
    SetError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  if (path && stub16::host::MakeDirectory(path) == 0) return TRUE;
  stub16::host::Stat st;
  // The path is examined only after the failure, to choose the error. A plain file of that name
  // also counts as existing; other causes are reported as a missing path.
  SetError(path && stub16::host::StatPath(path, &st) == 0 ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND);
  return FALSE;
}

BOOL WINAPI RemoveDirectory(LPCSTR path) {
  std::string host;
  struct stat link;
  if (!path || !stub16::host::ToHostPath(path, host) || lstat(host.c_str(), &link) != 0) {
    SetError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (S_ISLNK(link.st_mode)) {  // a link to a directory: the link goes, the directory stays untouched
    struct stat target;
    // A dangling link, or one that leads to a file, is no directory to the caller and stays in
    // place.
    if (stat(host.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      SetError(ERROR_DIRECTORY);
      return FALSE;
    }
    if (stub16::host::RemoveFile(path) != 0) {
      SetError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    return TRUE;
  }
  if (!S_ISDIR(link.st_mode)) {
    SetError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (stub16::host::RemoveDirectory(path) != 0) {
    // The type was checked above, so a failure here is reported as a directory that still has
    // contents, whatever its real cause.
    SetError(ERROR_DIR_NOT_EMPTY);
    return FALSE;
  }
  return TRUE;
}

// chdir acts on the whole process, so relative host paths used afterwards start from the new
// directory too.
BOOL WINAPI SetCurrentDirectory(LPCSTR path) {
  std::string host;
  if (!path || !stub16::host::ToHostPath(path, host) || chdir(host.c_str()) != 0) {
    SetError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetCurrentDirectory(DWORD size, LPSTR out) {
  std::string dos;
  if (!stub16::host::CurrentDirectory(stub16::host::CurrentDrive(), dos)) {
    SetError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return CopyOut(dos, out, size);
}
