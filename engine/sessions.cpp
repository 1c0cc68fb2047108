// Archive sessions: preparing the engine, opening an archive with its work
// file, collecting the selection list, and closing (putting the work file in
// place of the archive when the session changed it).
#include <cstring>

#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/session_strings.h"
#include "services/services.h"

namespace stub16 {

namespace {

constexpr const char* kDefaultExtension = ".ARQ";
constexpr const char* kTempPrefix = "CX";
constexpr std::size_t kDirectoryBuffer = 254;  // 253 characters and a NUL

// Archive name = the path without trailing blanks, with the default
// extension when it has none. Null when no memory.
char* MakeArchiveName(const char* path) {
  // DupString counts the NUL itself, so 5 covers the four characters of ".ARQ" with one to spare:
  // "DATA" becomes "DATA.ARQ".
  char* name = DupString(path, 5);
  if (name == nullptr) return nullptr;
  TrimTrailingBlanks(name);
  if (!HasExtension(name)) std::strcat(name, kDefaultExtension);
  return name;
}

// Where the archive starts in its file: 0 for ".arq" files, else the first
// member signature. Negative: the search failed (-4: no such file).
std::int32_t LocateStart(const char* archiveName) {
  // The name alone decides here. A ".arq" file gives 0 without being opened, even when it does not
  // exist, so callers must find that out themselves.
  if (EndsWithNoCase(archiveName, kDefaultExtension)) return 0;
  return FindArchiveStart(archiveName, -1);
}

void DropWorkDirectory(EngineState& e) {
  MemFree(e.workDirectory);
  e.workDirectory = nullptr;
}

void ClearSessionSwitches(EngineState& e) {
  e.sessionOpen = false;
  e.modified = false;
  e.readOnly = false;
  e.testOnly = false;
  e.recursive = false;
  e.openFlag2 = false;
  e.textConversion = false;
}

// Builds the whole entry before linking it, so a failed allocation leaves the list as it was. The
// entry owns copies of both strings until ReleaseSelectionList frees them; the caller keeps its
// own.
std::int16_t AppendEntry(const char* pattern, const char* destination, std::int16_t kind) {
  auto* entry = static_cast<SelectionEntry*>(MemAlloc(sizeof(SelectionEntry)));
  if (entry == nullptr) return kErrNoMemory;
  entry->pattern = DupString(pattern, 0);
  entry->destination = nullptr;
  entry->kind = kind;
  entry->next = nullptr;
  if (entry->pattern == nullptr) {
    MemFree(entry);
    return kErrNoMemory;
  }
  UpperAscii(entry->pattern);
  if (destination != nullptr) {
    // The one extra character is room for the backslash that may be added below.
    entry->destination = DupString(destination, 1);
    if (entry->destination == nullptr) {
      MemFree(entry->pattern);
      MemFree(entry);
      return kErrNoMemory;
    }
    UpperAscii(entry->destination);
    std::size_t n = std::strlen(entry->destination);
    // Gives the destination an ending to which a file name can be joined directly: "C:\OUT"
    // becomes "C:\OUT\", while "C:" and "C:\" stay. An empty destination stays empty, and the n >
    // 0 test keeps the index from running below zero.
    if (n > 0 && entry->destination[n - 1] != ':' && entry->destination[n - 1] != '\\') {
      entry->destination[n] = '\\';
      entry->destination[n + 1] = '\0';
    }
  }
  EngineState& e = Engine();
  // Pointing at the link instead of the entry lets an empty list and a filled one be extended by
  // the same code. Starting from selectionLast spares a walk over the whole list per append.
  SelectionEntry** tail = e.selectionLast != nullptr ? &e.selectionLast->next : &e.selection;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  e.selectionLast = entry;
  SelectionListChanged();
  return 0;
}

}  // namespace

std::int16_t EngineInit() {
  EngineState& e = Engine();
  // The engine keeps its own copy of the password; a second EngineInit must
  // not leak it.
  MemFree(e.password);
  e.password = nullptr;
  e.encryptionActive = false;
  e.volumeNumber = 0;
  e.volumeBudget = 0;
  return CrcTableBuild() < 0 ? kErrNoMemory : 0;
}

std::int16_t EngineTerm() {
  EngineState& e = Engine();
  CrcTableRelease();
  CodecReleaseTables();
  MemFree(e.password);
  e.password = nullptr;
  return 0;
}

// Works without a session and leaves the session's handles and names alone. For names other than
// ".arq" the search for the start raises progress events.
std::int16_t CheckArchive(const char* path) {
  if (path == nullptr) return kErrBadArgument;
  char* name = MakeArchiveName(path);
  if (name == nullptr) return kErrNoMemory;
  std::int32_t start = LocateStart(name);
  // A failed search is no verdict yet: the path test and the header read at offset 0 decide which
  // error the caller gets.
  if (start < 0) start = 0;
  std::int16_t result = 0;
  if (!PathExists(name)) {
    result = kErrNoArchive;
  } else {
    std::int16_t handle = FileOpen(name, kOpenRead);
    if (handle < 0) {
      result = kErrBadHandle;
    } else {
      MemberRecord record = FreshRecord();
      record.inputHandle = handle;
      std::int16_t read = -1;
      if (FileSeek(handle, start, 0) >= 0) read = ReadMemberHeader(&record);
      // Reaching the end of the archive instead of a member is accepted, so an archive without
      // members passes.
      if (read < 0 && read != kErrEndOfArchive) result = kErrNotArchive;
      FileClose(handle);
    }
  }
  MemFree(name);
  return result;
}

std::int16_t SetJobs(std::int16_t jobs) {
  if (jobs < 1 || jobs > kMaxJobs) return kErrBadArgument;
  Engine().jobs = jobs;
  return 0;
}

std::int16_t SetWorkDirectory(const char* directory) {
  EngineState& e = Engine();
  // A directory already set is not replaced. One that fails the probe below is dropped again, so
  // another can be tried.
  if (e.workDirectory != nullptr) return kErrAlreadyOpen;
  if (directory == nullptr || *directory == '\0') return kErrBadArgument;
  e.workDirectory = DupString(directory, 2);
  if (e.workDirectory == nullptr) return kErrNoMemory;
  // Prove the directory takes files before the session relies on it.
  char* probe = PathTempName(e.workDirectory, kTempPrefix);
  std::int16_t handle = probe != nullptr ? FileOpen(probe, kOpenWrite | kOpenCreate) : -1;
  bool ok = handle >= 0;
  if (ok) ok = FileClose(handle) == 0;
  // The probe goes away even when closing it failed; ok already holds that failure.
  if (handle >= 0) PathRemove(probe);
  MemFree(probe);
  if (!ok) {
    DropWorkDirectory(e);
    return kErrBadHandle;
  }
  return 0;
}

std::int16_t OpenArchive(char* path, std::int16_t flags) {
  EngineState& e = Engine();
  if (path == nullptr) return kErrBadArgument;
  if (e.sessionOpen) return kErrAlreadyOpen;
  // The archive's directory has to fit the fixed directory buffer; a longer
  // path is refused rather than cut into another directory's name.
  if (std::strlen(path) >= kDirectoryBuffer) return kErrBadArgument;

  // Changes the caller's own buffer, which must therefore be writable. The selection list released
  // below is gone even if the opening fails later.
  UpperAscii(path);
  e.volumeNumber = 0;
  e.volumeBudget = 0;
  ReleaseSelectionList();

  char* name = MakeArchiveName(path);
  if (name == nullptr) return kErrNoMemory;
  std::int32_t start = LocateStart(name);
  // A missing file is let through because a writable session may create it. Other search errors,
  // such as a file with no signature in it, end here before any switch is set.
  if (start < 0 && start != kErrNoArchive) {
    MemFree(name);
    return static_cast<std::int16_t>(start);
  }
  if (start < 0) start = 0;

  e.recursive = (flags & kOpenRecursive) != 0;
  e.openFlag2 = (flags & kOpenFlag2) != 0;
  e.textConversion = (flags & kOpenTextConversion) != 0;
  e.readOnly = (flags & kOpenReadOnly) != 0;
  // The test switch counts only together with read-only; on its own the flag is ignored.
  e.testOnly = e.readOnly && (flags & kOpenTestOnly) != 0;

  // A session that fails after creating a new archive file leaves no empty
  // file behind.
  const bool existed = PathExists(name) != 0;
  auto dropCreated = [&] {
    if (!existed) PathRemove(name);
  };
  std::int16_t archive = FileOpen(name, e.readOnly ? kOpenRead : (kOpenRead | kOpenWrite | kOpenAppend));
  if (archive < 0) {
    MemFree(name);
    ClearSessionSwitches(e);
    return kErrBadHandle;
  }
  e.archiveHandle = archive;
  // From here the state holds the name, so a failing path must clear this pointer as well as free
  // the block.
  e.archiveName = name;
  e.archiveStart = start;
  e.modified = false;

  char directory[kDirectoryBuffer];
  // Fits because of the length check at the top. It copies path and not name, since the added
  // extension could make 253 characters into 257.
  std::strcpy(directory, path);
  PathStripFile(directory);

  if (!e.readOnly) {
    char* work = nullptr;
    // The work file goes to the work directory unless the archive lies on a removable drive; then,
    // or when no temporary name can be had there, it goes beside the archive.
    if (e.workDirectory != nullptr && !DriveIsRemovable(DriveOfPath(name))) {
      work = PathTempName(e.workDirectory, kTempPrefix);
      // Forgetting the directory also keeps kEvWorkDirectory from being raised below.
      if (work == nullptr) DropWorkDirectory(e);
    }
    if (work == nullptr) work = PathTempName(directory, kTempPrefix);
    std::int16_t workHandle = work != nullptr ? FileOpen(work, kOpenWrite | kOpenCreate) : -1;
    if (workHandle < 0) {
      FileClose(archive);
      dropCreated();
      MemFree(work);
      MemFree(name);
      e.archiveHandle = -1;
      e.archiveName = nullptr;
      ClearSessionSwitches(e);
      return kErrCreate;
    }
    e.workHandle = workHandle;
    e.workName = work;
    // Carries over the bytes in front of the archive, such as a launcher's program image, because
    // the work file may later take the archive's place. With a start of 40960, the first 40960
    // bytes are copied.
    std::int16_t copied = CopyBytes(archive, workHandle, start);
    if (copied < 0) {
      // Both files are closed before they are removed, as Windows can refuse to delete an open
      // file. The handles then go back to -1, since other code takes 0 and up as open.
      FileClose(archive);
      FileClose(workHandle);
      PathRemove(work);
      dropCreated();
      MemFree(work);
      MemFree(name);
      e.archiveHandle = e.workHandle = -1;
      e.archiveName = e.workName = nullptr;
      ClearSessionSwitches(e);
      DropWorkDirectory(e);
      return copied;
    }
  }

  MemberRecord record = FreshRecord();
  if (e.workDirectory != nullptr && !e.readOnly) {
    // Copies at most kNameField - 1 characters; the zeroed record supplies the NUL after a name
    // that was cut.
    std::strncpy(record.name, e.workDirectory, kNameField - 1);
    RaiseEvent(&record, kEvWorkDirectory, 0);
  }
  // Set before kEvOpened is raised, so the callback can already add selections, which are refused
  // without an open session.
  e.sessionOpen = true;
  RaiseEvent(&record, kEvOpened, 0);
  return 0;
}

std::int16_t AddSelection(const char* pattern, const char* destination) {
  if (pattern == nullptr || destination == nullptr) return kErrBadArgument;
  // Entries need an open session because OpenArchive empties the list; anything queued earlier
  // would be lost.
  if (!Engine().sessionOpen) return kErrNotArchive;
  if (CheckPattern(pattern) < 0) return kErrBadArgument;
  return AppendEntry(pattern, destination, kEntryExtract);
}

std::int16_t AddFiles(const char* pattern) {
  if (!Engine().sessionOpen) return kErrNotArchive;
  if (pattern == nullptr) return kErrBadArgument;
  if (CheckPattern(pattern) < 0) return kErrBadArgument;
  return AppendEntry(pattern, nullptr, kEntryAdd);
}

// Queues a request and deletes nothing itself. Success means that the entry was stored, not that a
// member matches the pattern.
std::int16_t DeleteMembers(const char* pattern) {
  if (pattern == nullptr) return kErrBadArgument;
  if (!Engine().sessionOpen) return kErrNotArchive;
  if (CheckPattern(pattern) < 0) return kErrBadArgument;
  return AppendEntry(pattern, nullptr, kEntryDelete);
}

std::int16_t LastWalkEnd(std::int32_t* position) {
  const EngineState& e = Engine();
  if (position != nullptr) *position = e.walkEndPosition;
  return e.walkEnd;
}

std::int32_t ArchiveStartOffset() {
  // The handle is tested first because archiveStart may still hold the value of an opening that
  // failed.
  const EngineState& e = Engine();
  return e.archiveHandle >= 0 ? e.archiveStart : -1;
}

}  // namespace stub16
