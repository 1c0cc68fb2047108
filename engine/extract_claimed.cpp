// A member claimed by an extraction entry: its output path, the questions
// about an existing file, the temporary file beside the target, and putting
// the result in place.
#include <cstring>

#include "codec/cipher.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/extract_internal.h"
#include "platform/host.h"
#include "services/services.h"
#include "services/services_internal.h"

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

bool NameMayExist(const char* path);

// The existence test and its questions; true when the member may be written.
bool MayWrite(MemberRecord* record) {
  if (!NameMayExist(record->name) || !PathExists(record->name)) return true;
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

// The directory the last member's temporary file was made in. A member
// extracted after it into the same directory has its directory already:
// looking again would cost a call per member. Should the directory have gone
// meanwhile, the open fails and the directory is made as for a first member.
char g_madeIn[kNameField] = "";

// Whether this walk made that directory and has written nothing but into it
// since: then it holds only the files of those members (and no directory, as
// a member in a directory below would have been written elsewhere), and a
// name none of them had does not exist there. The names are kept as bits of
// a filter (two per name, letter case folded as names are matched): a name
// whose bits are set may exist and is looked up.
bool g_fresh = false;
constexpr std::size_t kFilterWords = 4096;  // 32 KiB
std::uint64_t g_filter[kFilterWords];
std::uint32_t g_filterNames = 0;

// The hash of a path's last component.
std::uint64_t FoldedHash(const char* path) {
  char copy[kNameField];
  std::memcpy(copy, path, sizeof copy);
  std::uint64_t h = 14695981039346656037ull;
  for (const char* p = PathFilePart(copy); *p != '\0'; ++p) {
    const char c = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return h ^ (h >> 29);
}

void ForgetNames() {
  if (g_filterNames != 0) std::memset(g_filter, 0, sizeof g_filter);
  g_filterNames = 0;
}

bool FilterHas(std::uint64_t h, int i) {
  const std::uint64_t bit = (h >> (i * 32)) & (kFilterWords * 64 - 1);
  return (g_filter[bit / 64] >> (bit % 64) & 1) != 0;
}

void FilterAdd(std::uint64_t h) {
  for (int i = 0; i < 2; ++i) {
    const std::uint64_t bit = (h >> (i * 32)) & (kFilterWords * 64 - 1);
    g_filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  ++g_filterNames;
}

// False only where the name surely does not exist: a member of the fresh
// directory that no member written into it had.
bool NameMayExist(const char* path) {
  if (!g_fresh) return true;
  char directory[kNameField];
  std::memcpy(directory, path, sizeof directory);
  PathStripFile(directory);
  if (std::strcmp(directory, g_madeIn) != 0) return true;
  const std::uint64_t h = FoldedHash(path);
  return FilterHas(h, 0) && FilterHas(h, 1);
}

// Makes the member's directories and opens a temporary file beside its output
// path; -1 when that cannot be done.
std::int16_t OpenTemporary(const MemberRecord* record, char** tempOut) {
  char directory[kNameField];
  std::memcpy(directory, record->name, sizeof directory);
  PathStripFile(directory);
  const bool known = g_madeIn[0] != '\0' && std::strcmp(directory, g_madeIn) == 0;
  for (int attempt = known ? 0 : 1; attempt < 2; ++attempt) {
    bool made = false;
    if (attempt == 1) {
      made = PathIsDirectory(directory) == 0;
      PathMakeParents(record->name);
    }
    char* temp = PathTempName(directory, "CX");
    const std::int16_t output = temp != nullptr ? FileOpen(temp, kOpenWrite | kOpenCreate) : -1;
    if (output >= 0) {
      if (attempt == 1) {
        ForgetNames();
        g_fresh = made;
      }
      std::memcpy(g_madeIn, directory, sizeof g_madeIn);
      // Taken as made from here on, also should the member fail.
      if (g_fresh) FilterAdd(FoldedHash(record->name));
      *tempOut = temp;
      return output;
    }
    MemFree(temp);
  }
  g_madeIn[0] = '\0';
  g_fresh = false;
  return -1;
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

void ForgetOutputDirectory() {
  g_madeIn[0] = '\0';
  g_fresh = false;
  ForgetNames();
}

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

  char* temp = nullptr;
  const std::int16_t output = OpenTemporary(record, &temp);
  if (output < 0) {
    // Without this report a caller would take the tree for complete.
    RaiseEvent(record, kErrCreate, 0);
    return ClaimOutcome::Passed;
  }

  record->outputHandle = output;
  std::int16_t result = ExtractMember(record);
  // The file gets its time and then its mode while it is open (a read-only
  // file can no longer take a time), so that the rename puts a finished file
  // in place, and neither asks for the path again.
  int moded = -1;
  if (result >= 0 && result != kExtractSkipped) {
    host::Stream* stream = FileStream(output);
    host::SetStreamTime(stream, record->time);
    moded = host::SetStreamMode(stream, record->mode);
  }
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

  // The old file survives until the new one is in place.
  if (PathReplace(temp, record->name) != 0) {
    RaiseEvent(record, kEvRenameFailed, 0);
    // A read-only file is not removed: it is made writable first.
    if (moded == 0 && (record->mode & 0x80) == 0) PathSetMode(temp, static_cast<std::uint16_t>(record->mode | 0x80));
    PathRemove(temp);
  } else if (moded == 1) {
    PathSetMode(record->name, record->mode);
  }
  MemFree(temp);
  return ClaimOutcome::Extracted;
}

}  // namespace stub16
