// Plain copies for putting a package together: a counted run of bytes
// between open files, and a whole file to a new path.
#include "building/add_internal.h"
#include "building/package.h"
#include "services/services.h"

namespace stub16 {

namespace {

constexpr std::uint16_t kCopyChunk = 8192;

}  // namespace

std::int16_t CopyFileBytes(std::int16_t source, std::int16_t destination, std::int32_t count) {
  if (count < 0) return kErrFailed;
  auto* buffer = static_cast<std::uint8_t*>(MemAlloc(kCopyChunk));
  if (buffer == nullptr) return kErrFailed;
  std::int32_t copied = 0;
  while (copied < count) {
    const std::int32_t wanted = count - copied;
    const auto chunk = static_cast<std::uint16_t>(wanted < kCopyChunk ? wanted : kCopyChunk);
    const std::uint16_t got = FileRead(source, buffer, chunk);
    if (got == 0) break;
    const std::uint16_t put = FileWrite(destination, buffer, got);
    copied += put;
    if (put != got) break;
  }
  MemFree(buffer);
  return copied == count ? 0 : kErrFailed;
}

std::int16_t CopyWholeFile(const char* source, const char* destination) {
  if (source == nullptr || *source == '\0' || destination == nullptr || *destination == '\0') return kErrFailed;
  // Creating the destination would empty the source first.
  if (SameFile(source, destination)) return kErrFailed;
  const std::int16_t in = FileOpen(source, kOpenRead);
  if (in < 0) return kErrBadHandle;
  const std::int16_t out = FileOpen(destination, kOpenWrite | kOpenCreate);
  if (out < 0) {
    FileClose(in);
    return kErrBadHandle;
  }
  FileStatus status;
  std::int16_t result = kErrFailed;
  if (FileStatOpen(in, &status) == 0 && status.size <= 0x7FFFFFFFu) {
    result = CopyFileBytes(in, out, static_cast<std::int32_t>(status.size));
  }
  FileClose(in);
  // A write that fails only at the close leaves the copy short.
  if (FileClose(out) != 0) result = kErrFailed;
  if (result != 0) PathRemove(destination);
  return result;
}

}  // namespace stub16
