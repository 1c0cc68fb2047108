// The host functions whose names <windows.h> turns into macros (GetDriveType,
// RemoveDirectory): defined here, in a file without it, on bodies that live
// beside the rest of the layer.
#include "platform/windows/internal.h"

namespace stub16::host {

unsigned GetDriveType(int drive) {
  if (windows::IsMapped(drive)) {
    DriveConfig config;
    return DriveInfo(drive, &config) ? static_cast<unsigned>(config.kind) : 0;
  }
  return windows::SystemDriveType(drive);
}

int RemoveDirectory(const char* dosPath) { return windows::RemoveDirectoryAt(dosPath); }

}  // namespace stub16::host
