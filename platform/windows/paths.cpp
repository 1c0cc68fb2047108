// DOS paths to host paths on Windows. The file system itself matches names without regard to case; a component that
// names an existing entry takes that entry's own spelling, one that exists in
// no case keeps the caller's (or lower case, see SetLowerCaseNewNames).
#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/windows/internal.h"

namespace stub16::host {
namespace windows {

namespace {

constexpr std::int64_t kEpochDifference = 116444736000000000;  // 1601 -> 1970 in 100 ns

std::int64_t UnixSeconds(const FILETIME& t) {
  const std::int64_t ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                                       t.dwLowDateTime) - kEpochDifference;
  return ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
}

// The name an existing entry has on the disk, found without regard to case
// (a short 8.3 name finds its entry too); false when there is none.
bool ActualName(const std::string& hostPath, std::string* name) {
  const std::size_t sep = hostPath.find_last_of("\\/");
  const std::string leaf = hostPath.substr(sep == std::string::npos ? 0 : sep + 1);
  // Wildcards would match other entries.
  if (leaf.empty() || leaf.find_first_of("*?") != std::string::npos) return false;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(ApiPath(hostPath).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  *name = Utf8(data.cFileName, std::wstring_view(data.cFileName).size());
  return true;
}

// The current directory of a drive the system has, as the system spells it.
bool CurrentDirectoryOf(int drive, std::string* out) {
  std::wstring asked;
  if (drive == CurrentDrive()) {
    asked = L".";
  } else {
    asked = {static_cast<wchar_t>(L'A' + drive), L':'};
  }
  const DWORD size = GetFullPathNameW(asked.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(asked.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return false;
  full.resize(length);
  *out = Utf8(full);
  return true;
}

}  // namespace

void Join(std::string& path, const std::string& name) {
  if (!path.empty() && !IsSeparator(path.back())) path += '\\';
  path += name;
}

bool Query(const std::string& hostPath, bool follow, Entry* out) {
  *out = Entry{};
  const std::wstring api = ApiPath(hostPath);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(api.c_str(), GetFileExInfoStandard, &data)) return false;
  out->exists = true;
  out->isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (out->isLink && follow) {
    // What the link leads to; a dangling link leads nowhere.
    HANDLE h = CreateFileW(api.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!known) {
      *out = Entry{};
      return false;
    }
    data.dwFileAttributes = info.dwFileAttributes;
    data.nFileSizeHigh = info.nFileSizeHigh;
    data.nFileSizeLow = info.nFileSizeLow;
    data.ftLastWriteTime = info.ftLastWriteTime;
    out->isLink = false;
  }
  out->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out->isRegular = !out->isDirectory && !out->isLink;
  out->readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 && !out->isDirectory;
  out->size = out->isDirectory ? 0 : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  out->mtime = UnixSeconds(data.ftLastWriteTime);
  return true;
}

}  // namespace windows

std::string common::Resolved::Parent() const {
  if (isRoot) return host;
  if (leaf == 0) return ".";
  // "C:\x": the parent is the root and keeps its backslash.
  if (leaf >= 1 && IsSeparator(host[leaf - 1]) && (leaf == 1 || (leaf == 3 && host[1] == ':'))) {
    return host.substr(0, leaf);
  }
  return host.substr(0, leaf - 1);
}

namespace native {

using namespace windows;

bool Resolve(const char* dosPath, Resolved* out) {
  if (!dosPath) return false;
  const char* p = dosPath;
  const int current = CurrentDrive();
  int drive = current;
  if (!common::SplitDrive(p, current, &drive)) return false;
  std::string root;
  if (!common::DriveRoot(drive, &root)) return false;
  // A mapped drive's current directory is its root; another drive the
  // system has keeps a current directory of its own.
  const bool mapped = common::IsMapped(drive);
  bool absolute = IsSeparator(*p) || mapped;
  std::string base;
  if (absolute) {
    base = root;
  } else if (drive != current) {
    if (!CurrentDirectoryOf(drive, &base)) return false;
    absolute = true;
  }

  common::DosComponents split;
  if (!common::SplitComponents(dosPath, p, absolute, &split)) return false;
  const std::vector<std::string_view>& parts = split.parts;
  for (int i = 0; i < split.ups; ++i) Join(base, "..");
  if (base.size() + split.length > kMaxHostPath) return false;

  out->drive = drive;
  out->endsInSeparator = split.endsInSeparator;
  if (parts.empty()) {
    out->host = base.empty() ? "." : base;
    out->isRoot = absolute && base == root;
    out->given.clear();
    const std::size_t sep = out->host.find_last_of("\\/");
    out->leaf = out->isRoot ? out->host.size() : (sep == std::string::npos ? 0 : sep + 1);
    return true;
  }
  out->isRoot = false;
  out->given = std::string(parts.back());
  // Each component takes the spelling of its entry on the disk, so that
  // two spellings of one path give one host path; once one does not exist,
  // the rest is taken as given.
  std::string host = base;
  bool missing = false;
  for (std::string_view part : parts) {
    std::string name(part);
    if (!missing) {
      std::string probe = host;
      Join(probe, name);
      std::string actual;
      if (ActualName(probe, &actual)) {
        Join(host, actual);
        continue;
      }
      missing = true;
    }
    if (common::LowerCaseNewNames()) {
      for (char& c : name) c = LowerAscii(c);
    }
    Join(host, name);
  }
  out->host = std::move(host);
  const std::size_t sep = out->host.find_last_of("\\/");
  out->leaf = sep == std::string::npos ? 0 : sep + 1;
  return true;
}

bool StatOf(const Resolved& r, Entry* out) { return Query(r.host, true, out); }

bool LinkStatOf(const Resolved& r, Entry* out) { return Query(r.host, false, out); }

bool SystemCurrentDirectory(int drive, std::string* dosDir) {
  std::string dir;
  if (!CurrentDirectoryOf(drive, &dir)) return false;
  *dosDir = FromHostPath(dir.c_str());
  while (dosDir->size() > 3 && dosDir->back() == '\\') dosDir->pop_back();
  return true;
}

}  // namespace native

std::string FromHostPath(const char* hostPath) {
  if (!hostPath) return std::string();
  std::string_view path(hostPath);
  if (path.rfind("\\\\?\\", 0) == 0 && path.size() >= 6 && path[5] == ':') path.remove_prefix(4);
  std::string out;
  if (!path.empty() && windows::IsSeparator(path[0]) && !(path.size() > 1 && windows::IsSeparator(path[1]))) {
    // Rooted without a drive: the root of the current drive.
    out = std::string{static_cast<char>('A' + CurrentDrive()), ':'};
  } else if (path.size() >= 2 && path[1] == ':') {
    out = std::string{windows::FoldAscii(path[0]), ':'};
    path.remove_prefix(2);
  }
  for (char c : path) out += c == '/' ? '\\' : c;
  return out;
}

}  // namespace stub16::host
