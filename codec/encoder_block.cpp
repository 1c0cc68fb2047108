// Block output: the three code tables of a block, its tokens, and the bytes'
// way out (overrun test, cipher, checksum, write).
#include <bit>
#include <cstring>

#include "codec/cipher.h"
#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "codec/encoder.h"
#include "codec/encoder_bits.h"
#include "engine/engine_state.h"
#include "services/services.h"

namespace stub16 {

namespace {

// Code-length symbols: 0 one zero, 1 a run of 3..18 zeros (4-bit field),
// 2 a run of 20..531 zeros (9-bit field), L + 2 a length L.
constexpr unsigned kOneZero = 0;
constexpr unsigned kShortRun = 1;
constexpr unsigned kLongRun = 2;

// Main lengths in use: the trailing zeros are not sent.
unsigned UsedMainLengths(const BlockTables& t) {
  unsigned n = kMainSymbolCount;
  while (n > 0 && t.mainLengths[n - 1] == 0) --n;
  return n;
}

void PutSmall(BlockTables& t, unsigned symbol) {
  EncoderState& e = Encoder();
  PutBits(e.bits, t.smallLengths[symbol], t.smallCodes[symbol]);
  DrainAndCheck(e);
}

void Put(unsigned n, unsigned value) {
  EncoderState& e = Encoder();
  PutBits(e.bits, n, value);
  DrainAndCheck(e);
}

// The distance part of a match in one piece: the distance code followed by
// the distance's bits below its highest (none for codes 0 and 1). Entry
// k + 1 is for code k; entry 0 sends nothing and stands for a literal, so
// that a token of either kind is sent by the same steps.
struct DistanceSend {
  std::uint32_t high[kDistanceSymbolCount + 1];  // the code, shifted above the extra bits
  std::uint16_t mask[kDistanceSymbolCount + 1];  // the extra bits of a distance
  std::uint8_t bits[kDistanceSymbolCount + 1];   // code length plus extra bits
};

void MakeDistanceSend(const BlockTables& t, DistanceSend& d) {
  d.high[0] = 0;
  d.mask[0] = 0;
  d.bits[0] = 0;
  for (unsigned k = 0; k < kDistanceSymbolCount; ++k) {
    const unsigned extra = k > 1 ? k - 1 : 0;
    const unsigned length = t.smallLengths[k];
    // Codes of unused symbols were never set; the single-symbol form has
    // no lengths and sends the extra bits alone.
    const unsigned code = length != 0 ? t.smallCodes[k] : 0u;
    d.high[k + 1] = code << extra;
    d.mask[k + 1] = static_cast<std::uint16_t>((1u << extra) - 1u);
    d.bits[k + 1] = static_cast<std::uint8_t>(length + extra);
  }
}

// The pending whole bytes to `out` with one 8-byte store. Unlike DrainBits
// it takes any count of pending bits, none included, without a test.
[[gnu::always_inline]] inline void DrainInto(std::uint64_t acc, unsigned& bits, std::uint8_t*& out) {
  std::uint64_t word = acc << (63 - bits) << 1;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  std::memcpy(out, &word, 8);
  out += bits >> 3;
  bits &= 7;
}

// The block's tokens. The bit output is kept in locals (a store through the
// output pointer could otherwise alias it) and goes back to the state around
// each flush. Preconditions: fewer than 8 bits pending and at least 8 bytes
// of room at out, which the test after each token keeps.
void WriteTokens(EncoderState& e, const BlockTables& t, unsigned count) {
  DistanceSend d;
  MakeDistanceSend(t, d);
  const std::uint8_t* const mainLengths = t.mainLengths;
  const std::uint16_t* const mainCodes = t.mainCodes;
  const std::uint8_t* q = e.queue;
  BitOutput& o = e.bits;
  std::uint64_t acc = o.acc;
  unsigned bits = o.bits;
  std::uint8_t* out = o.out;
  std::uint8_t* const limit = o.limit;

  // Sends the token at q: `match` 0 or 1, from its group's flag byte.
  // Literal or match take the same steps, with nothing for a literal's
  // distance, since which of the two comes next follows the data. Reads two
  // bytes past a literal: callers make sure the queue has them.
  auto send = [&](unsigned match) {
    const unsigned symbol = q[0] | (match << 8);
    const unsigned p = ((static_cast<unsigned>(q[1]) << 8) | q[2]) & (0u - match);
    // The code plus one, of a value never zero, so that no test for zero
    // (a branch on literal or match again) is needed.
    const unsigned k = static_cast<unsigned>(std::bit_width((p << 1) | 1u)) & (0u - match);
    q += 1 + 2 * match;
    const unsigned mainBits = mainLengths[symbol];
    acc = (acc << mainBits) | mainCodes[symbol];
    acc = (acc << d.bits[k]) | d.high[k] | (p & d.mask[k]);
    bits += mainBits + d.bits[k];
    DrainInto(acc, bits, out);
  };
  auto flush = [&]() {
    o.acc = acc;
    o.bits = bits;
    o.out = out;
    FlushOutput();
    out = o.out;
    return !e.overrun;
  };

  // Groups with another behind them: the next group's flag byte and first
  // token follow every token, so the two bytes past a literal are there.
  unsigned left = count;
  for (; left > 8; left -= 8) {
    unsigned flags = *q++;
    for (unsigned i = 0; i < 8; ++i) {
      send((flags >> 7) & 1u);
      flags <<= 1;
      if (out >= limit && !flush()) return;
    }
  }
  // The last group, which may end the queue: a literal reads only its byte.
  if (left > 0) {
    unsigned flags = *q++;
    for (unsigned i = 0; i < left; ++i) {
      if (flags & 0x80) {
        send(1);
      } else {
        const unsigned symbol = *q++;
        acc = (acc << mainLengths[symbol]) | mainCodes[symbol];
        bits += mainLengths[symbol];
        DrainInto(acc, bits, out);
      }
      flags <<= 1;
      if (out >= limit && !flush()) return;
    }
  }
  o.acc = acc;
  o.bits = bits;
  o.out = out;
}

}  // namespace

void WriteBits(unsigned n, unsigned value) { Put(n, value & ((1u << n) - 1u)); }

void FlushOutput() {
  EncoderState& e = Encoder();
  if (e.tables == nullptr) return;
  std::uint8_t* const begin = e.tables->out;
  std::uint32_t n = static_cast<std::uint32_t>(e.bits.out - begin);
  e.bits.out = begin;
  if (e.overrun || n == 0) return;
  // The packed bytes may reach, but never pass, the count of input bytes
  // read so far: beyond it storing is no worse, and the member is stored.
  // Nor may they pass the room below the archive limit (the stored copy
  // then finds that it does not fit either).
  CodecState& c = Codec();
  const std::uint32_t limit = c.bytesDone < e.packedBudget ? c.bytesDone : e.packedBudget;
  const std::uint32_t room = limit > e.packedWritten ? limit - e.packedWritten : 0;
  if (n > room) {
    n = room;
    e.overrun = true;
  }
  if (n == 0) return;
  // A packing job never enciphers: members to encrypt are packed on the engine's thread.
  if (e.io.write == nullptr && Engine().encryptionActive) CipherEncryptBlock(begin, n);
  c.runningChecksum = CrcAddBlock(c.runningChecksum, begin, n);
  e.packedWritten += n;
  const bool written = e.io.write != nullptr ? e.io.write(e.io.context, begin, n)
                                              : FileWrite(Engine().codecOutput, begin, static_cast<std::uint16_t>(n)) == n;
  if (!written) {
    // Nothing more is worth writing; the caller fails the member.
    e.writeFailed = true;
    e.overrun = true;
  }
}

void CountLengthSymbols(BlockTables& t) {
  std::memset(t.lengthCounts, 0, kLengthSymbolCount * sizeof t.lengthCounts[0]);
  const unsigned n = UsedMainLengths(t);
  unsigned i = 0;
  while (i < n) {
    const unsigned length = t.mainLengths[i++];
    if (length != 0) {
      ++t.lengthCounts[length + 2];
      continue;
    }
    unsigned run = 1;
    while (i < n && t.mainLengths[i] == 0) {
      ++i;
      ++run;
    }
    if (run <= 2) {
      t.lengthCounts[kOneZero] = static_cast<std::uint16_t>(t.lengthCounts[kOneZero] + run);
    } else if (run <= 18) {
      ++t.lengthCounts[kShortRun];
    } else if (run == 19) {
      ++t.lengthCounts[kOneZero];
      ++t.lengthCounts[kShortRun];
    } else {
      ++t.lengthCounts[kLongRun];
    }
  }
}

void WriteMainLengths(BlockTables& t) {
  const unsigned n = UsedMainLengths(t);
  Put(9, n);
  unsigned i = 0;
  while (i < n) {
    const unsigned length = t.mainLengths[i++];
    if (length != 0) {
      PutSmall(t, length + 2);
      continue;
    }
    unsigned run = 1;
    while (i < n && t.mainLengths[i] == 0) {
      ++i;
      ++run;
    }
    if (run <= 2) {
      for (unsigned k = 0; k < run; ++k) PutSmall(t, kOneZero);
    } else if (run <= 18) {
      PutSmall(t, kShortRun);
      Put(4, run - 3);
    } else if (run == 19) {
      PutSmall(t, kOneZero);
      PutSmall(t, kShortRun);
      Put(4, 15);
    } else {
      PutSmall(t, kLongRun);
      Put(9, run - 20);
    }
  }
}

void WriteSmallTable(const std::uint8_t* lengths, unsigned n, unsigned countBits, bool skipField) {
  while (n > 0 && lengths[n - 1] == 0) --n;
  Put(countBits, n);
  for (unsigned i = 0; i < n; ++i) {
    const unsigned length = lengths[i];
    if (length <= 6) {
      Put(3, length);
    } else {
      // 7 and up: three ones, length - 7 more ones, a zero.
      Put(length - 3, (1u << (length - 3)) - 2u);
    }
    if (skipField && i == 2) {
      unsigned skipped = 0;
      while (skipped < 3 && lengths[3 + skipped] == 0) ++skipped;
      Put(2, skipped);
      i += skipped;
    }
  }
}

void EmitBlock() {
  EncoderState& e = Encoder();
  BlockTables& t = *e.tables;
  const unsigned root = BuildHuffmanCode(t.work, kMainSymbolCount, t.mainCounts, t.mainLengths, t.mainCodes);
  const unsigned count = t.mainCounts[root];
  Put(16, count);
  if (root >= kMainSymbolCount) {
    CountLengthSymbols(t);
    const unsigned r = BuildHuffmanCode(t.work, kLengthSymbolCount, t.lengthCounts, t.smallLengths, t.smallCodes);
    if (r >= kLengthSymbolCount) {
      WriteSmallTable(t.smallLengths, kLengthSymbolCount, 5, true);
    } else {
      Put(5, 0);
      Put(5, r);
    }
    WriteMainLengths(t);
  } else {
    // One main symbol: the code-length table and the main table in their
    // single-symbol forms; the tokens take no bits.
    Put(5, 0);
    Put(5, 0);
    Put(9, 0);
    Put(9, root);
  }
  const unsigned r = BuildHuffmanCode(t.work, kDistanceSymbolCount, t.distanceCounts, t.smallLengths, t.smallCodes);
  if (r >= kDistanceSymbolCount) {
    WriteSmallTable(t.smallLengths, kDistanceSymbolCount, 4, false);
  } else {
    Put(4, 0);
    Put(4, r);
  }
  if (e.overrun) return;

  WriteTokens(e, t, count);
  if (e.overrun) return;
  FlushOutput();
  if (e.overrun) return;
  std::memset(t.mainCounts, 0, kMainSymbolCount * sizeof t.mainCounts[0]);
  std::memset(t.distanceCounts, 0, kDistanceSymbolCount * sizeof t.distanceCounts[0]);
}

}  // namespace stub16
