// The token queue: the decisions of the match finder, kept compactly until a
// block is written. Tokens come in groups of up to eight behind a flag byte
// whose bits, first token in bit 7, mark matches. A literal takes its byte; a
// match the low byte of its symbol (length - 3) and its distance code, high
// byte first. Symbol counts grow as tokens arrive, so the block's codes need
// no extra pass.
#include <cstring>

#include "codec/bit_input.h"
#include "codec/encoder.h"
#include "codec/encoder_bits.h"
#include "services/services.h"

namespace stub16 {

std::int16_t TokenQueueStart() {
  EncoderState& e = Encoder();
  if (e.tables == nullptr) e.tables = static_cast<BlockTables*>(MemAlloc(sizeof(BlockTables)));
  if (e.tables == nullptr) return kErrNoMemory;
  if (e.queue == nullptr) {
    // Smaller queues only make smaller blocks; the format stays the same.
    std::uint16_t size = kTokenQueueSize;
    while (size >= kTokenQueueMinimum) {
      e.queue = static_cast<std::uint8_t*>(MemAlloc(size));
      if (e.queue != nullptr) break;
      size = static_cast<std::uint16_t>(size / 10 * 9);
    }
    if (e.queue == nullptr) {
      MemFree(e.tables);
      e.tables = nullptr;
      return kErrNoMemory;
    }
    e.queueSize = size;
  }
  e.queueCut = e.queueSize != kTokenQueueSize;
  BlockTables& t = *e.tables;
  e.queue[0] = 0;
  std::memset(t.mainCounts, 0, sizeof t.mainCounts);
  std::memset(t.distanceCounts, 0, sizeof t.distanceCounts);
  e.mask = 0;
  e.queuePos = 0;
  e.flagIndex = 0;
  e.bits.acc = 0;
  e.bits.bits = 0;
  e.bits.out = t.out;
  e.bits.limit = t.out + kOutputBufferSize;
  return 0;
}

void QueueToken(unsigned symbol, unsigned distanceCode) { QueueTokenInto(Encoder(), symbol, distanceCode); }

void TokenQueueFinish() {
  EncoderState& e = Encoder();
  if (e.tables != nullptr && !e.overrun) {
    EmitBlock();
    if (!e.overrun) {
      // Completes a partly filled last byte with zero bits.
      PutBits(e.bits, kStreamEndPadBits, 0);
      DrainBits(e.bits);
      FlushOutput();
    }
  }
  MemFree(e.queue);
  e.queue = nullptr;
  e.queueSize = 0;
  MemFree(e.tables);
  e.tables = nullptr;
}

}  // namespace stub16
