// CloseArchive: ends the session. When the session changed the archive, the
// work file takes the archive's place - but only once it is known to be whole,
// and always so that a failure leaves the old archive as it was.
#include <cstring>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/session_strings.h"
#include "services/services.h"

namespace stub16 {

namespace {

bool ValidHandle(std::int16_t h) { return h >= 0 && h < kFileSlots; }

bool WorkDirectoryHolds(const char* workName, const char* archiveName) {
  const char* sep = std::strrchr(workName, '\\');
  const char* colon = std::strrchr(workName, ':');
  if (colon != nullptr && (sep == nullptr || colon > sep)) sep = colon;
  if (sep == nullptr) return true;  // both relative to the current directory
  std::size_t n = static_cast<std::size_t>(sep - workName) + 1;
  if (std::strlen(archiveName) < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char a = workName[i], b = archiveName[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Copies the work file next to the archive under a temporary name and then
// puts that copy in place: the archive is never deleted before its
// replacement is complete.
std::int16_t CopyWorkFileOver(const EngineState& e) {
  char* directory = DupString(e.archiveName, 0);
  if (directory == nullptr) return kErrNoMemory;
  PathStripFile(directory);
  char* temp = PathTempName(directory, "CX");
  MemFree(directory);
  if (temp == nullptr) return kErrNoMemory;
  std::int16_t result = CopyFile(e.workName, temp);
  if (result == 0 && PathReplaceDurably(temp, e.archiveName) != 0) result = kErrFailed;
  if (result != 0) {
    PathSetMode(temp, 0x81B6);
    PathRemove(temp);
    if (result == kErrCancelled) RaiseFreshEvent(kEvCancelled, 0, nullptr);
    if (result == kErrNoSpace) RaiseFreshEvent(kErrNoSpace, DriveOfPath(e.archiveName), nullptr);
  }
  MemFree(temp);
  return result;
}

std::int16_t PutWorkFileInPlace(const EngineState& e) {
  if (e.workDirectory != nullptr && !WorkDirectoryHolds(e.workName, e.archiveName)) {
    // A work directory on the archive's drive may still be on its file
    // system (a private directory beside the archive, say): one rename is
    // then enough, and only where it cannot be done is the work file copied.
    if (DriveOfPath(e.workName) == DriveOfPath(e.archiveName) && PathReplaceDurably(e.workName, e.archiveName) == 0) {
      return 0;
    }
    return CopyWorkFileOver(e);
  }
  return PathReplaceDurably(e.workName, e.archiveName) == 0 ? 0 : kErrFailed;
}

}  // namespace

std::int16_t CloseArchive() {
  EngineState& e = Engine();
  std::int16_t result = 0;
  if (ValidHandle(e.archiveHandle)) FileClose(e.archiveHandle);
  // A work file whose last writes failed (a full disk shows only at the flush)
  // must never replace the archive.
  bool workWhole = true;
  if (ValidHandle(e.workHandle)) workWhole = FileClose(e.workHandle) == 0;
  e.archiveHandle = e.workHandle = -1;

  if (e.modified && e.workName != nullptr && e.archiveName != nullptr) {
    if (!workWhole) {
      result = kErrWrite;
      RaiseFreshEvent(kErrIncomplete, DriveOfPath(e.workName), e.workName);
    } else {
      result = PutWorkFileInPlace(e);
    }
  }

  if (!e.readOnly && e.archiveName != nullptr) {
    FileStatus status;
    if (PathStat(e.archiveName, &status) == 0 && (status.mode & 0x4000) == 0 && status.size == 0) {
      PathRemove(e.archiveName);
    }
  }
  if (e.workName != nullptr && PathExists(e.workName)) PathRemove(e.workName);
  MemFree(e.workName);
  MemFree(e.archiveName);
  MemFree(e.workDirectory);
  e.workName = e.archiveName = e.workDirectory = nullptr;

  ReleaseSelectionList();
  e.sessionOpen = false;
  e.modified = false;
  e.readOnly = false;
  e.testOnly = false;
  e.recursive = false;
  e.openFlag2 = false;
  e.archiveStart = 0;
  RaiseFreshEvent(kEvClosed, 0, nullptr);
  return result;
}

}  // namespace stub16
