// A member claimed by an extraction entry: its output path, the questions
// about an existing file, the temporary file beside the target, and putting
// the result in place.
#include <cstring>

#include "codec/cipher.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/extract_internal.h"
#include "services/services.h"

namespace stub16 {

bool UnsafeMemberName(const char* name) {
  if (name[0] == '\\' || name[0] == '/') return true;
  if (name[0] != '\0' && name[1] == ':') return true;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == '\\' || *p == '/' || *p == '\0') {
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return true;
      if (*p == '\0') return false;
      component = p + 1;
    }
  }
}

namespace {

// The directories and the temporary file of every output path the engine
// accepts must fit the services' buffers: a path that fits the name field
// is never skipped for want of room there.
static_assert(kMakeParentsMax >= kMaxOutputPath, "directories of every output path");
static_assert(kTempNameBuffer >= (kMaxOutputPath - 1) + 3 + 9 + 1, "a temporary name beside every output path");

// Output path := destination + the member's name (its last component when
// the recursive switch is off). False when it would not fit the name field:
// a cut path would name another file.
bool BuildOutputPath(MemberRecord* record, const SelectionEntry* entry) {
  char name[kNameField];
  std::memcpy(name, record->name, sizeof name);
  const char* part = Engine().recursive ? name : PathFilePart(name);
  const char* destination = entry->destination != nullptr ? entry->destination : "";
  std::size_t length = std::strlen(destination) + std::strlen(part);
  if (length > kMaxOutputPath) return false;
  std::strcpy(record->name, destination);
  std::strcat(record->name, part);
  record->nameLength = static_cast<std::uint16_t>(length);
  return true;
}

// The existence test and its questions; true when the member may be written.
bool MayWrite(MemberRecord* record) {
  if (!PathExists(record->name)) return true;
  if (PathIsReadWrite(record->name)) return AskQuery(record, 1) != 0;
  RaiseEvent(record, kEvNotWritable, 0);
  if (PathIsReadWrite(record->name)) return true;
  RaiseEvent(record, kEvNotWritable, 1);
  return false;
}

bool PasswordFits(MemberRecord* record) {
  if (PasswordMatches(record)) return true;
  RaiseEvent(record, kEvPasswordWanted, 0);
  if (PasswordMatches(record)) return true;
  RaiseEvent(record, kErrPassword, 0);
  return false;
}

void Discard(char* temp) {
  PathRemove(temp);
  MemFree(temp);
}

// A test session: the member is expanded into a sink and only its checksum
// counts. Nothing exists to ask about, no directory or file is made, and
// nothing is put in place. (A member spread over volumes is first collected
// into a file beside its output, so it takes the path of an extraction.)
ClaimOutcome TestClaimedMember(MemberRecord* record) {
  if ((record->flags & kFlagEncrypted) && !PasswordFits(record)) return ClaimOutcome::Passed;
  const std::int16_t output = FileOpenSink();
  if (output < 0) {
    RaiseEvent(record, kErrCreate, 0);
    return ClaimOutcome::Passed;
  }
  record->outputHandle = output;
  const std::int16_t result = ExtractMember(record);
  FileClose(output);
  record->outputHandle = -1;
  if (result < 0) return ClaimOutcome::Failed;
  return result == kExtractSkipped ? ClaimOutcome::Passed : ClaimOutcome::Extracted;
}

}  // namespace

ClaimOutcome ExtractClaimedMember(MemberRecord* record, SelectionEntry* entry) {
  record->outputHandle = -1;
  if (UnsafeMemberName(record->name)) {
    RaiseEvent(record, kErrUnusableName, 1);
    return ClaimOutcome::Passed;
  }
  if (!BuildOutputPath(record, entry)) {
    RaiseEvent(record, kErrUnusableName, 2);
    return ClaimOutcome::Passed;
  }
  if (RaiseEvent(record, kEvAboutToExpand, 0) != 0) return ClaimOutcome::Passed;
  // Data cut off by the end of the archive, or claimed to run past the
  // archive limit, cannot be expanded; without this the checksum could even
  // pass over what bytes there are.
  if (const std::int16_t extent = MemberDataExtent(record); extent != kExtentFits) {
    RaiseEvent(record, ReportDamage(kErrBadHeader), extent);
    return ClaimOutcome::Failed;
  }
  if (Engine().testOnly && !(record->flags & kFlagContinues)) return TestClaimedMember(record);
  if (!MayWrite(record)) return ClaimOutcome::Passed;
  if ((record->flags & kFlagEncrypted) && !PasswordFits(record)) return ClaimOutcome::Passed;

  PathMakeParents(record->name);
  char directory[kNameField];
  std::memcpy(directory, record->name, sizeof directory);
  PathStripFile(directory);
  char* temp = PathTempName(directory, "CX");
  std::int16_t output = temp != nullptr ? FileOpen(temp, kOpenWrite | kOpenCreate) : -1;
  if (output < 0) {
    // Without this report a caller would take the tree for complete.
    RaiseEvent(record, kErrCreate, 0);
    MemFree(temp);
    return ClaimOutcome::Passed;
  }

  record->outputHandle = output;
  std::int16_t result = ExtractMember(record);
  // A write that fails only at the flush or close leaves a short file.
  std::int16_t closed = FileClose(output);
  record->outputHandle = -1;
  if (result >= 0 && result != kExtractSkipped && closed != 0) {
    RaiseEvent(record, kErrWrite, 0);
    result = kErrWrite;
  }
  if (result < 0) {
    Discard(temp);
    return ClaimOutcome::Failed;
  }
  if (result == kExtractSkipped) {
    Discard(temp);
    return ClaimOutcome::Passed;
  }

  // The old file survives until the new one is in place. The time is set
  // before the mode, as a read-only file can no longer take a time.
  if (PathReplace(temp, record->name) != 0) {
    RaiseEvent(record, kEvRenameFailed, 0);
    PathRemove(temp);
  } else {
    PathSetTime(record->name, record->time);
    PathSetMode(record->name, record->mode);
  }
  MemFree(temp);
  return ClaimOutcome::Extracted;
}

}  // namespace stub16
