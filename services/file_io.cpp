// Byte-stream operations on open handles: staged block transfers, single
// bytes, positions.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/host_stream.h"
#include "services/services_state.h"
#include "services/services.h"

namespace stub16 {

namespace {

// Grows the slot's staging buffer to the request. Under memory shortage the
// size is halved while the size tried is at least 512, so the last attempt
// is the first size below 512. False leaves the slot without a buffer; the
// next call tries again.
bool EnsureStaging(FileSlot& slot, std::uint16_t wanted) {
  if (slot.staging != nullptr && slot.stagingSize >= wanted) return true;
  MemFree(slot.staging);
  slot.staging = nullptr;
  slot.stagingSize = 0;
  for (std::uint16_t size = wanted; size > 0; size = static_cast<std::uint16_t>(size / 2)) {
    slot.staging = static_cast<unsigned char*>(MemAlloc(size));
    if (slot.staging != nullptr) {
      slot.stagingSize = size;
      return true;
    }
    if (size < kInitialStaging) break;
  }
  return false;
}

FileSlot* TransferSlot(std::int16_t handle, const void* buffer, std::uint16_t count) {
  FileSlot* slot = OpenSlot(handle);
  if (slot == nullptr || buffer == nullptr || count == 0) return nullptr;
  return EnsureStaging(*slot, count) ? slot : nullptr;
}

}  // namespace

std::uint16_t FileRead(std::int16_t handle, void* buffer, std::uint16_t count) {
  FileSlot* slot = TransferSlot(handle, buffer, count);
  if (slot == nullptr) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint16_t done = 0;
  while (done < count) {
    // The staging size sets the steps; the bytes go straight to the caller,
    // as a copy through the staging buffer would change nothing they see.
    const std::uint16_t chunk = std::min<std::uint16_t>(slot->stagingSize, count - done);
    const std::size_t got = host::Read(slot->stream, out + done, chunk);
    done = static_cast<std::uint16_t>(done + got);
    // The stream delivers less than asked only at the end or on an error:
    // asking again would only read the end once more.
    if (got < chunk) break;
  }
  return done;
}

std::uint16_t FileWrite(std::int16_t handle, const void* buffer, std::uint16_t count) {
  if (SinkSlot(handle) != nullptr) return buffer != nullptr ? count : 0;
  FileSlot* slot = TransferSlot(handle, buffer, count);
  if (slot == nullptr) return 0;
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::uint16_t done = 0;
  while (done < count) {
    const std::uint16_t chunk = std::min<std::uint16_t>(slot->stagingSize, count - done);
    const std::size_t put = host::Write(slot->stream, in + done, chunk);
    if (put == 0) break;
    done = static_cast<std::uint16_t>(done + put);
  }
  return done;
}

std::int16_t FileGetByte(std::int16_t handle) {
  FileSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return kSvcFailed;
  return static_cast<std::int16_t>(host::GetByteInline(slot->stream));
}

std::int16_t FilePutByte(std::int16_t byte, std::int16_t handle) {
  if (SinkSlot(handle) != nullptr) return static_cast<std::int16_t>(byte & 0xFF);
  FileSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return kSvcFailed;
  const int put = host::PutByteInline(slot->stream, byte & 0xFF);
  return put < 0 ? kSvcFailed : static_cast<std::int16_t>(put);
}

std::int32_t FileTell(std::int16_t handle) {
  FileSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return kSvcFailed;
  const std::int64_t position = host::Tell(slot->stream);
  // A position beyond the 32-bit range cannot be told; -1 rather than a
  // wrapped value that would point somewhere else in the file.
  if (position < 0 || position > std::numeric_limits<std::int32_t>::max()) return kSvcFailed;
  return static_cast<std::int32_t>(position);
}

std::int32_t FileSeek(std::int16_t handle, std::int32_t offset, std::int16_t origin) {
  FileSlot* slot = OpenSlot(handle);
  if (slot == nullptr || origin < 0 || origin > 2) return kSvcFailed;
  const std::int64_t before = host::Tell(slot->stream);
  if (host::Seek(slot->stream, offset, origin) != 0) return kSvcFailed;
  const std::int32_t after = FileTell(handle);
  // A position the 32-bit result cannot tell is a failed seek, and a failed
  // seek leaves the file where it was: a caller that gives up on it must not
  // read on from somewhere else.
  if (after < 0 && before >= 0) host::Seek(slot->stream, before, 0);
  return after;
}

std::int64_t FileTellWide(std::int16_t handle) {
  FileSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return kSvcFailed;
  const std::int64_t position = host::Tell(slot->stream);
  return position < 0 ? std::int64_t{kSvcFailed} : position;
}

std::int64_t FileSizeWide(std::int16_t handle) {
  FileSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return kSvcFailed;
  const std::int64_t here = host::Tell(slot->stream);
  if (here < 0 || host::Seek(slot->stream, 0, 2) != 0) return kSvcFailed;
  const std::int64_t size = host::Tell(slot->stream);
  if (host::Seek(slot->stream, here, 0) != 0) return kSvcFailed;
  return size < 0 ? std::int64_t{kSvcFailed} : size;
}

std::int16_t FileAtEnd(std::int16_t handle) {
  FileSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return kSvcFailed;
  return host::AtEnd(slot->stream) ? 1 : 0;
}

std::int16_t FileStatOpen(std::int16_t handle, FileStatus* status) {
  FileSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return kSvcBadHandle;
  if (status == nullptr) return kSvcBadArgument;
  if (slot->statusKnown) {
    *status = slot->status;
    return 0;
  }
  const std::int16_t result = PathStat(slot->name, status);
  if (result == 0 && slot->readOnly) {
    slot->status = *status;
    slot->statusKnown = true;
  }
  return result;
}

}  // namespace stub16
