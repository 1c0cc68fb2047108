// Internals of the decoder: table layout, the engine-wide decoder record and
// the steps that read a block's code tables.
#pragma once

#include <cstdint>

#include "codec/bit_input.h"
#include "codec/decoder.h"

namespace stub16 {

// ---- Format constants ------------------------------------------------------
constexpr unsigned kMainSymbols = 510;      // 256 literals + lengths 3..256
constexpr unsigned kDistanceSymbols = 13;   // classes of distance - 1
constexpr unsigned kLengthSymbols = 19;     // code-length alphabet
constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 256;
constexpr unsigned kMainLookupBits = 12;
constexpr unsigned kSmallLookupBits = 8;

// ---- Lookup entries ------------------------------------------------------------
// One 16-bit entry per slot:
//  - symbol << 6 | code length (0..16): a direct hit. The length takes six
//    bits, so the entry itself is the count of a 64-bit shift (the machine
//    takes a shift's count modulo 64): consuming a code costs no masking on
//    the token loop's critical path;
//  - kEntrySub | n: the code is longer than the lookup width; the rest of it
//    indexes second-level table n (each 2^subBits entries of the same form);
//  - kEntryInvalid: no code of the table starts so (an incomplete code, or
//    an empty one). Its symbol lies beyond every alphabet, so the symbol
//    range check that every decode makes catches it.
constexpr std::uint16_t kEntrySub = 0x8000;
constexpr unsigned kEntrySymbolShift = 6;
constexpr std::uint16_t kEntryLengthMask = 0x3F;
constexpr std::uint16_t kEntryInvalid = 511u << kEntrySymbolShift;
static_assert((kMainSymbols - 1) << kEntrySymbolShift < kEntrySub && kEntryInvalid < kEntrySub);
static_assert(511 >= kMainSymbols && 511 >= kLengthSymbols, "no symbol of any alphabet");

// Second-level capacity. A code with two or more lengths must be complete,
// so every lookup slot left to longer codes holds at least two of them:
// at most N / 2 second-level tables (1 for a lone code), each of at most
// 2^(16 - lookup bits) entries.
constexpr unsigned kMainSubEntries = (kMainSymbols / 2) << (kMaxCodeLength - kMainLookupBits);
constexpr unsigned kSmallSubEntries = (kLengthSymbols / 2) << (kMaxCodeLength - kSmallLookupBits);

struct DecodeTable {
  std::uint16_t* lookup = nullptr;  // 2^lookupBits entries
  std::uint16_t* sub = nullptr;     // subCapacity entries
  unsigned subCapacity = 0;
  unsigned lookupBits = 0;
  unsigned subBits = 0;             // width of each second-level table; 0: none
};

// The decoder's record: tables of the current block and the state that carries
// from one chunk to the next. Taken with MemAlloc by the first ExpandBegin
// (beside CodecState::mainLookup, the main code's first level) and kept
// until CodecReleaseTables.
struct DecoderTables {
  std::uint16_t mainSub[kMainSubEntries];
  std::uint16_t smallLookup[1u << kSmallLookupBits];  // code-length code, then distance code
  std::uint16_t smallSub[kSmallSubEntries];
  std::uint8_t mainLengths[kMainSymbols];
  std::uint8_t smallLengths[kLengthSymbols];
  DecodeTable main;
  DecodeTable small;

  std::uint32_t blockLeft = 0;      // tokens left in the block; 0: a block begins
  std::uint32_t produced = 0;       // bytes of the member produced so far
  std::uint16_t pendingCopy = 0;    // bytes of the current match still to copy
  std::uint16_t copyDistance = 0;   // its distance (1..4096)
  bool damaged = false;             // a damaged stream was met; nothing more decodes
};

static_assert(sizeof(DecoderTables) <= 65535, "one MemAlloc block");

// The extra bits behind each distance class: class k > 1 stands for
// distances 2^(k-1) + 1 .. 2^k, told apart by k - 1 bits.
constexpr unsigned DistanceExtraBits(unsigned k) { return k > 1 && k < kDistanceSymbols ? k - 1 : 0; }

// Builds a lookup table and its second level from `count` code lengths.
// With `extraBits`, an entry's length field holds the code's length plus
// the extra bits that follow its symbol, so that the token loop consumes
// both with one shift; the symbol tells how many of them are extra.
// 0, or the damage result for lengths above 16, an over-full code, or an
// incomplete code of two or more lengths. A lone length need not be
// complete and no lengths at all give an empty code: look-ups that meet no
// code return kEntryInvalid.
std::int16_t BuildDecodeTable(unsigned count, const std::uint8_t* lengths, DecodeTable* table,
                              const std::uint8_t* extraBits = nullptr);
// Every look-up gives `symbol` and consumes no bits of code (`extra` in the
// length field, as with BuildDecodeTable's extra bits).
void FillSingleSymbol(DecodeTable* table, unsigned symbol, unsigned extra = 0);

// Reads a block's symbol count and its three code tables (strict bit rule:
// r.bits >= 16 before and after). 0, or the damage result.
std::int16_t ReadBlockHeader(BitReader& r, DecoderTables& d);

// Hands expanded bytes to the output: the output hook byte by byte when one
// is set, else one write. 0, or -13 when a write or the hook fails.
std::int16_t DeliverOutput(const std::uint8_t* bytes, std::uint16_t count);

// The result of every damaged stream, reported through ReportDamage.
std::int16_t StreamDamaged();

// Looks a symbol up; the reader must hold at least 16 valid bits. Returns the
// entry, whose symbol and length the caller takes apart.
inline unsigned DecodeEntry(const DecodeTable& t, std::uint64_t buf) {
  unsigned e = t.lookup[buf >> (64 - t.lookupBits)];
  if (e & kEntrySub) {
    const unsigned rest = static_cast<unsigned>((buf << t.lookupBits) >> (64 - t.subBits));
    e = t.sub[((e & 0x7FFFu) << t.subBits) | rest];
  }
  return e;
}

}  // namespace stub16
