// The method-2 path of one member: chunks from the decoder to the output,
// through the output hook byte by byte when one is set.
#include <algorithm>

#include "codec/codec_state.h"
#include "codec/decoder_internal.h"
#include "engine/engine_state.h"
#include "services/services.h"

namespace stub16 {

namespace {
thread_local DecoderIo g_io;
}

DecoderIo& ThreadDecoderIo() { return g_io; }

std::int16_t DeliverOutput(const std::uint8_t* bytes, std::uint16_t count) {
  if (g_io.input != nullptr) {
    if (g_io.write == nullptr) return 0;
    return g_io.write(g_io.context, bytes, count) ? std::int16_t{0} : kErrWrite;
  }
  const EngineState& e = Engine();
  if (e.outputHook != nullptr) {
    // A hook that reports a failed write fails the member: its output would
    // be incomplete.
    for (std::uint16_t i = 0; i < count; ++i)
      if (e.outputHook(bytes[i], e.codecOutput) < 0) return kErrWrite;
    return 0;
  }
  return FileWrite(e.codecOutput, bytes, count) == count ? std::int16_t{0} : kErrWrite;
}

std::int16_t ExpandMemberData(MemberRecord* record) {
  auto* buffer = static_cast<std::uint8_t*>(MemAlloc(kExpandBufferSize));
  if (buffer == nullptr) return kErrNoMemory;

  CodecState& c = Codec();
  c.bytesLeft = record->packedSize;
  c.bytesDone = 0;
  std::int16_t result = ExpandBegin();
  std::uint32_t remaining = result == 0 ? record->originalSize : 0;
  const std::atomic<bool>* abandon = g_io.abandon;
  while (remaining != 0 && record->status != kStatusCancel) {
    if (abandon != nullptr && abandon->load(std::memory_order_relaxed)) {
      result = kErrCancelled;
      break;
    }
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(remaining, kWindowSize));
    result = ExpandChunk(record, n, buffer);
    if (result == 0 && c.bytesDone >= g_io.quietBytes) result = DeliverOutput(buffer + kWindowSize, n);
    if (result != 0) break;
    c.bytesDone += n;
    remaining -= n;
  }
  if (result == 0 && record->status != kStatusCancel) result = ExpandFinish(record);

  MemFree(buffer);
  c.runningChecksum = ~c.runningChecksum;
  if (result != 0) return result;
  return record->status == kStatusCancel ? kErrCancelled : std::int16_t{0};
}

}  // namespace stub16
