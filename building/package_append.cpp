// AppendFileToPackage: one file packed onto the end of the package's
// archive, behind its last member, followed by a new end-of-archive record.
// A failed append puts back the bytes it wrote over.
#include <cstring>

#include "building/add_internal.h"
#include "building/package.h"
#include "building/package_internal.h"
#include "codec/pack.h"
#include "engine/engine_state.h"
#include "services/services.h"

namespace stub16 {

namespace {

// The bytes behind the append position (normally the old end-of-archive
// record), kept to be put back when the append fails.
struct Tail {
  std::int32_t at = 0;
  std::int32_t length = 0;
  std::uint8_t* bytes = nullptr;
};

bool SaveTail(std::int16_t package, Tail* tail) {
  if (tail->length == 0) return true;
  if (tail->length > 0xFFFF) return false;
  tail->bytes = static_cast<std::uint8_t*>(MemAlloc(static_cast<std::uint16_t>(tail->length)));
  if (tail->bytes == nullptr) return false;
  const auto length = static_cast<std::uint16_t>(tail->length);
  return FileSeek(package, tail->at, 0) == tail->at && FileRead(package, tail->bytes, length) == length;
}

// Cut first, then write: that also holds for a handle that writes at the end
// whatever its position. Should the cut fail, the old end-of-archive record
// written back still ends the archive where it ended.
// When the package's position cannot be set at all, the file is cut by its
// path and the saved bytes go back through a handle of their own that
// writes at the end: a failed append must not leave a package that no
// longer reads.
void RestoreTail(std::int16_t package, const Tail& tail) {
  if (FileSeek(package, tail.at, 0) < 0 && FileSeek(package, tail.at, 0) < 0) {
    const char* name = FileNameOf(package);
    if (name == nullptr || FileCutAt(package, tail.at) != 0 || tail.length == 0) return;
    const std::int16_t end = FileOpen(name, kOpenAppend);
    if (end < 0) return;
    FileWrite(end, tail.bytes, static_cast<std::uint16_t>(tail.length));
    FileClose(end);
    return;
  }
  FileTruncate(package);
  if (tail.length > 0) FileWrite(package, tail.bytes, static_cast<std::uint16_t>(tail.length));
  FileSeek(package, 0, 1);  // writes the restored bytes out
}

std::int16_t WriteMember(MemberRecord* record, std::int32_t at) {
  const std::int16_t package = record->outputHandle;
  if (FileSeek(package, at, 0) != at || WriteMemberHeader(record) < 0) return kErrFailed;
  if (PackMemberData(record) < 0) return kErrFailed;
  const std::int32_t end = FileTell(package);
  const std::int64_t expected =
      static_cast<std::int64_t>(at) + kHeaderBase + record->nameLength + static_cast<std::int64_t>(record->packedSize);
  // Seeking writes out what is buffered, so a refused write shows here.
  if (end != expected || FileSeek(package, at, 0) != at) return kErrFailed;
  if (WriteMemberHeader(record) < 0 || FileSeek(package, end, 0) != end) return kErrFailed;
  MemberRecord endRecord = FreshRecord();
  endRecord.outputHandle = package;
  if (WriteMemberHeader(&endRecord) < 0) return kErrFailed;
  // Nothing may be left of what stood behind the old end.
  return FileTruncate(package) == 0 ? 0 : kErrFailed;
}

bool UsableMemberName(const char* name) {
  return name != nullptr && *name != '\0' && std::strlen(name) <= static_cast<std::size_t>(kMaxMemberName);
}

}  // namespace

std::int16_t AppendFileToPackage(const char* path, const char* memberName) {
  MemberRecord* record = PackageRecord();
  const std::int16_t package = record->outputHandle;
  if (path == nullptr || !UsableMemberName(memberName) || FileNameOf(package) == nullptr) return kErrFailed;
  FileStatus status;
  if (PathStat(path, &status) != 0 || (status.mode & 0x4000) != 0) return kErrFailed;
  // A package packed into itself would grow while it is read.
  if (SameFile(path, FileNameOf(package))) return kErrFailed;
  // The input is opened before anything of the package is touched.
  const std::int16_t input = FileOpen(path, kOpenRead);
  if (input < 0) return kErrFailed;

  Tail tail;
  std::int32_t length = 0;
  tail.at = PackageAppendPosition(package, &length);
  tail.length = length - tail.at;
  std::int16_t result = kErrFailed;
  if (tail.at >= 0 && SaveTail(package, &tail)) {
    const std::int16_t packageInput = record->inputHandle;
    *record = FreshRecord();
    std::strcpy(record->name, memberName);
    record->nameLength = static_cast<std::uint16_t>(std::strlen(memberName));
    const std::int16_t textFlags = TextFlagsOf(path);
    // Without memory for the text test the member would go in unmarked.
    if (textFlags == kErrNoMemory) {
      record->inputHandle = packageInput;
      MemFree(tail.bytes);
      FileClose(input);
      return kErrNoMemory;
    }
    SetNewMemberFields(record, textFlags);
    record->originalSize = status.size;
    record->time = status.mtime;
    record->mode = status.mode;
    record->user = status.user;
    record->group = status.group;
    record->method = kMethodCompressed;
    record->inputHandle = input;
    record->outputHandle = package;
    Engine().replacing = false;  // a package member replaces nothing
    result = WriteMember(record, tail.at);
    if (result < 0) RestoreTail(package, tail);
    record->inputHandle = packageInput;
  }
  MemFree(tail.bytes);
  FileClose(input);
  return result;
}

}  // namespace stub16
