// The method-1 path of one member: its bytes copied in blocks, checksummed as
// they lie in the archive and deciphered after that.
#include <algorithm>

#include "codec/cipher.h"
#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "codec/decoder_internal.h"
#include "engine/engine_state.h"
#include "services/services.h"

namespace stub16 {

namespace {

constexpr std::uint16_t kStoredBuffer = kStoredBlock;
constexpr std::uint16_t kStoredBufferMin = 512;  // halving stops below this
constexpr int kBlocksPerEvent = kStoredBlocksPerEvent;

}  // namespace

std::int16_t CopyStoredData(MemberRecord* record) {
  // Stored bytes are the file's bytes: sizes that differ mean one of them is
  // damaged, and the checksum, which covers the data only, cannot tell.
  if (record->packedSize != record->originalSize) return ReportDamage(kErrBadHeader);
  std::uint16_t size = kStoredBuffer;
  std::uint8_t* buffer = nullptr;
  for (;;) {
    buffer = static_cast<std::uint8_t*>(MemAlloc(size));
    if (buffer != nullptr || size < kStoredBufferMin) break;
    size = static_cast<std::uint16_t>(size / 2);
  }
  if (buffer == nullptr) {
    RaiseEvent(record, kErrNoMemory, 0);
    return kErrNoMemory;
  }

  const EngineState& e = Engine();
  CodecState& c = Codec();
  c.runningChecksum = 0xFFFFFFFFu;
  std::uint32_t remaining = record->originalSize;
  std::int16_t result = 0;
  int blocks = 0;
  while (remaining != 0 && record->status != kStatusCancel) {
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(size, remaining));
    // A short read ends the copy; the checksum comparison then fails.
    if (FileRead(e.codecInput, buffer, n) < n) break;
    c.runningChecksum = CrcAddBlock(c.runningChecksum, buffer, n);
    if (e.encryptionActive) CipherDecryptBlock(buffer, n);
    result = DeliverOutput(buffer, n);
    if (result != 0) break;
    remaining -= n;
    if (e.eventCallback != nullptr && ++blocks == kBlocksPerEvent) {
      RaiseEvent(record, kEvExpandProgress, static_cast<std::int32_t>(record->originalSize - remaining));
      blocks = 0;
    }
  }

  MemFree(buffer);
  c.runningChecksum = ~c.runningChecksum;
  if (result != 0) return result;
  return record->status == kStatusCancel ? kErrCancelled : std::int16_t{0};
}

}  // namespace stub16
