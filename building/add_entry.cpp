// One add entry of the add phase: the directory scan of its pattern, and for
// each file found the skip test, the member name, the replace test, the text
// test and AddMember.
#include <cstring>

#include "building/add.h"
#include "building/add_internal.h"
#include "building/add_jobs.h"
#include "building/add_phase_internal.h"
#include "services/services.h"

namespace stub16 {

namespace {

// The last component of a path, left as it is.
const char* NamePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == ':') part = p + 1;
  }
  return part;
}

// A member name the archive can carry: not empty (that would read as the
// end of the archive) and no longer than a reader accepts.
std::int32_t UnusableNameValue(const char* name) {
  if (name[0] == '\0') return 1;
  if (std::strlen(name) > static_cast<std::size_t>(kMaxMemberName)) return 2;
  return 0;
}

// An event about one found file or name, with a fresh record naming it.
void ReportFound(MemberRecord* record, const char* name, std::int16_t code, std::int32_t value) {
  *record = FreshRecord();
  std::strncpy(record->name, name, kNameField - 1);
  record->name[kNameField - 1] = '\0';
  record->nameLength = static_cast<std::uint16_t>(std::strlen(record->name));
  RaiseEvent(record, code, value);
}

void ReportUnusableName(MemberRecord* record, const char* name, std::int32_t value) {
  ReportFound(record, name, kErrUnusableName, value);
}

// A literal entry of the given kind for a name: each character that is
// special in patterns is put in a set of its own, so the pattern matches the
// name and nothing else.
bool Remember(EntryList* list, const char* name, std::int16_t kind) {
  const std::size_t length = std::strlen(name);
  auto* entry = static_cast<SelectionEntry*>(MemAlloc(sizeof(SelectionEntry)));
  char* pattern = static_cast<char*>(MemAlloc(static_cast<std::uint16_t>(3 * length + 1)));
  if (entry == nullptr || pattern == nullptr) {
    MemFree(entry);
    MemFree(pattern);
    return false;
  }
  char* out = pattern;
  for (const char* p = name; *p != '\0'; ++p) {
    const bool special = std::strchr("*?[+", *p) != nullptr;
    if (special) *out++ = '[';
    *out++ = *p;
    if (special) *out++ = ']';
  }
  *out = '\0';
  *entry = SelectionEntry{pattern, nullptr, kind, nullptr};
  *list->tail = entry;
  list->tail = &entry->next;
  return true;
}

struct EntryContext {
  MemberRecord* record;
  AddEntryRun* run;
  AddLookAhead* ahead;  // null: every file is packed here, when it is written
  char base[kBuildPathMax];
};

// The text flags of the open input, and what was packed ahead for it when
// that was read from the file as it is now (its size and time).
std::int16_t FlagsAndPackedData(EntryContext& c, std::int16_t input, const AheadFile* file,
                                const PackedData** packed) {
  *packed = nullptr;
  if (file != nullptr) {
    WaitFront(c.ahead);
    FileStatus status;
    if (file->flagsKnown && FileStatOpen(input, &status) == 0 && status.size == file->seenSize &&
        status.mtime == file->seenTime) {
      *packed = file->data;
      return file->textFlags;
    }
  }
  return TextFlagsOfOpen(input);
}

// Steps for one file the scan delivered. 0, or -3 or -35 (the operation
// fails).
std::int16_t AddFoundFile(EntryContext& c, const char* found, const AheadFile* file) {
  EngineState& e = Engine();
  MemberRecord* record = c.record;
  if (IsSessionFile(found)) return 0;

  char absolute[kBuildPathMax];
  char name[kBuildPathMax];
  if (!AbsolutePath(found, absolute, sizeof absolute)) {
    ReportUnusableName(record, found, 2);
    return 0;
  }
  MemberNameFor(found, absolute, c.base, e.recursive, name);
  // A longer name would be written but refused by every reader, and the
  // members behind it with it.
  if (const std::int32_t unusable = UnusableNameValue(name); unusable != 0) {
    ReportUnusableName(record, name, unusable);
    return 0;
  }

  *record = FreshRecord();
  record->inputHandle = e.archiveHandle;
  const std::int16_t held = FindMember(record, name);
  if (held == kErrNoMemory) return kErrNoMemory;
  e.replacing = held == 0;
  PathForgetFailure();
  const std::int16_t input = FileOpen(found, kOpenRead);
  if (input < 0) {
    // Not added, so the old member it was to replace is not dropped for it.
    // A file that vanished since the scan is passed over without a word; one
    // that is there but cannot be opened was asked for and is reported, or
    // the add would claim success without it.
    const bool keep = e.replacing;
    e.replacing = false;
    if (input == kErrNoMemory) return kErrNoMemory;
    if (input != kSvcFailed || !PathFailedAsMissing()) ReportFound(record, found, kErrRead, 1);
    if (keep && !Remember(&c.run->kept, name, kEntrySatisfied)) return kErrNoMemory;
    return 0;
  }
  std::strcpy(record->name, name);
  record->nameLength = static_cast<std::uint16_t>(std::strlen(name));
  if (FileSizeWide(input) > kMaxMemberBytes) {
    // Refused before any of it is read, like a name no member can carry:
    // the scan goes on, and the old member of that name is not dropped.
    RaiseEvent(record, kErrMemberTooLarge, 0);
    FileClose(input);
    record->inputHandle = e.archiveHandle;
    const bool keep = e.replacing;
    e.replacing = false;
    if (keep && !Remember(&c.run->kept, name, kEntrySatisfied)) return kErrNoMemory;
    return 0;
  }
  const PackedData* packed = nullptr;
  const std::int16_t textFlags = FlagsAndPackedData(c, input, file, &packed);
  if (textFlags == kErrRead) {
    // Read for the text test, the input could not be put back at its start:
    // it cannot be packed from there.
    ReportFound(record, found, kErrRead, 1);
    FileClose(input);
    record->inputHandle = e.archiveHandle;
    const bool keep = e.replacing;
    e.replacing = false;
    if (keep && !Remember(&c.run->kept, name, kEntrySatisfied)) return kErrNoMemory;
    return 0;
  }
  if (textFlags == kErrNoMemory) {
    // Without memory for the text test the member cannot be marked as it
    // should be; the operation fails rather than write it unmarked.
    FileClose(input);
    record->inputHandle = e.archiveHandle;
    e.replacing = false;
    return kErrNoMemory;
  }
  SetNewMemberFields(record, textFlags);
  record->inputHandle = input;
  record->outputHandle = e.workHandle;

  OfferPackedData(packed);
  const std::int16_t added = AddMember(record);
  OfferPackedData(nullptr);
  FileClose(input);
  record->inputHandle = e.archiveHandle;
  e.replacing = false;
  // An archive that would pass the limit cannot be written at all: the
  // operation fails and the old archive stays as it is.
  if (added == kErrArchiveLimit) return kErrArchiveLimit;
  if (added < 0) {
    record->status = kStatusNotAdded;
  } else {
    ++c.run->added;
    if (!Remember(&c.run->written, name, kEntryAdd)) return kErrNoMemory;
  }
  if (record->status != kStatusNormal) {
    if (record->status == kStatusCancel || record->status == kStatusStopped) RaiseEvent(record, kEvCancelled, 0);
    record->status = kStatusNormal;
    c.run->stopped = true;
  }
  return 0;
}

}  // namespace

// Files are packed ahead with several jobs, and only where the result can
// be the one packing them in the member loop gives: without a cipher (a job
// never enciphers), and into a work file on a fixed disk (a removable one
// spreads the data over volumes as it is written).
bool LookAheadWanted() {
  const EngineState& e = Engine();
  if (e.jobs < 2 || (e.password != nullptr && e.password[0] != '\0')) return false;
  const char* work = FileNameOf(e.workHandle);
  return work != nullptr && DriveIsRemovable(DriveOfPath(work)) == 0;
}

bool IsSessionFile(const char* found) {
  const EngineState& e = Engine();
  const char* const owns[] = {e.archiveName, e.workName};
  for (const char* own : owns) {
    if (own != nullptr && EqualNoCase(NamePart(found), NamePart(own)) && SameFile(found, own)) return true;
  }
  return false;
}

void AnnounceAdded(const char* pattern, std::int32_t added) {
  MemberRecord record = FreshRecord();
  std::strncpy(record.name, pattern, kNameField - 1);
  record.nameLength = static_cast<std::uint16_t>(std::strlen(record.name));
  RaiseEvent(&record, kEvFilesAdded, added);
}

void ReleaseEntries(SelectionEntry* entry) {
  while (entry != nullptr) {
    SelectionEntry* next = entry->next;
    MemFree(entry->pattern);
    MemFree(entry->destination);
    MemFree(entry);
    entry = next;
  }
}

std::int16_t RunAddEntry(MemberRecord* record, AddEntryRun* run) {
  EngineState& e = Engine();
  auto* context = static_cast<EntryContext*>(MemAlloc(sizeof(EntryContext)));
  if (context == nullptr) return kErrNoMemory;
  context->record = record;
  context->run = run;
  context->ahead = run->ahead;
  // Without a base directory no file could be named; an entry that added
  // nothing for that would still drop the old members it matches.
  if (!AddBaseDirectory(run->entry->pattern, context->base, sizeof context->base)) {
    MemFree(context);
    return kErrFailed;
  }

  std::int16_t result =
      context->ahead != nullptr ? BeginEntry(context->ahead) : ScanBegin(run->entry->pattern, e.recursive ? 1 : 0);
  if (result >= 0) {
    result = 0;
    char found[kNameField];
    while (!run->stopped && result == 0) {
      const AheadFile* file = nullptr;
      const char* next = nullptr;
      if (context->ahead != nullptr) {
        file = NextFile(context->ahead);
        next = file != nullptr ? file->path : nullptr;
      } else {
        next = ScanNext();
      }
      if (next == nullptr) break;
      std::strncpy(found, next, sizeof found - 1);
      found[sizeof found - 1] = '\0';
      result = AddFoundFile(*context, found, file);
      if (file != nullptr) DropFront(context->ahead);
    }
    run->incomplete = context->ahead != nullptr ? LookAheadIncomplete(context->ahead) : ScanIncomplete();
  }
  // The look-ahead ends the scans it begins; its scan may be a later entry's by now.
  if (context->ahead == nullptr) ScanEnd();
  MemFree(context);
  if (result < 0) return result;
  AnnounceAdded(run->entry->pattern, run->added);
  e.modified = true;
  return 0;
}

}  // namespace stub16
