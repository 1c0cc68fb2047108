// Switching to the next output volume: the full disk keeps its volume under
// the archive's name, and the work file starts again on the next disk.
#include <cstring>

#include "building/volume.h"
#include "engine/engine_state.h"

namespace stub16 {

namespace {

constexpr int kPasses = 10;
constexpr std::int32_t kLeastFree = 4096;

bool CopyName(const char* name, char (&out)[kNameField]) {
  if (name == nullptr || std::strlen(name) >= sizeof out) return false;
  std::strcpy(out, name);
  return true;
}

// Old members are copied behind the new ones only after the add phase; once
// the first volume is closed they could no longer be read.
bool HoldsOldMembers(const EngineState& e) {
  if (e.archiveHandle < 0) return false;
  const std::int32_t here = FileTell(e.archiveHandle);
  const std::int32_t length = FileSeek(e.archiveHandle, 0, 2);
  FileSeek(e.archiveHandle, here, 0);
  return length < 0 || length - e.archiveStart > kHeaderBase;
}

struct HeldSlots {
  std::int16_t archive = -1;
  std::int16_t work = -1;
  void Release() const {
    if (archive >= 0) FileReleaseSlot(archive);
    if (work >= 0) FileReleaseSlot(work);
  }
};

// After a failed switch the closed files are gone from the session: a later
// open may be given the same slot, and closing the session would close it.
void Forget(const HeldSlots& held) {
  held.Release();
  EngineState& e = Engine();
  if (e.archiveHandle == held.archive) e.archiveHandle = -1;
  if (e.workHandle == held.work) e.workHandle = -1;
}

// The finished volume as it stands, to tell it from a fresh disk: starting
// the next volume on the same disk would truncate it.
struct VolumeMark {
  std::uint32_t size = 0;
  std::uint32_t mtime = 0;
};

bool StillInDrive(const char* archivePath, const VolumeMark& finished) {
  FileStatus status;
  return PathStat(archivePath, &status) == 0 && status.size == finished.size && status.mtime == finished.mtime;
}

// One pass on the disk now in the drive: the new work file, or -1.
std::int16_t TryDisk(MemberRecord* record, std::int16_t drive, std::int16_t capacityClass, const char* workPath) {
  if (DriveHasDisk(drive) == 0) {
    RaiseEvent(record, kEvVolumeNotReady, kErrNoDisk);
    return -1;
  }
  std::int16_t work = FileOpen(workPath, kOpenRead | kOpenWrite | kOpenCreate);
  if (work >= 0) {
    if (DriveFreeBytes(drive) > kLeastFree) return work;
    FileClose(work);
    PathRemove(workPath);
    RaiseEvent(record, kErrIncomplete, drive);
    return -1;
  }
  RaiseEvent(record, kEvVolumeNotReady, kErrCreate);
  if (Engine().eventCallback != nullptr) {
    RaiseEvent(record, kEvFormatVolume, static_cast<std::int32_t>(capacityClass) * 65536 + drive);
  } else {
    FormatDisk(drive, capacityClass, 0);
  }
  return FileOpen(workPath, kOpenRead | kOpenWrite | kOpenCreate);
}

}  // namespace

std::int16_t DiskCapacityClass(std::int32_t totalBytes) {
  if (totalBytes >= 1450000) return 3;
  if (totalBytes >= 1210000) return 1;
  if (totalBytes >= 730000) return 2;
  if (totalBytes >= kSmallestVolume) return 0;
  return kErrVolumeTooSmall;
}

std::int16_t FormatDisk(std::int16_t /*drive*/, std::int16_t /*capacityClass*/, std::int16_t /*zero*/) {
  return kErrVolume;
}

std::int16_t NextOutputVolume(MemberRecord* record) {
  if (record == nullptr) return kErrBadArgument;
  EngineState& e = Engine();
  char workPath[kNameField];
  char archivePath[kNameField];
  if (!CopyName(FileNameOf(record->outputHandle), workPath)) return kErrFailed;
  if (!CopyName(e.archiveName, archivePath)) return kErrFailed;
  const std::int16_t drive = DriveOfPath(workPath);
  if (DriveIsRemovable(drive) <= 0) return kErrFailed;
  if (HoldsOldMembers(e)) {
    RaiseEvent(record, kErrVolume, 0);
    return kErrVolume;
  }

  HeldSlots held;
  held.work = record->outputHandle;
  held.archive = e.archiveHandle;
  if (held.archive >= 0) FileClose(held.archive);
  // A volume whose last bytes did not reach the disk must not stand as one.
  const bool whole = FileClose(held.work) == 0;
  if (held.archive >= 0) FileReserveSlot(held.archive);
  FileReserveSlot(held.work);
  PathRemove(archivePath);
  if (!whole || PathRename(workPath, archivePath) != 0) {
    Forget(held);
    return whole ? kErrFailed : kErrWrite;
  }
  FileFlushAll();
  VolumeMark finished;
  FileStatus status;
  if (PathStat(archivePath, &status) == 0) finished = {status.size, status.mtime};

  const std::int16_t capacityClass = DiskCapacityClass(DriveTotalBytes(drive));
  if (capacityClass < 0) {
    RaiseEvent(record, kErrVolumeTooSmall, 0);
    Forget(held);
    return kErrVolumeTooSmall;
  }

  std::int16_t work = -1;
  for (int pass = 1; pass <= kPasses && work < 0; ++pass) {
    RaiseEvent(record, kEvNewOutputVolume, 0);
    if (record->status != kStatusNormal || pass == kPasses) break;
    if (StillInDrive(archivePath, finished)) continue;
    work = TryDisk(record, drive, capacityClass, workPath);
  }
  if (work < 0) {
    Forget(held);
    RaiseEvent(record, kEvCancelled, 0);
    return kErrCancelled;
  }

  std::int16_t archive = FileOpen(archivePath, kOpenRead | kOpenWrite | kOpenCreate);
  if (archive < 0) {
    FileClose(work);
    PathRemove(workPath);
    Forget(held);
    return kErrBadHandle;
  }
  held.Release();
  if (held.archive >= 0) {
    std::int16_t old = held.archive;
    FileSwapSlots(&old, &archive);
  } else {
    e.archiveHandle = archive;
  }
  std::int16_t oldWork = held.work;
  FileSwapSlots(&oldWork, &work);

  record->flags = static_cast<std::int16_t>(record->flags | kFlagContinues);
  e.volumeNumber = static_cast<std::int16_t>(e.volumeNumber + 1);
  e.volumeBudget = DriveFreeBytes(drive);
  record->volumeBytes[0] = static_cast<std::uint8_t>(e.volumeNumber);
  record->outputHandle = work;
  const std::int16_t header = WriteMemberHeader(record);
  if (header < 0) return header;
  e.volumeBudget -= FileTell(work);
  return 0;
}

}  // namespace stub16
