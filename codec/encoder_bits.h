// The encoder's bit output, inline: bits gather most significant first in a
// 64-bit accumulator and leave as whole bytes into the output buffer, which
// FlushOutput hands on when it is nearly full.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/encoder.h"

namespace stub16 {

// Appends the low n bits of value (value < 2^n). At most 64 bits may be
// pending; a token needs at most 16 + 16 + 11 = 43 on top of the 7 left over.
inline void PutBits(BitOutput& o, unsigned n, unsigned value) {
  o.acc = (o.acc << n) | value;
  o.bits += n;
}

// Moves the whole pending bytes to the buffer with one 8-byte store; needs 8
// bytes of room at out.
inline void DrainBits(BitOutput& o) {
  if (o.bits < 8) return;
  std::uint64_t word = o.acc << (64 - o.bits);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  std::memcpy(o.out, &word, 8);
  o.out += o.bits >> 3;
  o.bits &= 7;
}

// Drains and flushes when the buffer is nearly full; true once the output
// has overrun (nothing more needs to be written then).
inline bool DrainAndCheck(EncoderState& e) {
  DrainBits(e.bits);
  if (e.bits.out >= e.bits.limit) FlushOutput();
  return e.overrun;
}

}  // namespace stub16
