// The directory scan behind an add entry: ScanBegin builds the list of
// search specs (a directory and the base pattern), recursively in pre-order;
// ScanNext walks the specs and delivers the plain files that fit the base
// pattern, one path at a time. Also the current directory of the current
// drive, which the add phase measures member names against.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "platform/host.h"
#include "services/services.h"

namespace stub16 {

namespace {

// The longest path ScanNext hands out: it must fit the record's name field
// as an output path. Directories that leave no room for a name behind them,
// and files whose path would not fit, are passed over whole, never cut.
constexpr std::size_t kScanPathMax = kMaxOutputPath;

// One search spec: the directory (with its separator, or empty) followed by
// the base pattern; the text lives in the same block, behind the node.
struct ScanSpec {
  ScanSpec* next;
  std::uint16_t directoryLength;
  std::uint16_t textLength;
  bool unreadable;  // its directory could not be listed (reported once)
};

char* SpecText(ScanSpec* spec) { return reinterpret_cast<char*>(spec + 1); }

// A search position: the host's listing of one directory (its find-first
// data), the entry reached, and what was found there.
struct FindRecord {
  std::vector<host::DirEntry> entries;
  std::size_t next = 0;
  bool directoriesOnly = false;
  char directory[kNameField] = {};
  char base[kNameField] = {};
  char name[kNameField] = {};
  FileStatus status;
};
static_assert(sizeof(FindRecord) <= 0xFFFF, "a find record is one heap block");

struct ScanState {
  ScanSpec* head = nullptr;
  ScanSpec* tail = nullptr;
  bool freshStart = true;
  std::int32_t directoryCount = 0;
  MemberRecord scanRecord{};
  FindRecord find;         // ScanNext's search position
  bool haveFile = false;   // ScanNext returned a path last
  bool haveStatus = false; // find.status belongs to that path
  bool incomplete = false; // a directory that exists could not be listed
  char resultPath[kNameField] = {};
};

ScanState g_scan;

void UpperInPlace(char* text) {
  if (!UpperCaseSwitch()) return;
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

// DOS callers pass over ".", ".." and every other name that begins with a dot.
bool IsDotName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// The search of a walk keeps directories, the search of ScanNext plain files.
bool Wanted(const FindRecord& find, const host::DirEntry& entry) {
  return entry.isDirectory == find.directoriesOnly && !IsDotName(entry.name);
}

FindRecord* ObtainFindRecord() {
  void* block = MemAlloc(sizeof(FindRecord));
  return block != nullptr ? new (block) FindRecord() : nullptr;
}

void ReleaseFindRecord(FindRecord* find) {
  find->~FindRecord();
  MemFree(find);
}

std::int16_t FindRecordMissing() {
  RaiseEvent(&g_scan.scanRecord, kErrNoMemory, 0);
  return kErrNoMemory;
}

ScanSpec* NewSpec(const char* directory, std::size_t directoryLength, const char* name,
                  std::size_t nameLength, const char* base) {
  const std::size_t baseLength = std::strlen(base);
  const std::size_t textLength = directoryLength + nameLength + (nameLength != 0 ? 1 : 0) + baseLength;
  void* block = MemAlloc(static_cast<std::uint16_t>(sizeof(ScanSpec) + textLength + 1));
  if (block == nullptr) return nullptr;
  auto* spec = static_cast<ScanSpec*>(block);
  spec->next = nullptr;
  spec->unreadable = false;
  char* text = SpecText(spec);
  std::memcpy(text, directory, directoryLength);
  std::size_t at = directoryLength;
  if (nameLength != 0) {
    std::memcpy(text + at, name, nameLength);
    at += nameLength;
    text[at++] = '\\';
  }
  std::memcpy(text + at, base, baseLength + 1);
  UpperInPlace(text);
  spec->directoryLength = static_cast<std::uint16_t>(at);
  spec->textLength = static_cast<std::uint16_t>(textLength);
  return spec;
}

void AppendSpec(ScanSpec* spec) {
  if (g_scan.tail != nullptr) {
    g_scan.tail->next = spec;
  } else {
    g_scan.head = spec;
  }
  g_scan.tail = spec;
}

void ReleaseSpecs(ScanSpec* spec) {
  while (spec != nullptr) {
    ScanSpec* next = spec->next;
    MemFree(spec);
    spec = next;
  }
}

// The first spec of a pattern: its directory part (without a leading ".\")
// and its last component. Null with `result` 0 when the pattern is too long
// to deliver any file, -3 without memory.
ScanSpec* TopSpec(const char* pattern, std::int16_t* result) {
  *result = 0;
  const std::size_t length = std::strlen(pattern);
  if (length >= kNameField) return nullptr;
  char directory[kNameField];
  char base[kNameField];
  std::memcpy(directory, pattern, length + 1);
  std::memcpy(base, pattern, length + 1);
  // PathStripFile leaves the directory ending in ":" or "\" (or empty), so it
  // needs no separator of its own.
  char* dir = PathStripFile(directory);
  if (dir[0] == '.' && dir[1] == '\\') dir += 2;
  const std::size_t directoryLength = std::strlen(dir);
  if (directoryLength >= kScanPathMax) return nullptr;
  ScanSpec* spec = NewSpec(dir, directoryLength, "", 0, PathFilePart(base));
  if (spec == nullptr) *result = kErrNoMemory;
  return spec;
}

void SetScanRecordName(const char* directory, std::size_t length);

// The host's listing of a spec's directory into a find record. A missing
// directory simply lists nothing; one that is there but cannot be read is
// reported (event -12, value 2, naming it), since the files in it would be
// passed over without a word.
void BeginSearch(FindRecord* find, ScanSpec* spec, bool directoriesOnly) {
  const char* text = SpecText(spec);
  std::memcpy(find->directory, text, spec->directoryLength);
  find->directory[spec->directoryLength] = '\0';
  std::memcpy(find->base, text + spec->directoryLength, spec->textLength - spec->directoryLength + 1u);
  find->directoriesOnly = directoriesOnly;
  find->next = 0;
  find->entries.clear();
  if (spec->unreadable) return;
  // The host takes an empty directory as no path at all; "." is the current one.
  const char* where = find->directory[0] != '\0' ? find->directory : ".";
  PathForgetFailure();
  if (host::ListDirectory(where, find->entries)) return;
  find->entries.clear();
  if (PathFailedAsMissing()) return;
  g_scan.incomplete = true;
  spec->unreadable = true;
  SetScanRecordName(where, std::strlen(where));
  RaiseEvent(&g_scan.scanRecord, kErrRead, 2);
}

void SetScanRecordName(const char* directory, std::size_t length) {
  if (length > 0 && directory[length - 1] == '\\') --length;
  std::memcpy(g_scan.scanRecord.name, directory, length);
  g_scan.scanRecord.name[length] = '\0';
  g_scan.scanRecord.nameLength = static_cast<std::uint16_t>(length);
}

std::int16_t ScanLevel(ScanSpec* spec, FindRecord* find, bool recursive);

// One subdirectory of `parent`: appended at the tail and scanned at once, so
// the list comes out in pre-order.
std::int16_t EnterSubdirectory(const FindRecord* parent, const std::string& name) {
  const std::size_t directoryLength = std::strlen(parent->directory);
  if (directoryLength + name.size() + 1 >= kScanPathMax) return 0;
  ScanSpec* child = NewSpec(parent->directory, directoryLength, name.c_str(), name.size(), parent->base);
  if (child == nullptr) return kErrNoMemory;
  AppendSpec(child);
  FindRecord* find = ObtainFindRecord();
  if (find == nullptr) return FindRecordMissing();
  const std::int16_t result = ScanLevel(child, find, true);
  ReleaseFindRecord(find);
  return result;
}

std::int16_t ScanLevel(ScanSpec* spec, FindRecord* find, bool recursive) {
  SetScanRecordName(SpecText(spec), spec->directoryLength);
  if (!recursive) return 0;
  ++g_scan.directoryCount;
  RaiseEvent(&g_scan.scanRecord, kEvScanDirectory, g_scan.directoryCount);
  BeginSearch(find, spec, true);
  for (const host::DirEntry& entry : find->entries) {
    if (!Wanted(*find, entry)) continue;
    const std::int16_t result = EnterSubdirectory(find, entry.name);
    if (result < 0) return result;
  }
  return 0;
}

// The next entry of ScanNext's search that is a plain file fitting the base
// pattern; fills the result path and the status. False when none is left.
bool NextMatch() {
  FindRecord& find = g_scan.find;
  const std::size_t directoryLength = std::strlen(find.directory);
  while (find.next < find.entries.size()) {
    const host::DirEntry& entry = find.entries[find.next++];
    if (!Wanted(find, entry)) continue;
    if (directoryLength + entry.name.size() > kScanPathMax) continue;
    std::memcpy(find.name, entry.name.c_str(), entry.name.size() + 1);
    if (MatchPattern(find.base, find.name) != 0) continue;
    std::memcpy(g_scan.resultPath, find.directory, directoryLength);
    std::memcpy(g_scan.resultPath + directoryLength, find.name, entry.name.size() + 1);
    // A file that vanished since the listing is passed over. One that is
    // there but cannot be measured (no memory, a failing disk) is handed out
    // without a status: passing it over would lose it without a word, and
    // opening it tells whether it can be read.
    PathForgetFailure();
    const std::int16_t stat = PathStat(g_scan.resultPath, &find.status);
    if (stat != 0 && stat != kErrNoMemory && PathFailedAsMissing()) continue;
    g_scan.haveStatus = stat == 0;
    return true;
  }
  return false;
}

void DropListing(FindRecord& find) {
  std::vector<host::DirEntry>().swap(find.entries);
  find.next = 0;
}

}  // namespace

std::int16_t ScanBegin(const char* pattern, std::int16_t recursive) {
  if (pattern == nullptr) return kErrBadArgument;
  g_scan.scanRecord = FreshRecord();
  if (g_scan.head == nullptr) g_scan.incomplete = false;
  FindRecord* find = ObtainFindRecord();
  if (find == nullptr) return FindRecordMissing();
  g_scan.directoryCount = 0;
  // A literal path names one file; its directory's subdirectories are no part of it.
  const bool walk = recursive != 0 && !IsLiteralPattern(pattern);

  // A scan begun before the last one was ended adds its specs behind the
  // ones still listed; on failure only its own are taken back.
  ScanSpec* keptTail = g_scan.tail;
  std::int16_t result = 0;
  ScanSpec* top = TopSpec(pattern, &result);
  if (top != nullptr) {
    AppendSpec(top);
    result = ScanLevel(top, find, walk);
  }
  ReleaseFindRecord(find);

  if (result < 0) {
    if (keptTail != nullptr) {
      ReleaseSpecs(keptTail->next);
      keptTail->next = nullptr;
      g_scan.tail = keptTail;
    } else {
      ReleaseSpecs(g_scan.head);
      g_scan.head = g_scan.tail = nullptr;
      g_scan.freshStart = true;
    }
    return result;
  }
  if (!walk || top == nullptr) return 0;
  RaiseEvent(&g_scan.scanRecord, kEvScanListed, g_scan.directoryCount);
  // A tree of more directories than a 16-bit count holds is still a success.
  return static_cast<std::int16_t>(g_scan.directoryCount < 0x7FFF ? g_scan.directoryCount : 0x7FFF);
}

const char* ScanNext() {
  g_scan.haveFile = false;
  if (g_scan.head == nullptr) return nullptr;
  if (g_scan.freshStart) {
    g_scan.freshStart = false;
    BeginSearch(&g_scan.find, g_scan.head, false);
  }
  while (!NextMatch()) {
    ScanSpec* done = g_scan.head;
    g_scan.head = done->next;
    MemFree(done);
    if (g_scan.head == nullptr) {
      g_scan.tail = nullptr;
      g_scan.freshStart = true;
      DropListing(g_scan.find);
      return nullptr;
    }
    BeginSearch(&g_scan.find, g_scan.head, false);
  }
  g_scan.haveFile = true;
  return g_scan.resultPath;
}

const FileStatus* ScanStatus() { return g_scan.haveFile && g_scan.haveStatus ? &g_scan.find.status : nullptr; }

bool ScanIncomplete() { return g_scan.incomplete; }

void ScanEnd() {
  ReleaseSpecs(g_scan.head);
  g_scan.head = g_scan.tail = nullptr;
  g_scan.freshStart = true;
  g_scan.haveFile = false;
  g_scan.haveStatus = false;
  g_scan.incomplete = false;
  DropListing(g_scan.find);
}

char* CurrentDirectory(char* buffer, std::int16_t size) {
  if (size <= 0) return nullptr;
  std::string directory;
  if (!host::CurrentDirectory(host::CurrentDrive(), directory)) return nullptr;
  // A directory that does not fit is refused whole: a cut one would pass for
  // the prefix of paths outside it. A caller's buffer holds `size` bytes with
  // the NUL; a new block holds `size` characters and the NUL.
  const std::size_t room = buffer != nullptr ? static_cast<std::size_t>(size) - 1 : static_cast<std::size_t>(size);
  if (directory.size() > room) return nullptr;
  char* out = buffer;
  if (out == nullptr) {
    out = static_cast<char*>(MemAlloc(static_cast<std::uint16_t>(size + 1)));
    if (out == nullptr) return nullptr;
  }
  std::memcpy(out, directory.c_str(), directory.size() + 1);
  // DOS reports directories in upper case; paths built on it compare bytewise.
  for (char* p = out; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return out;
}

}  // namespace stub16
