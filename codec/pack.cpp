// Packing one member: the source's status into the record, compression with
// the stored fall-back, the stored copy, the check that the archive holds
// what was written, the check bytes and the progress events.
#include "codec/pack.h"

#include <algorithm>
#include <cstring>

#include "codec/cipher.h"
#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "codec/encoder.h"
#include "codec/pack_job.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "services/services.h"
#include "services/services_internal.h"

namespace stub16 {

namespace {

// Files of these types are packed already; compressing them again does not pay.
constexpr char kStoredTypes[] = ".ARQ.ZIP.ZOO.ARC.ARJ.LBR.PAK.LZH.CAB";
constexpr std::size_t kTypeLength = 4;  // the dot and three letters

constexpr std::uint16_t kStoreBuffer = 4096;
constexpr std::uint16_t kStoreBufferMin = 512;  // halving stops below this
constexpr int kBlocksPerEvent = 2;

bool IsStoredType(const MemberRecord& record) { return IsStoredTypeName(record.name); }

// The archive could not take the member's data: back to where it began, so
// the caller can write the header over what is there.
std::int16_t Incomplete(MemberRecord* record, std::int32_t start) {
  const std::int16_t output = record->outputHandle;
  if (start >= 0) FileSeek(output, start, 0);
  const char* name = FileNameOf(output);
  const std::int16_t drive = name != nullptr ? DriveOfPath(name) : std::int16_t{0};
  RaiseEvent(record, kErrIncomplete, drive);
  return kErrIncomplete;
}

std::int16_t Failed(MemberRecord* record, std::int16_t result) {
  RaiseEvent(record, result, 0);
  return result;
}

// Buffered bytes are pushed to the file, so that a full disk shows now and
// not only when the archive is closed.
bool FlushOutputFile(std::int16_t handle) {
  host::Stream* stream = FileStream(handle);
  return stream != nullptr && host::Flush(stream) == 0;
}

// Whether data packed ahead stands for compressing the input now: the file
// as it was read then (size and time), no cipher (a job never enciphers),
// and an archive limit that cannot have cut the encoder short where the job
// ran without one. A piece the encoder hands on holds at most its output
// buffer, and the packed bytes before it never pass the source's size.
bool AheadStands(const PackedData* ahead, std::int16_t output, const FileStatus& status, std::int64_t sourceSize,
                 std::int64_t room) {
  if (ahead == nullptr || !ahead->complete || Engine().encryptionActive) return false;
  // Output that may be spread over volumes is written as it is packed.
  const char* name = FileNameOf(output);
  if (name == nullptr || DriveIsRemovable(DriveOfPath(name)) != 0) return false;
  if (status.size != ahead->seenSize || status.mtime != ahead->seenTime || sourceSize != ahead->seenSize) return false;
  if (ahead->overrun) return room >= sourceSize + kOutputBufferSize + 16;
  return static_cast<std::int64_t>(ahead->packedSize) <= room;
}

}  // namespace

bool IsStoredTypeName(const char* name) {
  const std::size_t length = strnlen(name, kNameField);
  const char* dot = nullptr;
  for (std::size_t i = 0; i < length; ++i)
    if (name[i] == '.') dot = name + i;
  if (dot == nullptr || static_cast<std::size_t>(name + length - dot) != kTypeLength) return false;
  return std::search(std::begin(kStoredTypes), std::end(kStoredTypes) - 1, dot, dot + kTypeLength) !=
         std::end(kStoredTypes) - 1;
}

std::int16_t StoreMemberData(MemberRecord* record) {
  std::uint16_t size = kStoreBuffer;
  std::uint8_t* buffer = nullptr;
  for (;;) {
    buffer = static_cast<std::uint8_t*>(MemAlloc(size));
    if (buffer != nullptr || size < kStoreBufferMin) break;
    size = static_cast<std::uint16_t>(size / 2);
  }
  if (buffer == nullptr) {
    RaiseEvent(record, kErrNoMemory, 0);
    return kErrNoMemory;
  }

  CodecState& c = Codec();
  const EngineState& engine = Engine();
  c.bytesDone = 0;
  Encoder().packedWritten = 0;
  c.runningChecksum = 0xFFFFFFFFu;
  CrcTableBuild();
  CipherBeginMember(record);

  const std::int16_t in = record->inputHandle;
  const std::int16_t out = record->outputHandle;
  std::uint32_t remaining = record->originalSize;
  std::int16_t result = 0;
  int blocks = 0;
  while (remaining > 0 && record->status != kStatusCancel) {
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(size, remaining));
    const std::uint16_t got = FileRead(in, buffer, n);
    if (got < n && FileAtEnd(in) != 1) {
      result = kErrRead;
      break;
    }
    if (got == 0) break;
    if (engine.encryptionActive) CipherEncryptBlock(buffer, got);
    const std::uint16_t put = FileWrite(out, buffer, got);
    c.bytesDone += got;
    c.runningChecksum = CrcAddBlock(c.runningChecksum, buffer, got);
    if (put != got) {
      result = kErrIncomplete;
      break;
    }
    remaining -= got;
    if (engine.eventCallback != nullptr && ++blocks == kBlocksPerEvent) {
      RaiseEvent(record, kEvPacking, static_cast<std::int32_t>(c.bytesDone));
      blocks = 0;
    }
    // A source shorter than its status said: the member holds what it gave.
    if (got < n) break;
  }

  record->originalSize = c.bytesDone;
  record->packedSize = c.bytesDone;
  record->checksum = ~c.runningChecksum;
  CipherMakeCheckBytes(record);
  MemFree(buffer);
  if (result != 0) return result;
  // A copy cut short by a cancel request must not stand as the member.
  return record->status == kStatusCancel ? kErrCancelled : std::int16_t{0};
}

std::int16_t PackMemberData(MemberRecord* record) {
  // Taken at once, so that it serves this member or none.
  const PackedData* const ahead = TakePackedOffer();
  if (record == nullptr) return kErrBadArgument;
  const std::int16_t input = record->inputHandle;
  const std::int16_t output = record->outputHandle;
  if (input < 0 || output < 0 || FileStream(input) == nullptr || FileStream(output) == nullptr)
    return kErrBadHandle;

  CrcTableBuild();
  FileStatus status;
  const std::int16_t stat = FileStatOpen(input, &status);
  if (stat != 0) return Failed(record, stat == kErrNoMemory ? kErrNoMemory : kErrRead);
  // A member holds 32-bit sizes (the status reports larger files as the
  // largest one): a larger file is refused before any of it is read.
  const std::int64_t sourceSize = FileSizeWide(input);
  if (sourceSize < 0) return Failed(record, kErrRead);
  if (sourceSize > kMaxMemberBytes) return Failed(record, kErrMemberTooLarge);
  record->time = status.mtime;
  record->mode = status.mode;
  record->user = status.user;
  record->group = status.group;
  record->originalSize = status.size;
  record->method = kMethodCompressed;

  EngineState& engine = Engine();
  RaiseEvent(record, engine.replacing ? kEvReplacing : kEvPacking, 0);
  // Cleared at once, so that a member that fails does not pass it on.
  engine.replacing = false;

  CipherBeginMember(record);
  engine.codecInput = input;
  engine.codecOutput = output;
  // The data and the end record behind it must stay within the archive
  // limit: every walk refuses an archive past it.
  const std::int64_t at = FileTellWide(output);
  if (at < 0) return Incomplete(record, -1);
  const std::int64_t room = engine.archiveLimit - kHeaderBase - at;
  if (room < 0) return Failed(record, kErrArchiveLimit);
  const auto start = static_cast<std::int32_t>(at);

  EncoderState& e = Encoder();
  e.overrun = IsStoredType(*record);
  if (!e.overrun) {
    e.packedBudget = static_cast<std::uint32_t>(std::min<std::int64_t>(room, 0xFFFFFFFF));
    // What was packed ahead saves the compression, and nothing else: every
    // check before and after stays here.
    const std::int16_t r = AheadStands(ahead, output, status, sourceSize, room) ? ReplayPackedData(record, *ahead, output)
                                                                         : CompressMemberData(record);
    e.packedBudget = 0xFFFFFFFFu;
    if (r == kErrIncomplete) return Incomplete(record, start);
    if (r < 0) return Failed(record, r);
  }
  if (e.overrun) {
    // Stored from the first byte, over whatever the compressed attempt wrote.
    record->method = kMethodStored;
    if (FileSeek(output, start, 0) != start) return Incomplete(record, start);
    if (static_cast<std::int64_t>(record->originalSize) > room) return Failed(record, kErrArchiveLimit);
    if (FileSeek(input, 0, 0) != 0) return Failed(record, kErrRead);
    const std::int16_t r = StoreMemberData(record);
    if (r == kErrIncomplete) return Incomplete(record, start);
    if (r == kErrNoMemory) return r;  // the stored copy has sent its event
    if (r < 0) return Failed(record, r);
    // A source that grew since its size was taken.
    if (static_cast<std::int64_t>(record->packedSize) > room) return Failed(record, kErrArchiveLimit);
  }

  if (!FlushOutputFile(output)) return Incomplete(record, start);
  const char* name = FileNameOf(output);
  if (name != nullptr && DriveIsRemovable(DriveOfPath(name)) == 0) {
    const std::int64_t end = static_cast<std::int64_t>(start) + record->packedSize;
    if (end > FileTell(output)) return Incomplete(record, start);
  }

  RaiseEvent(record, kEvPacked, 0);
  CipherMakeCheckBytes(record);
  return 0;
}

}  // namespace stub16
