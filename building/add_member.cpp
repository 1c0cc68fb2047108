// AddMember: one new member written into the work file on a fixed disk -
// provisional header, packed data, final header - and the settling of the
// work file when a member fails, so that the new archive holds only members
// that were written in full.
#include <cstring>

#include "building/add.h"
#include "building/add_internal.h"
#include "codec/pack.h"
#include "engine/engine_state.h"
#include "services/services.h"

namespace stub16 {

namespace {

// The data of the member did not reach the file in full (a full disk shows
// at the latest when buffered output is written): reported like the codec
// reports a short archive.
std::int16_t Incomplete(MemberRecord* record, const char* outputName) {
  RaiseEvent(record, kErrIncomplete, DriveOfPath(outputName));
  return kErrIncomplete;
}

std::int16_t WriteFixed(MemberRecord* record, const char* outputName, std::int32_t start) {
  const std::int16_t out = record->outputHandle;
  std::int16_t result = WriteMemberHeader(record);
  if (result < 0) return result;
  result = PackMemberData(record);
  if (result < 0) return result;

  const std::int32_t end = FileTell(out);
  const std::int64_t expected = static_cast<std::int64_t>(start) + kHeaderBase + record->nameLength +
                                static_cast<std::int64_t>(record->packedSize);
  // Seeking writes out what is buffered: a refused write shows here.
  if (end < 0 || end != expected || FileSeek(out, start, 0) < 0) return Incomplete(record, outputName);
  result = WriteMemberHeader(record);
  if (result < 0) return result;
  if (FileSeek(out, end, 0) != end) return Incomplete(record, outputName);
  return 0;
}

}  // namespace

void SetNewMemberFields(MemberRecord* record, std::int16_t flags) {
  record->versionMadeBy = kEngineVersion;
  record->versionNeeded = kVersionNeededPlain;
  record->hostCode = kHostOwn;
  record->flags = flags;
  record->reserved = 0;
  std::memset(record->volumeBytes, 0, sizeof record->volumeBytes);
}

std::int16_t SettleFailedMember(std::int16_t output, std::int32_t start) {
  // A seek whose write-out failed leaves the stream at the file's real end;
  // the second one then succeeds.
  if (FileSeek(output, start, 0) < 0 && FileSeek(output, start, 0) < 0) return kErrFailed;
  if (FileTruncate(output) == 0) return 0;
  MemberRecord end = FreshRecord();
  end.outputHandle = output;
  WriteMemberHeader(&end);
  FileSeek(output, start, 0);
  return kErrFailed;
}

std::int16_t StatInputFile(MemberRecord* record, FileStatus* status) {
  const std::int16_t stat = FileStatOpen(record->inputHandle, status);
  if (stat == 0) return 0;
  const std::int16_t code = stat == kErrNoMemory ? kErrNoMemory : kErrRead;
  RaiseEvent(record, code, 0);
  return code;
}

std::int16_t AddMember(MemberRecord* record) {
  if (record == nullptr) return kErrBadArgument;
  if (record->inputHandle < 0 || record->outputHandle < 0) return kErrBadHandle;
  const char* outputName = FileNameOf(record->outputHandle);
  if (outputName == nullptr) return kErrFailed;
  if (DriveIsRemovable(DriveOfPath(outputName))) return AddMemberRemovable(record);

  FileStatus status;
  if (const std::int16_t stat = StatInputFile(record, &status); stat != 0) return stat;
  record->originalSize = status.size;
  record->time = status.mtime;
  record->mode = status.mode;
  record->user = status.user;
  record->group = status.group;
  record->method = kMethodCompressed;

  const std::int32_t start = FileTell(record->outputHandle);
  if (start < 0) return kErrFailed;
  const std::int16_t result = WriteFixed(record, outputName, start);
  if (result < 0) {
    SettleFailedMember(record->outputHandle, start);
    Engine().replacing = false;
  }
  return result;
}

}  // namespace stub16
