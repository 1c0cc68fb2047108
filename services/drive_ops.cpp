// Drive operations: which drive a path is on, its kind, its space, and
// whether a disk is in it.
#include "services/services.h"

#include <limits>

#include "platform/host.h"

namespace stub16 {

namespace {

constexpr unsigned kDriveRemovable = 2;
constexpr unsigned kFailCriticalErrors = 1;  // SEM_FAILCRITICALERRORS

// Figures above 2 GiB would wrap negative in the 32-bit result and read as a
// failure; the largest positive value is reported instead.
std::int32_t Clamp32(std::int64_t bytes) {
  if (bytes > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(bytes);
}

}  // namespace

std::int16_t DriveOfPath(const char* path) {
  if (path == nullptr) return kSvcBadArgument;
  if (path[0] != '\0' && path[1] == ':') {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return static_cast<std::int16_t>(letter - 'A');
  }
  return static_cast<std::int16_t>(host::CurrentDrive());
}

std::int16_t DriveIsRemovable(std::int16_t drive) {
  return host::GetDriveType(drive) == kDriveRemovable ? 1 : 0;
}

std::int32_t DriveFreeBytes(std::int16_t drive) {
  if (drive < 0) return kSvcFailed;
  std::int64_t freeBytes = 0, totalBytes = 0;
  if (!host::DiskSpace(drive, &freeBytes, &totalBytes) || freeBytes < 0) return kSvcFailed;
  return Clamp32(freeBytes);
}

std::int32_t DriveTotalBytes(std::int16_t drive) {
  // A negative drive would become the default drive of the DOS call (drive
  // + 1 == 0); it names no drive here.
  if (drive < 0) return kSvcFailed;
  std::int64_t freeBytes = 0, totalBytes = 0;
  if (!host::DiskSpace(drive, &freeBytes, &totalBytes) || totalBytes < 0) return kSvcFailed;
  return Clamp32(totalBytes);
}

std::int16_t DriveHasDisk(std::int16_t drive) {
  // Without this an empty floppy drive would bring up the system's
  // critical-error box instead of failing.
  const unsigned previous = host::SetErrorMode(kFailCriticalErrors);
  const std::int32_t total = DriveTotalBytes(drive);
  host::SetErrorMode(previous);
  return total >= 0 ? 1 : 0;
}

std::int32_t PathFreeBytes(const char* path) {
  std::int64_t freeBytes = PathFreeBytesWide(path);
  return freeBytes < 0 ? kSvcFailed : Clamp32(freeBytes);
}

std::int64_t PathFreeBytesWide(const char* path) {
  if (path == nullptr) return kSvcFailed;
  std::int64_t freeBytes = 0;
  if (!host::PathFreeSpace(path, &freeBytes) || freeBytes < 0) return kSvcFailed;
  return freeBytes;
}

}  // namespace stub16
