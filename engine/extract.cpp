// Expansion of one member: ExtractMember runs the codec between the archive
// and a temporary file and checks the member's CRC-32.
#include <cstdint>

#include "building/text_convert.h"
#include "building/volume_read.h"
#include "codec/cipher.h"
#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "codec/decoder.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/extract_internal.h"
#include "engine/extract_jobs.h"
#include "services/services.h"

namespace stub16 {

namespace {

// Gives the archive back as the record's input after a spread member was
// expanded from its collected copy.
void DropCollected(MemberRecord* record, std::int16_t archive, char* collected) {
  if (collected == nullptr) return;
  FileClose(record->inputHandle);
  PathRemove(collected);
  MemFree(collected);
  record->inputHandle = archive;
}

// `prepared`: the member was expanded by a job; its result stands in for
// the decoder's.
std::int16_t ExpandByMethod(MemberRecord* record, PreparedExpansion* prepared) {
  switch (record->method) {
    case kMethodStored: {
      RaiseEvent(record, kEvStoredBegin, 0);
      std::int16_t r = prepared != nullptr ? ReplayStored(record, prepared) : CopyStoredData(record);
      if (r < 0) {
        SkipMemberData(record);
      } else {
        RaiseEvent(record, kEvExpanded, 0);
      }
      return r;
    }
    case kMethodCompressed: {
      std::int16_t r = prepared != nullptr ? ReplayCompressed(record, prepared) : ExpandMemberData(record);
      if (r == 0) RaiseEvent(record, kEvExpanded, 0);
      return r;
    }
    default:
      RaiseEvent(record, kEvUnknownMethod, 0);
      SkipMemberData(record);
      return 0;
  }
}

}  // namespace

std::int16_t ExtractMember(MemberRecord* record) {
  EngineState& e = Engine();
  if (record->inputHandle < 0 || record->outputHandle < 0) return kErrBadHandle;

  // The free space that counts is that of the file system that will hold the
  // output, which on a POSIX host need not be the drive's root.
  // A sink takes no room.
  std::int64_t needed = record->originalSize;
  if (record->flags & kFlagContinues) needed += record->packedSize;
  // The 32-bit figure is capped at 2 GiB; members may be larger.
  std::int64_t available = FileIsSink(record->outputHandle) ? needed : PathFreeBytesWide(record->name);
  if (available >= 0 && !FileIsSink(record->outputHandle)) available = FreeForMember(available, needed, record->name);
  if (available < 0 || available < needed) {
    RaiseEvent(record, kErrNoSpace, DriveOfPath(record->name));
    SkipMemberData(record);
    return kErrNoSpace;
  }

  RunningChecksum() = 0xFFFFFFFFu;
  if (CrcTableBuild() < 0) {
    SkipMemberData(record);
    return kErrNoMemory;
  }

  const std::int16_t archive = record->inputHandle;
  char* collected = nullptr;
  if (record->flags & kFlagContinues) {
    std::int16_t r = CollectSpreadMember(record, &collected);
    if (r != 0) return r;
  }

  e.encryptionActive = (record->flags & kFlagEncrypted) != 0;
  if (e.encryptionActive) {
    if (!PasswordMatches(record)) {
      RaiseEvent(record, kErrPassword, 0);
      SkipMemberData(record);
      DropCollected(record, archive, collected);
      e.encryptionActive = false;
      return kExtractSkipped;
    }
    CipherReset(e.password);
  }

  e.codecInput = record->inputHandle;
  e.codecOutput = record->outputHandle;
  e.outputHook = ((record->flags & kFlagText) && e.textConversion) ? SelectTextFilter(record) : nullptr;

  std::int16_t result = ExpandByMethod(record, TakePreparedExpansion(record));
  // A cancel given once the data is all out (while event 7 is handled) is a
  // cancel all the same: the member is neither checked nor put in place, and
  // its old file stays.
  if (result == 0 && record->status == kStatusCancel) result = kErrCancelled;
  if (result == kErrWrite) RaiseEvent(record, kErrWrite, 0);
  // Damaged data (a stream that breaks the format or does not fit the
  // member's sizes) is reported as such; a checksum over it says nothing more.
  if (result == kErrBadHeader) RaiseEvent(record, kErrBadHeader, 0);

  if (result != kErrBadHeader && record->status != kStatusCancel && record->checksum != RunningChecksum()) {
    RaiseEvent(record, kErrChecksum, static_cast<std::int32_t>(RunningChecksum()));
    result = kErrChecksum;
  }

  e.outputHook = nullptr;
  e.encryptionActive = false;
  DropCollected(record, archive, collected);
  return result;
}

}  // namespace stub16
