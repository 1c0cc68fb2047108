// AddMember for removable outputs: the member is packed into a temporary
// file first, so that its length is known before it goes onto the volume,
// and then copied onto the volumes, split where a disk fills up.
#include <cstring>

#include "building/add_internal.h"
#include "building/volume.h"
#include "codec/pack.h"
#include "engine/base_internal.h"
#include "engine/engine_state.h"

namespace stub16 {

namespace {

constexpr std::uint16_t kCopyBuffer = 4096;

// The temporary member file's name, as event 45 leaves it. False: no name.
bool TempMemberName(const MemberRecord* record, char (&out)[kNameField]) {
  const EngineState& e = Engine();
  char* name = e.workDirectory != nullptr ? PathTempName(e.workDirectory, "CX") : nullptr;
  if (name == nullptr) {
    const char* input = FileNameOf(record->inputHandle);
    if (input == nullptr || std::strlen(input) >= sizeof out) return false;
    char directory[kNameField];
    std::strcpy(directory, input);
    PathStripFile(directory);
    name = PathTempName(directory, "CX");
  }
  if (name == nullptr) return false;
  const bool fits = std::strlen(name) < sizeof out;
  MemberRecord note = FreshRecord();
  if (fits) {
    std::strcpy(note.name, name);
    note.nameLength = static_cast<std::uint16_t>(std::strlen(name));
  }
  MemFree(name);
  if (!fits) return false;
  RaiseEvent(&note, kEvTempFile, 0);
  note.name[kNameField - 1] = '\0';
  std::strcpy(out, note.name);
  return true;
}

// Packs the member into `temp` with its final header. End (its length) or a
// negative code.
std::int32_t PackIntoTemp(MemberRecord* record, std::int32_t room, bool* tight) {
  FileStatus status;
  if (const std::int16_t stat = StatInputFile(record, &status); stat != 0) return stat;
  record->originalSize = status.size;
  record->time = status.mtime;
  record->mode = status.mode;
  record->user = status.user;
  record->group = status.group;
  record->method = kMethodCompressed;
  const std::int16_t out = record->outputHandle;
  std::int16_t result = WriteMemberHeader(record);
  if (result == 0) result = PackMemberData(record);
  if (result < 0) return result;
  const std::int32_t end = FileTell(out);
  if (end < 0) return kErrWrite;

  *tight = end <= room && end + kSpareMargin > room;
  if (room < end + kSpareMargin) {
    record->flags = static_cast<std::int16_t>(record->flags | kFlagContinues);
    record->versionNeeded = kVersionNeededSpanned;
  }
  if (FileSeek(out, 0, 0) < 0) return kErrWrite;
  result = WriteMemberHeader(record);
  if (result < 0) return result;
  if (FileSeek(out, end, 0) != end) return kErrWrite;
  return end;
}

std::int16_t Put(std::int16_t out, const std::uint8_t* bytes, std::int32_t count) {
  if (count <= 0) return 0;
  const auto n = static_cast<std::uint16_t>(count);
  return FileWrite(out, bytes, n) == n ? 0 : kErrWrite;
}

// Copies the packed member (End bytes of `temp`) to the volume, splitting it
// where the room runs out.
std::int16_t CopyOntoVolumes(MemberRecord* record, std::int16_t temp, std::int32_t end, std::int32_t room,
                             bool tight) {
  std::uint16_t size = kCopyBuffer;
  std::uint8_t* buffer = TakeHalvingBuffer(&size);
  if (buffer == nullptr) return kErrNoMemory;
  const bool spanning = (record->flags & kFlagContinues) != 0;
  std::int32_t remaining = end;
  std::int16_t result = 0;
  while (remaining > 0 && result == 0) {
    const std::int32_t n = remaining < size ? remaining : size;
    if (FileRead(temp, buffer, static_cast<std::uint16_t>(n)) != n) {
      result = kErrRead;
      break;
    }
    const bool last = n == remaining;
    std::int32_t part = 0;
    if (spanning && (room <= n || (last && tight))) {
      part = tight ? room - kSpareMargin : room;
      if (part < 0) part = 0;
      if (part > n) part = n;
      result = Put(record->outputHandle, buffer, part);
      if (result == 0) result = NextOutputVolume(record);
      if (result != 0) break;
      room = Engine().volumeBudget;
    }
    result = Put(record->outputHandle, buffer + part, n - part);
    room -= n - part;
    remaining -= n;
    RaiseEvent(record, kEvCopyProgress, static_cast<std::int32_t>(record->packedSize) - remaining);
  }
  MemFree(buffer);
  return result;
}

}  // namespace

std::int16_t AddMemberRemovable(MemberRecord* record) {
  EngineState& e = Engine();
  const std::int16_t output = record->outputHandle;
  const std::int16_t drive = DriveOfPath(FileNameOf(output));
  if (e.volumeBudget == 0) {
    // Without a figure every member would be cut at nothing, disk after disk.
    const std::int32_t free = DriveFreeBytes(drive);
    if (free < 0) return kErrFailed;
    e.volumeBudget = free;
  }
  const std::int32_t at = FileTell(output);
  if (at < 0) return kErrFailed;
  const std::int32_t room = e.volumeBudget - at;

  char tempName[kNameField];
  if (!TempMemberName(record, tempName)) return kErrNoMemory;
  const std::int16_t temp = FileOpen(tempName, kOpenRead | kOpenWrite | kOpenCreate);
  if (temp < 0) return kErrCreate;
  record->outputHandle = temp;
  const std::int16_t volume = e.volumeNumber;
  record->volumeBytes[0] = static_cast<std::uint8_t>(volume);

  bool tight = false;
  const std::int32_t end = PackIntoTemp(record, room, &tight);
  const bool closed = FileClose(temp) == 0;
  record->outputHandle = output;
  std::int16_t result = end < 0 ? static_cast<std::int16_t>(end) : (closed ? 0 : kErrWrite);
  if (result == 0) {
    const std::int16_t packed = FileOpen(tempName, kOpenRead);
    if (packed < 0) {
      result = kErrRead;
    } else {
      result = CopyOntoVolumes(record, packed, end, room, tight);
      FileClose(packed);
    }
  }
  PathRemove(tempName);
  if (result < 0) {
    // Before any switch the volume still ends where the member began.
    if (e.volumeNumber == volume) SettleFailedMember(output, at);
    e.replacing = false;
  }
  return result;
}

}  // namespace stub16
