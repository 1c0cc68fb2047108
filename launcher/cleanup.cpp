// The clean-up phase: the expanded tree goes, then the run ends.
#include "launcher/app.h"
#include "launcher/launch.h"
#include "launcher/temp_directory.h"

namespace stub16 {

namespace {

// Names DOS would not list, so they are never deleted either.
constexpr DWORD kUnlisted = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsDirectory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A link is removed as the entry it is; what it points to stays untouched,
// so clean-up never reaches outside the expanded tree.
void RemoveLink(const char* path, DWORD attributes) {
  if (IsDirectory(attributes)) {
    RemoveDirectory(path);
  } else {
    DeleteFile(path);
  }
}

}  // namespace

namespace {

// With `force` (a tree that must go entirely) read-only files are made
// writable first and names beginning with "." go too.
std::int32_t RemoveEntries(const char* path, bool force) {
  const DWORD attributes = GetFileAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kUnlisted) != 0) return -1;
  if (IsLink(attributes)) {
    RemoveLink(path, attributes);
    return 0;
  }
  if (!IsDirectory(attributes)) {
    if (force && (attributes & FILE_ATTRIBUTE_READONLY) != 0) SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFile(path);  // a read-only file stays
    return 0;
  }

  // Paths are built on the heap at their exact size: no depth or name length
  // overflows a buffer.
  OwnedString pattern;
  pattern.Assign(path);
  pattern.Append("\\*.*");
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile(pattern.Text(), &found);
  if (search == INVALID_HANDLE_VALUE) return -2;
  do {
    const char* name = found.cFileName;
    const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
    if ((name[0] == '.' && (!force || dots)) || (found.dwFileAttributes & kUnlisted) != 0) continue;
    OwnedString child;
    child.Assign(path);
    child.Append("\\");
    child.Append(name);
    if (IsLink(found.dwFileAttributes)) {
      RemoveLink(child.Text(), found.dwFileAttributes);
    } else if (RemoveEntries(child.Text(), force) == -2) {
      RemoveDirectory(child.Text());  // stays when something in it could not go
    }
  } while (FindNextFile(search, &found));
  FindClose(search);
  return -2;
}

}  // namespace

std::int32_t RemoveTree(const char* path) { return RemoveEntries(path, false); }

std::int16_t ClearDirectory(const char* path) {
  if (RemoveEntries(path, true) == -2) RemoveDirectory(path);
  return GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES ? std::int16_t{0} : std::int16_t{-1};
}

std::int16_t OnCleanUp(SetupApp& app) {
  OwnedString temp;
  TemporaryDirectory(temp);
  // Out of the tree that is about to go.
  if (!temp.Empty()) SetCurrentDirectory(temp.Get());
  RemoveTree(app.package.extractionDirectory.Text());
  if (!temp.Empty()) {
    temp.Append("VIVIVIZ");
    RemoveDirectory(temp.Get());
  }
  PostMessage(app.mainWindow, WM_CLOSE, 0, 0);
  return 0;
}

}  // namespace stub16
