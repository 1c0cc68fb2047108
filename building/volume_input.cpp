// Switching to the next input volume: the archive (and the session's work
// file) are closed, their slots are held, and the next disk is asked for
// until one carries the volume that comes next.
#include <cstring>

#include "building/volume.h"
#include "engine/engine_state.h"

namespace stub16 {

namespace {

constexpr int kPasses = 10;

// FileNameOf's text lives in the slot; closing the file frees it.
bool CopyName(std::int16_t handle, char (&out)[kNameField]) {
  const char* name = FileNameOf(handle);
  if (name == nullptr || std::strlen(name) >= sizeof out) return false;
  std::strcpy(out, name);
  return true;
}

struct HeldSlots {
  std::int16_t archive = -1;
  std::int16_t work = -1;
  void Release() const {
    if (archive >= 0) FileReleaseSlot(archive);
    if (work >= 0) FileReleaseSlot(work);
  }
};

// A disk is the right one when its first header carries the volume byte that
// comes next; for a member being continued, that header must also be the
// continuation of this very member, so that no part of another set of disks
// is ever taken for it.
bool RightDisk(const MemberRecord* record, std::int16_t archive) {
  MemberRecord scratch = FreshRecord();
  scratch.inputHandle = archive;
  if (ReadMemberHeader(&scratch) < 0) return false;
  const auto wanted = static_cast<std::uint8_t>(Engine().volumeNumber + 1);
  if (scratch.volumeBytes[0] != wanted) return false;
  if ((record->flags & kFlagContinues) == 0) return true;
  return (scratch.flags & kFlagContinues) != 0 && scratch.checksum == record->checksum &&
         scratch.packedSize == record->packedSize && scratch.originalSize == record->originalSize;
}

// One try of the disk now in the drive: both files reopened, or nothing.
bool TryDisk(const MemberRecord* record, const char* archivePath, const char* workPath,
             std::int16_t* archive, std::int16_t* work) {
  *work = -1;
  if (workPath != nullptr) {
    *work = FileOpen(workPath, kOpenRead | kOpenWrite | kOpenCreate);
    if (*work < 0) return false;
  }
  *archive = FileOpen(archivePath, kOpenRead);
  if (*archive >= 0 && RightDisk(record, *archive)) return true;
  if (*archive >= 0) FileClose(*archive);
  if (*work >= 0) {
    FileClose(*work);
    PathRemove(workPath);
  }
  return false;
}

}  // namespace

std::int16_t NextInputVolume(MemberRecord* record) {
  if (record == nullptr) return kErrBadArgument;
  EngineState& e = Engine();
  char archivePath[kNameField];
  if (!CopyName(record->inputHandle, archivePath)) return kErrFailed;
  char workPath[kNameField];
  const bool writesWork = e.workHandle >= 0 && CopyName(e.workHandle, workPath);
  // Checked before anything is closed: on a fixed drive there is no next
  // disk, and the archive and the work file must stay as they are.
  const std::int16_t drive = DriveOfPath(archivePath);
  if (DriveIsRemovable(drive) <= 0) return kErrFailed;

  HeldSlots held;
  held.archive = record->inputHandle;
  FileClose(held.archive);
  FileReserveSlot(held.archive);
  if (writesWork) {
    held.work = e.workHandle;
    FileClose(held.work);
    FileReserveSlot(held.work);
    PathRemove(workPath);  // it is started again on the next disk
  }

  bool accepted = false;
  std::int16_t archive = -1;
  std::int16_t work = -1;
  for (int pass = 1; pass <= kPasses && !accepted; ++pass) {
    RaiseEvent(record, kEvNextInputVolume, e.volumeNumber + 2);
    if (record->status != kStatusNormal || pass == kPasses) break;
    if (DriveHasDisk(drive) == 0) continue;
    accepted = TryDisk(record, archivePath, writesWork ? workPath : nullptr, &archive, &work);
  }
  held.Release();

  if (!accepted) {
    // The closed handles must not outlive the switch: a later open may be
    // given the same slot, and closing the session would close that file.
    if (e.archiveHandle == held.archive) e.archiveHandle = -1;
    if (writesWork) e.workHandle = -1;
    record->inputHandle = -1;
    RaiseEvent(record, kEvCancelled, 0);
    return kErrCancelled;
  }

  e.volumeNumber = static_cast<std::int16_t>(e.volumeNumber + 1);
  std::int16_t oldArchive = held.archive;
  FileSwapSlots(&oldArchive, &archive);
  if (writesWork) {
    std::int16_t oldWork = held.work;
    FileSwapSlots(&oldWork, &work);
  }
  return 0;
}

}  // namespace stub16
