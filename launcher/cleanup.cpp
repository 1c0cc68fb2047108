// The clean-up phase: the expanded tree goes, then the run ends.
#include "launcher/app.h"
#include "launcher/launch.h"
#include "launcher/launcher_host.h"
#include "launcher/temp_directory.h"

namespace stub16 {

namespace {

// Names DOS would not list, so they are never deleted either.
constexpr DWORD kUnlisted = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsDirectory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

std::int32_t RemoveEntries(const char* path, bool force);

struct Listing {
  const char* path;
  bool force;
};

void RemoveListed(void* context, const char* name, DWORD attributes) {
  const Listing& listing = *static_cast<const Listing*>(context);
  const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
  if ((name[0] == '.' && (!listing.force || dots)) || (attributes & kUnlisted) != 0) return;
  // Paths are built on the heap at their exact size: no depth or name length
  // overflows a buffer.
  OwnedString child;
  child.Assign(listing.path);
  child.Append("\\");
  child.Append(name);
  // A link is removed as the entry it is; what it points to stays untouched,
  // so clean-up never reaches outside the expanded tree.
  if (IsLink(attributes)) {
    RemoveTreeEntry(child.Text(), attributes, false);
  } else if (RemoveEntries(child.Text(), listing.force) == -2) {
    // stays when something in it could not go
    RemoveTreeEntry(child.Text(), FILE_ATTRIBUTE_DIRECTORY, false);
  }
}

// With `force` (a tree that must go entirely) read-only files are made
// writable first and names beginning with "." go too.
std::int32_t RemoveEntries(const char* path, bool force) {
  const DWORD attributes = TreeEntryAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kUnlisted) != 0) return -1;
  if (IsLink(attributes)) {
    RemoveTreeEntry(path, attributes, false);
    return 0;
  }
  if (!IsDirectory(attributes)) {
    RemoveTreeEntry(path, attributes, force);  // a read-only file stays unless forced
    return 0;
  }
  Listing listing{path, force};
  ListTreeEntries(path, &RemoveListed, &listing);
  return -2;
}

}  // namespace

std::int32_t RemoveTree(const char* path) { return RemoveEntries(path, false); }

std::int16_t ClearDirectory(const char* path) {
  if (RemoveEntries(path, true) == -2) RemoveTreeEntry(path, FILE_ATTRIBUTE_DIRECTORY, false);
  return TreeEntryAttributes(path) == INVALID_FILE_ATTRIBUTES ? std::int16_t{0} : std::int16_t{-1};
}

std::int16_t OnCleanUp(SetupApp& app) {
  OwnedString temp;
  TemporaryDirectory(temp);
  // Out of the tree that is about to go.
  if (!temp.Empty()) SetCurrentDirectory(temp.Get());
  RemoveTree(app.package.extractionDirectory.Text());
  if (!temp.Empty()) {
    temp.Append("VIVIVIZ");
    RemoveTreeEntry(temp.Text(), FILE_ATTRIBUTE_DIRECTORY, false);
  }
  PostMessage(app.mainWindow, WM_CLOSE, 0, 0);
  return 0;
}

}  // namespace stub16
