// Copies between files of the file table: a member (header and data) into
// another archive, a counted run of bytes, and a whole file to a new path.
// Each takes one buffer of 4096 bytes or less, reports progress with event
// 43 and stops when the status word of the event's record becomes 30.
#include "engine/base_internal.h"

namespace stub16 {

namespace {

constexpr std::uint16_t kCopyBuffer = 4096;

bool ValidHandle(std::int16_t handle) { return handle >= 0 && handle < kFileSlots; }

std::uint16_t ChunkOf(std::uint16_t buffer, std::uint32_t remaining) {
  return remaining < buffer ? static_cast<std::uint16_t>(remaining) : buffer;
}

// The data of a member that runs on into the next volume ends where the next
// member signature begins, or with this volume's file. The source stays where
// it is.
std::int32_t ContinuedDataLength(std::int16_t source) {
  const std::int32_t here = FileTell(source);
  if (here < 0) return kErrRead;
  std::int32_t next = FindArchiveStart(nullptr, source);
  if (next == kErrNotArchive) {
    next = FileSeek(source, 0, 2);
    if (FileSeek(source, here, 0) < 0 || next < 0) return kErrRead;
  }
  if (next < 0) return next;
  return next - here;
}

std::int16_t CopyMemberData(std::int16_t source, std::int16_t destination, MemberRecord* record,
                            std::uint8_t* buffer, std::uint16_t size) {
  record->outputHandle = destination;  // the header must land where the data goes
  const std::int16_t written = WriteMemberHeader(record);
  if (written < 0) return written;

  std::uint32_t count = record->packedSize;
  if ((record->flags & kFlagContinues) != 0) {
    const std::int32_t length = ContinuedDataLength(source);
    if (length < 0) return static_cast<std::int16_t>(length);
    count = static_cast<std::uint32_t>(length);
  }

  std::uint32_t remaining = count;
  while (remaining > 0) {
    const std::uint16_t chunk = ChunkOf(size, remaining);
    if (FileRead(source, buffer, chunk) != chunk) return kErrRead;
    if (FileWrite(destination, buffer, chunk) != chunk) return kErrWrite;
    remaining -= chunk;
    RaiseEvent(record, kEvCopyProgress, static_cast<std::int32_t>(count - remaining));
    if (record->status == kStatusCancel) return kErrCancelled;
  }
  return 0;
}

// Leaves nothing half-made behind: a destination whose copy failed is removed.
std::int16_t FinishCopy(const char* destination, std::int16_t result, const FileStatus& status) {
  if (result < 0) {
    PathRemove(destination);
    return result;
  }
  // The time first: a read-only file can no longer have its time set.
  PathSetTime(destination, status.mtime);
  PathSetMode(destination, status.mode);
  return 0;
}

}  // namespace

std::int16_t CopyMember(std::int16_t source, std::int16_t destination, MemberRecord* record) {
  if (record == nullptr) return kErrBadArgument;
  if (!ValidHandle(source) || !ValidHandle(destination)) return kErrBadHandle;
  std::uint16_t size = kCopyBuffer;
  std::uint8_t* buffer = TakeHalvingBuffer(&size);
  if (buffer == nullptr) return kErrNoMemory;
  const std::int16_t result = CopyMemberData(source, destination, record, buffer, size);
  MemFree(buffer);
  return result;
}

std::int16_t CopyBytes(std::int16_t source, std::int16_t destination, std::int32_t count) {
  if (!ValidHandle(source) || !ValidHandle(destination)) return kErrBadHandle;
  if (count < 0) return kErrFailed;
  std::uint16_t size = kCopyBuffer;
  std::uint8_t* buffer = TakeHalvingBuffer(&size);
  if (buffer == nullptr) return kErrNoMemory;

  MemberRecord copy = FreshRecord();
  copy.inputHandle = source;
  copy.outputHandle = destination;
  copy.packedSize = static_cast<std::uint32_t>(count);

  std::uint32_t copied = 0;
  RaiseEvent(&copy, kEvCopyProgress, 0);
  while (copy.status != kStatusCancel && copied < copy.packedSize) {
    const std::uint16_t chunk = ChunkOf(size, copy.packedSize - copied);
    const std::uint16_t got = FileRead(source, buffer, chunk);
    if (got == 0) break;
    const std::uint16_t put = FileWrite(destination, buffer, got);
    copied += put;
    if (put != got) break;
    RaiseEvent(&copy, kEvCopyProgress, static_cast<std::int32_t>(copied));
  }
  MemFree(buffer);

  if (copy.status == kStatusCancel) return kErrCancelled;
  return copied < copy.packedSize ? kErrFailed : 0;
}

std::int16_t CopyFile(const char* source, const char* destination) {
  if (source == nullptr || *source == '\0' || destination == nullptr || *destination == '\0')
    return kErrBadArgument;
  FileStatus status;
  const std::int16_t stat = PathStat(source, &status);
  if (stat == kSvcNoMemory) return kErrNoMemory;
  if (stat < 0) return kErrBadHandle;  // as when the source cannot be opened
  // Measured where the copy will live; a failed query counts as no room.
  if (static_cast<std::int64_t>(PathFreeBytes(destination)) < static_cast<std::int64_t>(status.size))
    return kErrNoSpace;

  const std::int16_t in = FileOpen(source, kOpenRead);
  if (in < 0) return kErrBadHandle;
  const std::int16_t out = FileOpen(destination, kOpenWrite | kOpenCreate);
  if (out < 0) {
    FileClose(in);
    return kErrBadHandle;
  }
  std::int16_t result = CopyBytes(in, out, static_cast<std::int32_t>(status.size));
  FileClose(in);  // nothing of the copy depends on closing the source
  // Only a destination that was flushed and closed holds the copy.
  if (FileClose(out) < 0 && result == 0) result = kErrFailed;
  return FinishCopy(destination, result, status);
}

}  // namespace stub16
