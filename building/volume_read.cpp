// Collecting a member spread over volumes into one temporary file, so that
// the codec reads it as one stream.
#include "building/volume_read.h"

#include <cstring>

#include "building/volume.h"
#include "engine/engine_state.h"

namespace stub16 {

namespace {

// The bytes of the member on this volume from the current position: up to
// the next member signature (*last: the member ends here), else the rest of
// the volume file. Negative on failure.
std::int32_t PartOnThisVolume(std::int16_t input, bool* last) {
  std::uint8_t signature[4];
  MemberSignature(signature);
  const std::int32_t here = FileTell(input);
  if (here < 0) return kErrRead;
  std::int32_t end = FindSignature(input, signature, 4, 0);
  *last = end >= 0;
  if (end == kErrNotArchive) {
    end = FileSeek(input, 0, 2);
    if (FileSeek(input, here, 0) < 0 || end < 0) return kErrRead;
  }
  if (end < 0) return end;
  return end - here;
}

char* MakeTempName(const MemberRecord* record) {
  const EngineState& e = Engine();
  if (e.workDirectory != nullptr) return PathTempName(e.workDirectory, "CX");
  char directory[kNameField];
  std::memcpy(directory, record->name, sizeof directory);
  directory[kNameField - 1] = '\0';
  PathStripFile(directory);
  return PathTempName(directory, "CX");
}

// Copies the member's data, volume by volume, into `temp`. The member's
// packed size bounds what is taken, so a volume never gives more than the
// member holds. 0 or a negative code; the archive ends up at the member that
// follows.
std::int16_t CopyParts(MemberRecord* record, std::int16_t temp) {
  std::uint32_t remaining = record->packedSize;
  for (;;) {
    bool last = false;
    const std::int32_t part = PartOnThisVolume(record->inputHandle, &last);
    if (part < 0) return static_cast<std::int16_t>(part);
    const std::int32_t here = FileTell(record->inputHandle);
    std::uint32_t take = static_cast<std::uint32_t>(part);
    if (take > remaining) take = remaining;
    const std::int16_t copied = CopyBytes(record->inputHandle, temp, static_cast<std::int32_t>(take));
    if (copied < 0) return copied;
    remaining -= take;
    if (last) return FileSeek(record->inputHandle, here + part, 0) < 0 ? kErrFailed : 0;
    if (remaining == 0) return 0;
    if (NextInputVolume(record) < 0) return kErrFailed;
  }
}

}  // namespace

std::int16_t CollectSpreadMember(MemberRecord* record, char** tempName) {
  *tempName = nullptr;
  // A continuation header read first on a disk: the start of the member's
  // data lies on an earlier disk, so what is here cannot make the member.
  if (record->volumeBytes[0] != static_cast<std::uint8_t>(Engine().volumeNumber)) {
    SkipMemberData(record);
    return 1;
  }

  char* temp = MakeTempName(record);
  if (temp == nullptr) {
    SkipMemberData(record);
    return kErrNoMemory;
  }
  RaiseFreshEvent(kEvTempFile, 0, temp);
  const std::int16_t out = FileOpen(temp, kOpenRead | kOpenWrite | kOpenCreate);
  if (out < 0) {
    // Skipped: expanding from the archive instead would be reading a part.
    RaiseEvent(record, kErrCreate, 0);
    SkipMemberData(record);
    MemFree(temp);
    return 1;
  }

  std::int16_t result = CopyParts(record, out);
  const bool closed = FileClose(out) == 0;
  if (result == 0 && !closed) result = kErrWrite;
  std::int16_t reopened = -1;
  if (result == 0) {
    reopened = FileOpen(temp, kOpenRead);
    if (reopened < 0) result = kErrRead;
  }
  if (result < 0) {
    PathRemove(temp);
    MemFree(temp);
    if (result == kErrCancelled) {
      record->status = kStatusCancel;
      RaiseEvent(record, kEvCancelled, 0);
      return kErrCancelled;
    }
    return result;
  }
  record->inputHandle = reopened;
  *tempName = temp;
  return 0;
}

}  // namespace stub16
