// Operations on paths: existence and access, removal, renaming, times,
// modes, and creation of the directories leading to a file.
#include <cstring>

#include "platform/host.h"
#include "services/private_path.h"
#include "services/services.h"

namespace stub16 {

namespace {

// Renames and replacements stay on one drive, as the DOS call does.
bool SameDrive(const char* a, const char* b) { return DriveOfPath(a) == DriveOfPath(b); }

}  // namespace

std::int16_t PathExists(const char* path) {
  PrivatePath copy(path);
  return copy.get() && host::Access(copy.get(), 0) ? 1 : 0;
}

std::int16_t PathIsReadWrite(const char* path) {
  PrivatePath copy(path);
  return copy.get() && host::Access(copy.get(), 0) && host::Access(copy.get(), 6) ? 1 : 0;
}

void PathMakeParents(const char* path) {
  if (path == nullptr) return;
  // The directory part is worked on in a buffer of kMakeParentsMax + 1
  // bytes; a longer path creates nothing rather than a cut-off directory.
  const std::size_t length = std::strlen(path);
  if (length > static_cast<std::size_t>(kMakeParentsMax)) return;
  char work[kMakeParentsMax + 1];
  std::memcpy(work, path, length + 1);

  std::size_t cut = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (work[i] == ':' || work[i] == '\\') cut = i + 1;
  }
  work[cut] = '\0';
  if (PathIsDirectory(work)) return;

  // Every prefix up to a backslash, shortest first; failures (it exists, a
  // bare "C:" is no directory) are of no interest. The file name itself is
  // never made a directory.
  std::memcpy(work, path, length + 1);
  for (std::size_t i = 0; i < length; ++i) {
    if (work[i] != '\\') continue;
    work[i] = '\0';
    host::MakeDirectory(work);
    work[i] = '\\';
  }
}

std::int16_t PathRemove(const char* path) {
  PrivatePath copy(path);
  // Removal is how failures clean up after themselves, often when memory has
  // run out: without a copy the caller's path serves.
  const char* target = copy.outOfMemory(path) ? path : copy.get();
  return target && host::RemoveFile(target) == 0 ? 0 : kSvcFailed;
}

std::int16_t PathRemoveDirectory(const char* path) {
  PrivatePath copy(path);
  return copy.get() && host::RemoveDirectory(copy.get()) == 0 ? 0 : kSvcFailed;
}

std::int16_t PathRename(const char* oldPath, const char* newPath) {
  PrivatePath from(oldPath), to(newPath);
  if (!from.get() || !to.get() || !SameDrive(from.get(), to.get())) return kSvcFailed;
  return host::Rename(from.get(), to.get()) == 0 ? 0 : kSvcFailed;
}

std::int16_t PathReplace(const char* newFile, const char* finalPath) {
  PrivatePath from(newFile), to(finalPath);
  if (!from.get() || !to.get() || !SameDrive(from.get(), to.get())) return kSvcFailed;
  return host::Replace(from.get(), to.get()) == 0 ? 0 : kSvcFailed;
}

std::int16_t PathReplaceDurably(const char* newFile, const char* finalPath) {
  PrivatePath from(newFile), to(finalPath);
  if (!from.get() || !to.get() || !SameDrive(from.get(), to.get())) return kSvcFailed;
  return host::ReplaceDurably(from.get(), to.get()) == 0 ? 0 : kSvcFailed;
}

std::int16_t PathSetTime(const char* path, std::uint32_t time) {
  // The time is set through a file opened for writing, so a read-only file
  // keeps its time: the host refuses it (asking first would walk the path
  // once more for every member extracted).
  PrivatePath copy(path);
  return copy.get() && host::SetFileTime(copy.get(), time) == 0 ? 0 : kSvcFailed;
}

std::int16_t PathSetMode(const char* path, std::uint16_t mode) {
  PrivatePath copy(path);
  return copy.get() && host::SetMode(copy.get(), mode) == 0 ? 0 : kSvcFailed;
}

}  // namespace stub16
