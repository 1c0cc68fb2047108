// The file side of arq on Windows: UTF-8 at the interface, the W API inside.
// Paths reach the system with backslashes, and with the \\?\ prefix where
// they pass MAX_PATH. Links here are reparse points: symbolic links and
// junctions are Kind::Link and are never followed where a link is refused.

#include "tools/arq/host_files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

namespace stub16::arq::files {

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  }
  return text;
}

// A directory whose name holds a wildcard ("q?d", which a POSIX program can
// make) cannot be named in a path the system takes, not even to list it; it
// is reached through the short name the system gives such an entry. The
// last component stays as given: it may be a pattern, or a name to make.
std::wstring ShortWildComponents(const std::wstring& path) {
  const std::size_t last = path.find_last_of(L'\\');
  if (last == std::wstring::npos || path.find_first_of(L"?*") >= last || path.rfind(L"\\\\?\\", 0) == 0) {
    return path;
  }
  std::wstring out;
  std::size_t start = 0;
  while (start <= last) {
    const std::size_t end = path.find(L'\\', start);
    std::wstring part = path.substr(start, end - start);
    if (part.find_first_of(L"?*") != std::wstring::npos) {
      // The pattern finds the entry among the others it matches.
      WIN32_FIND_DATAW data;
      const HANDLE find =
          FindFirstFileExW((out + part).c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
      if (find != INVALID_HANDLE_VALUE) {
        do {
          if (part == data.cFileName && data.cAlternateFileName[0] != L'\0') {
            part = data.cAlternateFileName;
            break;
          }
        } while (FindNextFileW(find, &data) != 0);
        FindClose(find);
      }
    }
    out += part;
    out += L'\\';
    start = end + 1;
  }
  return out + path.substr(last + 1);
}

// What the system calls the path: backslashes, and the long form where
// the ordinary one would be cut at MAX_PATH. The long form takes only
// absolute paths without "." or "..", so a relative one is made whole first.
std::wstring Api(const std::string& path) {
  std::wstring wide = ShortWildComponents(Wide(Native(path)));
  if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size > 0) {
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length > 0 && length < size) {
      full.resize(length);
      wide = std::move(full);
    }
  }
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  if (wide.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + wide.substr(2);
  return wide;
}

// The system's reason as the errno value the callers report.
void SetErrno(DWORD error = GetLastError()) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      errno = ENOENT;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      errno = EACCES;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    case ERROR_DIR_NOT_EMPTY:
      errno = ENOTEMPTY;
      break;
    case ERROR_NOT_SAME_DEVICE:
      errno = EXDEV;
      break;
    case ERROR_WRITE_PROTECT:
      errno = EROFS;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      errno = EPERM;
      break;
    default:
      errno = EIO;
  }
}

// Symbolic links, junctions and the other reparse points that stand for
// another name; data-bearing ones (deduplicated or cloud files) are files.
bool IsLinkTag(DWORD tag) { return IsReparseTagNameSurrogate(tag) != 0; }

HANDLE OpenForInfo(const std::string& path, bool followLinks) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return CreateFileW(Api(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, flags, nullptr);
}

// The name an open file has on its volume, on the drive of `path` (by
// which it was opened): Wine answers GetFinalPathNameByHandle only up to
// MAX_PATH characters. Empty when the path is on no drive.
std::wstring NameOnDrive(HANDLE handle, const std::string& path) {
  const std::wstring asked = Wide(Native(path));
  const DWORD size = GetFullPathNameW(asked.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(asked.c_str(), size, full.data(), nullptr);
  if (length < 3 || length >= size || full[1] != L':' || full[2] != L'\\') return std::wstring();
  std::vector<DWORD> info((sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t)) / sizeof(DWORD) + 1);
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info.data(), static_cast<DWORD>(info.size() * sizeof(DWORD)))) {
    return std::wstring();
  }
  const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(info.data());
  const std::wstring onVolume(name->FileName, name->FileNameLength / sizeof(wchar_t));
  if (onVolume.empty() || onVolume[0] != L'\\') return std::wstring();
  return full.substr(0, 2) + onVolume;
}

// The path the system knows the open file by, in the generic form without
// the long-path prefix (people read and type the short one). `path` is the
// one it was opened by.
bool FinalPathOf(HANDLE handle, const std::string& path, std::string* out) {
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (length == 0 && GetLastError() == ERROR_MORE_DATA) {
    buffer = NameOnDrive(handle, path);
    length = static_cast<DWORD>(buffer.size());
    if (length == 0) SetLastError(ERROR_MORE_DATA);
    buffer.push_back(L'\0');
  }
  if (length == 0 || length >= buffer.size()) {
    SetErrno();
    return false;
  }
  buffer.resize(length);
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    buffer = L"\\\\" + buffer.substr(8);
  } else if (buffer.rfind(L"\\\\?\\", 0) == 0) {
    buffer = buffer.substr(4);
  }
  *out = Generic(Utf8(buffer));
  // A drive's root keeps its separator; no other directory ends in one.
  while (out->size() > RootOf(*out).size() && out->back() == '/') out->pop_back();
  return true;
}

// Wine opens a POSIX symbolic link's target even when asked for the link
// and shows no reparse point for it; the handle then names another file
// than the one asked for. `parentFinal` is the final path of the entry's
// directory. Names in the short 8.3 form are taken in their long form first.
bool NamesAnotherFile(HANDLE handle, const std::string& path, const std::string& parentFinal) {
  std::string final;
  if (!FinalPathOf(handle, path, &final)) return false;
  std::string name = BaseOf(Generic(path));
  if (name.find('~') != std::string::npos) {
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetLongPathNameW(Api(path).c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length > 0 && length < buffer.size()) {
      buffer.resize(length);
      name = BaseOf(Generic(Utf8(buffer)));
    }
  }
  return !SamePath(final, Join(parentFinal, name));
}

bool DirectoryFinalPath(const std::string& path, std::string* out);

std::uint32_t PermissionsOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0755;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
}

// `parentFinal`: the final path of the entry's directory where the caller
// knows it already (listing a directory); else it is asked for.
bool Query(const std::string& path, bool followLinks, FileInfo* out, const std::string* parentFinal = nullptr) {
  *out = FileInfo{};
  const HANDLE handle = OpenForInfo(path, followLinks);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A file some program holds without sharing still has its attributes.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (error != ERROR_SHARING_VIOLATION || !GetFileAttributesExW(Api(path).c_str(), GetFileExInfoStandard, &data)) {
      SetErrno(error);
      return false;
    }
    const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (reparse && !followLinks) {
      out->kind = Kind::Link;
    } else {
      out->kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Directory : Kind::File;
    }
    out->size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    out->permissions = PermissionsOf(data.dwFileAttributes);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool got = GetFileInformationByHandle(handle, &info) != 0;
  const DWORD error = GetLastError();
  const DWORD type = GetFileType(handle);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool reparse = got && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Without its tag a reparse point counts as a link: never followed.
  bool link =
      reparse && !followLinks &&
      (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) || IsLinkTag(tag.ReparseTag));
  if (got && !reparse && !followLinks) {
    std::string parent;
    if (parentFinal != nullptr) {
      parent = *parentFinal;
    } else if (!DirectoryFinalPath(DirectoryOf(Generic(path)), &parent)) {
      parent.clear();
    }
    link = !parent.empty() && NamesAnotherFile(handle, path, parent);
  }
  CloseHandle(handle);
  if (!got) {
    SetErrno(error);
    return false;
  }
  if (link) {
    out->kind = Kind::Link;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    out->kind = Kind::Directory;
  } else {
    out->kind = type == FILE_TYPE_DISK ? Kind::File : Kind::Other;
  }
  out->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out->id.volume = info.dwVolumeSerialNumber;
  out->id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out->permissions = PermissionsOf(info.dwFileAttributes);
  return true;
}

bool IsReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Api(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
  // Without developer mode only an elevated process may make one; older
  // systems refuse the flag that asks for it unprivileged.
  const std::wstring to = Api(target), at = Api(link);
  bool made = CreateSymbolicLinkW(at.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  if (!made && GetLastError() == ERROR_INVALID_PARAMETER) made = CreateSymbolicLinkW(at.c_str(), to.c_str(), 0) != 0;
  if (!made) {
    SetErrno();
    return false;
  }
  // Only a link that leads to the very file counts: Wine reports success
  // without making one.
  FileInfo linked, real;
  if (Query(link, true, &linked) && Query(target, true, &real) && linked.id == real.id) return true;
  DeleteFileW(at.c_str());
  errno = EPERM;
  return false;
}

std::string RandomTail() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::random_device device;
  std::string tail;
  for (int i = 0; i < 6; ++i) tail += kLetters[device() % (sizeof kLetters - 1)];
  return tail;
}

}  // namespace

// The long-path prefix is the system's affair: paths compare and print
// without it.
std::string Generic(const std::string& path) {
  std::string out = path;
  if (out.rfind("\\\\?\\UNC\\", 0) == 0) {
    out = "\\\\" + out.substr(8);
  } else if (out.rfind("\\\\?\\", 0) == 0) {
    out = out.substr(4);
  }
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string Native(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string RootOf(const std::string& given) {
  const std::string path = Generic(given);
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])) != 0) {
    return path.substr(0, path.size() >= 3 && path[2] == '/' ? 3 : 2);
  }
  if (path.rfind("//", 0) == 0) {
    // "//server/share/"
    const std::size_t server = path.find('/', 2);
    if (server == std::string::npos) return path;
    const std::size_t share = path.find('/', server + 1);
    return share == std::string::npos ? path : path.substr(0, share + 1);
  }
  return !path.empty() && path[0] == '/' ? "/" : "";
}

bool SamePath(const std::string& a, const std::string& b) {
  const std::wstring left = Wide(Generic(a)), right = Wide(Generic(b));
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(), static_cast<int>(right.size()),
                              TRUE) == CSTR_EQUAL;
}

std::string DosDirectory(const std::string& hostDir) {
  std::string dos = Native(hostDir);
  while (!dos.empty() && dos.back() == '\\') dos.pop_back();
  return dos;
}

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(Wide(path)); }
std::string FromFsPath(const std::filesystem::path& path) { return Generic(Utf8(path.wstring())); }

bool Status(const std::string& path, FileInfo* out) { return Query(path, true, out); }
bool LinkStatus(const std::string& path, FileInfo* out) { return Query(path, false, out); }

bool RealPath(const std::string& path, std::string* out) {
  const HANDLE handle = OpenForInfo(path, true);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrno();
    return false;
  }
  const bool found = FinalPathOf(handle, path, out);
  const int error = errno;
  CloseHandle(handle);
  errno = error;
  return found;
}

namespace {

bool DirectoryFinalPath(const std::string& path, std::string* out) { return RealPath(path, out); }

}  // namespace

std::string CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring buffer(size, L'\0');
  const DWORD length = size > 0 ? GetCurrentDirectoryW(size, buffer.data()) : 0;
  if (length == 0 || length >= size) return "/";
  buffer.resize(length);
  std::string cwd = Generic(Utf8(buffer));
  while (cwd.size() > RootOf(cwd).size() && cwd.back() == '/') cwd.pop_back();
  return cwd;
}

bool SelfPath(std::string* out) {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) {
    SetErrno();
    return false;
  }
  buffer.resize(length);
  *out = Generic(Utf8(buffer));
  return true;
}

// Reading never waits for a writer here: nonBlocking changes nothing.
bool Openable(const std::string& path, bool) {
  const HANDLE handle = CreateFileW(Api(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrno();
    return false;
  }
  CloseHandle(handle);
  return true;
}

bool MayRead(const std::string& path) { return Openable(path); }

// The temporary directories arq makes lie in the user's own profile, which
// only that user may enter.
bool MakeDirectory(const std::string& path) {
  if (CreateDirectoryW(Api(path).c_str(), nullptr) != 0) return true;
  SetErrno();
  return false;
}

bool HardLink(const std::string& from, const std::string& to) {
  if (CreateHardLinkW(Api(to).c_str(), Api(from).c_str(), nullptr) != 0) return true;
  SetErrno();
  return false;
}

// A second name shares the file's attributes, so removing it from a
// read-only file would mean making the user's file writable: such a file
// gets a symbolic link or a copy.
bool ReadingLink(const std::string& target, const std::string& link) {
  if (!IsReadOnly(target) && HardLink(target, link)) return true;
  if (MakeSymbolicLink(target, link)) return true;
  return CopyContents(target, link);
}

bool SharedLink(const std::string& target, const std::string& link) {
  return HardLink(target, link) || MakeSymbolicLink(target, link);
}

// Written under a name of its own and moved to its name in one step, so the
// note is whole or missing.
bool WriteNote(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  const HANDLE handle = CreateFileW(Api(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrno();
    return false;
  }
  DWORD written = 0;
  const bool ok = WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
                  written == text.size() && FlushFileBuffers(handle) != 0;
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!ok || MoveFileExW(Api(temporary).c_str(), Api(path).c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
    SetErrno(ok ? GetLastError() : (error != 0 ? error : ERROR_DISK_FULL));
    DeleteFileW(Api(temporary).c_str());
    return false;
  }
  return true;
}

bool ReadNote(const std::string& path, std::string* text) {
  const HANDLE handle = CreateFileW(Api(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrno();
    return false;
  }
  char buffer[4096];
  DWORD got = 0;
  const bool ok = ReadFile(handle, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0 && got < sizeof buffer;
  CloseHandle(handle);
  if (!ok) {
    errno = EIO;
    return false;
  }
  text->assign(buffer, got);
  return true;
}

// A rename here fails where the name exists unless it is asked to replace;
// written through, so the new name is on the disk when the call returns.
bool RenameOver(const std::string& from, const std::string& to) {
  if (MoveFileExW(Api(from).c_str(), Api(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  SetErrno();
  return false;
}

bool RemoveFile(const std::string& path) {
  if (DeleteFileW(Api(path).c_str()) != 0) return true;
  SetErrno();
  return false;
}

bool CopyContents(const std::string& from, const std::string& to) {
  if (CopyFileW(Api(from).c_str(), Api(to).c_str(), TRUE) != 0) return true;
  SetErrno();
  return false;
}

// The read-only attribute is the owner's write permission.
bool SetPermissions(const std::string& path, std::uint32_t permissions) {
  const std::wstring name = Api(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    SetErrno();
    return false;
  }
  const DWORD wanted = (permissions & 0200) != 0 ? attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)
                                                 : attributes | FILE_ATTRIBUTE_READONLY;
  if (wanted == attributes) return true;
  if (SetFileAttributesW(name.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL) != 0) return true;
  SetErrno();
  return false;
}

// No creation mask: a program is anybody's to run.
std::uint32_t ProgramPermissions() { return 0777; }

bool SyncData(const std::string& path) {
  const HANDLE handle = CreateFileW(Api(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrno();
    return false;
  }
  const bool synced = FlushFileBuffers(handle) != 0;
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!synced) SetErrno(error);
  return synced;
}

bool ListDirectory(const std::string& dir, std::vector<DirEntry>* out) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW(Api(Join(dir, "*")).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    SetErrno();
    return false;
  }
  out->clear();
  std::string parentFinal;
  const bool parentKnown = RealPath(dir, &parentFinal);
  do {
    const std::string name = Utf8(data.cFileName);
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    FileInfo info;
    const std::string path = Join(dir, name);
    if (reparse && IsLinkTag(data.dwReserved0)) {
      entry.kind = Kind::Link;
    } else if (!parentKnown || !Query(path, false, &info, &parentFinal)) {
      entry.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Directory : Kind::File;
    } else {
      entry.kind = info.kind;
    }
    entry.target = entry.kind;
    if (entry.kind == Kind::Link) entry.target = Status(path, &info) ? info.kind : Kind::Missing;
    out->push_back(std::move(entry));
  } while (FindNextFileW(find, &data) != 0);
  const DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) SetErrno(error);
  return true;
}

int OpenForReading(const std::string& path) {
  const std::wstring api = Api(path);
  const int fd = _wopen(api.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd >= 0 || errno != EACCES) return fd;
  // The system refuses a directory as access denied; the callers report
  // what it is, as on POSIX.
  const DWORD attributes = GetFileAttributesW(api.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) errno = EISDIR;
  return -1;
}

int CreateUnique(const std::string& prefix, std::string* made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = prefix + RandomTail();
    const int fd = _wopen(Api(name).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      *made = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

std::int64_t ReadSome(int fd, void* buffer, std::size_t count) {
  return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}

std::int64_t WriteSome(int fd, const void* buffer, std::size_t count) {
  return _write(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}

bool SeekTo(int fd, std::uint64_t offset) { return _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) >= 0; }

bool CloseFile(int fd) { return _close(fd) == 0; }

}  // namespace stub16::arq::files
