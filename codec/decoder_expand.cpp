// Expansion of compressed member data, one chunk of up to 4096 bytes at a
// time.
//
// The chunk buffer is linear: the previous chunk lies in front of the one
// being produced (moved there at the start of each chunk), so a match reads
// its source at out - distance without wrapping, and a copy may run a few
// bytes past its end into output not produced yet or into the slack.
//
// Entry conditions of the fast token loop, tested in its condition for every
// token:
//  - a block is open (blockLeft > 0), so the tables are this block's;
//  - at least 8 bytes may be pulled from the input (in + 8 <= end): the
//    refill's 64-bit load stays inside the stream's buffer and the member's
//    data; no cipher is active (the cipher cannot give bytes back);
//  - out < end: the chunk wants at least one more byte.
// After the refill at least 56 bits are valid: one token needs at most
// 16 (main code) + 16 (distance class) + 11 (extra bits) = 43, three literals
// at most 48. Inside, every symbol is range-checked (an invalid slot decodes
// to a symbol beyond the alphabet) and every distance checked against the
// bytes produced (never more than the 4096 the window holds), so no read
// leaves the window. A match that fits is copied with 8-byte words (overrun
// at most 15 bytes, within the slack); one that does not is cut at the
// chunk's end and the rest left pending for the next chunk.
//
// Everything else goes through the tail, one token at a time with the strict
// bit rule: block headers, the last bytes of the stream buffer or of the
// member's data (bits past the end read as 0), encrypted members.
#include <algorithm>
#include <cstring>
#include <new>

#include "codec/codec_state.h"
#include "codec/decoder_internal.h"
#include "services/services.h"

namespace stub16 {

namespace {

// True once the tokens have consumed bits behind the member's packed data:
// the bit input makes those up as zeros, no encoder wrote them. (The window's
// 16 bits of look-ahead may lie there; only consumed bits count.)
bool ConsumedPastData(const CodecState& c) { return 8u * c.bytesPast > 16u + c.spareBits; }

// Reports a damaged stream where it is found; false for the token loops.
bool Damage() {
  StreamDamaged();
  return false;
}

// Copies a match of `length` (3..256) bytes from `distance` bytes back.
// Writes up to 15 bytes beyond the match.
inline void CopyMatch(std::uint8_t* out, unsigned distance, unsigned length) {
  const std::uint8_t* src = out - distance;
  std::uint8_t* const stop = out + length;
  std::uint64_t word;
  if (distance >= 8) {
    // Each word's source lies entirely before the bytes it writes. Two words
    // first: most matches are short.
    std::memcpy(&word, src, 8);
    std::memcpy(out, &word, 8);
    std::memcpy(&word, src + 8, 8);
    std::memcpy(out + 8, &word, 8);
    while (out + 16 < stop) {
      out += 16;
      src += 16;
      std::memcpy(&word, src, 8);
      std::memcpy(out, &word, 8);
      std::memcpy(&word, src + 8, 8);
      std::memcpy(out + 8, &word, 8);
    }
  } else if (distance == 1) {
    word = 0x0101010101010101ull * *src;
    do {
      std::memcpy(out, &word, 8);
      out += 8;
    } while (out < stop);
  } else {
    // The first `distance` bytes of each word are right; step by that much.
    do {
      std::memcpy(&word, src, 8);
      std::memcpy(out, &word, 8);
      out += distance;
      src += distance;
    } while (out < stop);
  }
}

// Copies what fits of a match before `end`, byte by byte, and leaves the rest
// pending.
inline std::uint8_t* CopyMatchToEnd(DecoderTables& d, std::uint8_t* out, std::uint8_t* end, unsigned distance,
                                    unsigned length) {
  const unsigned now = std::min<unsigned>(length, static_cast<unsigned>(end - out));
  for (unsigned i = 0; i < now; ++i) out[i] = out[static_cast<std::ptrdiff_t>(i) - distance];
  d.pendingCopy = static_cast<std::uint16_t>(length - now);
  d.copyDistance = static_cast<std::uint16_t>(distance);
  return out + now;
}

// The fast token loop (see the entry conditions at the top). False on a
// damaged stream.
bool FastTokens(BitReader& r, DecoderTables& d, std::uint8_t*& outRef, std::uint8_t* const end,
                const std::uint8_t* const validStart) {
  std::uint64_t buf = r.buf;
  unsigned bits = r.bits;
  const std::uint8_t* in = r.in;
  const std::uint8_t* const inLast = r.end - 8;
  std::uint8_t* out = outRef;
  std::uint32_t left = d.blockLeft;

  const std::uint16_t* const mainLookup = d.main.lookup;
  const std::uint16_t* const mainSub = d.main.sub;
  const unsigned mainSubBits = d.main.subBits;
  const std::uint16_t* const distLookup = d.small.lookup;
  const std::uint16_t* const distSub = d.small.sub;
  const unsigned distSubBits = d.small.subBits;

  const auto mainEntry = [&](unsigned e) {
    if (e & kEntrySub)
      e = mainSub[((e & 0x7FFFu) << mainSubBits) |
                  static_cast<unsigned>((buf << kMainLookupBits) >> (64 - mainSubBits))];
    return e;
  };

  // The next token's first-level entry is looked up as soon as the bits
  // before it are consumed: its 12 bits are valid then (at least 13 remain
  // after any token), and a refill only fills bits below the valid ones.
  unsigned e = mainLookup[buf >> (64 - kMainLookupBits)];
  bool ok = true;
  while (left != 0 && in <= inLast && out < end) {
    buf |= LoadBigEndian64(in) >> bits;
    in += (63 - bits) >> 3;
    bits |= 56;

    e = mainEntry(e);
    buf <<= e & kEntryLengthMask;
    bits -= e & kEntryLengthMask;
    --left;
    unsigned symbol = e >> kEntrySymbolShift;
    e = mainLookup[buf >> (64 - kMainLookupBits)];
    if (symbol < 256) {
      *out++ = static_cast<std::uint8_t>(symbol);
      // Two more literals may follow on the same refill: 56 bits hold three
      // codes.
      if (left == 0 || out == end) break;
      e = mainEntry(e);
      symbol = e >> kEntrySymbolShift;
      if (symbol >= 256) continue;
      buf <<= e & kEntryLengthMask;
      bits -= e & kEntryLengthMask;
      --left;
      *out++ = static_cast<std::uint8_t>(symbol);
      e = mainLookup[buf >> (64 - kMainLookupBits)];
      if (left == 0 || out == end) break;
      e = mainEntry(e);
      symbol = e >> kEntrySymbolShift;
      if (symbol >= 256) continue;
      buf <<= e & kEntryLengthMask;
      bits -= e & kEntryLengthMask;
      --left;
      *out++ = static_cast<std::uint8_t>(symbol);
      e = mainLookup[buf >> (64 - kMainLookupBits)];
      continue;
    }
    if (symbol >= kMainSymbols) {
      ok = Damage();
      break;
    }
    const unsigned length = symbol - 256 + kMinMatch;

    unsigned de = distLookup[buf >> (64 - kSmallLookupBits)];
    if (de & kEntrySub)
      de = distSub[((de & 0x7FFFu) << distSubBits) |
                   static_cast<unsigned>((buf << kSmallLookupBits) >> (64 - distSubBits))];
    const unsigned k = de >> kEntrySymbolShift;
    if (k >= kDistanceSymbols) {
      ok = Damage();
      break;
    }
    // The entry's length covers the class's code and its extra bits: one
    // shift on the critical path; the extra bits are read off the old bits.
    const std::uint64_t before = buf;
    buf <<= de & kEntryLengthMask;
    bits -= de & kEntryLengthMask;
    unsigned distance = k + 1;
    if (k > 1) {
      const unsigned extra = k - 1;
      const unsigned code = (de & kEntryLengthMask) - extra;
      distance = ((1u << extra) | static_cast<unsigned>((before << code) >> (64 - extra))) + 1;
    }
    e = mainLookup[buf >> (64 - kMainLookupBits)];
    if (distance > static_cast<std::size_t>(out - validStart)) {  // before the member's first byte
      ok = Damage();
      break;
    }
    if (length <= static_cast<std::size_t>(end - out)) {
      CopyMatch(out, distance, length);
      out += length;
    } else {
      out = CopyMatchToEnd(d, out, end, distance, length);
    }
  }

  r.buf = buf;
  r.bits = bits;
  r.in = in;
  outRef = out;
  d.blockLeft = left;
  return ok;
}

// One token with the strict bit rule (r.bits >= 16 before and after).
bool TailToken(BitReader& r, DecoderTables& d, std::uint8_t*& out, std::uint8_t* const end,
               const std::uint8_t* const validStart) {
  if (d.blockLeft == 0 && ReadBlockHeader(r, d) != 0) return false;
  --d.blockLeft;
  unsigned e = DecodeEntry(d.main, r.buf);
  BitConsume(r, e & kEntryLengthMask);
  BitReaderEnsure(r);
  const unsigned symbol = e >> kEntrySymbolShift;
  if (symbol < 256) {
    *out++ = static_cast<std::uint8_t>(symbol);
    return true;
  }
  if (symbol >= kMainSymbols) return Damage();
  const unsigned length = symbol - 256 + kMinMatch;

  e = DecodeEntry(d.small, r.buf);
  const unsigned k = e >> kEntrySymbolShift;
  if (k >= kDistanceSymbols) return Damage();
  BitConsume(r, (e & kEntryLengthMask) - DistanceExtraBits(k));  // the code; its extra bits follow
  BitReaderEnsure(r);
  unsigned distance = k + 1;
  if (k > 1) distance = ((1u << (k - 1)) | BitTake(r, k - 1)) + 1;
  if (distance > static_cast<std::size_t>(out - validStart)) return Damage();
  out = CopyMatchToEnd(d, out, end, distance, length);
  return true;
}

}  // namespace

std::int16_t ExpandBegin() {
  CodecState& c = Codec();
  if (c.mainLookup == nullptr) {
    c.mainLookup =
        static_cast<std::uint16_t*>(MemAlloc(static_cast<std::uint16_t>((1u << kMainLookupBits) * sizeof(std::uint16_t))));
    if (c.mainLookup == nullptr) return kErrNoMemory;
  }
  if (c.decoder == nullptr) {
    void* block = MemAlloc(static_cast<std::uint16_t>(sizeof(DecoderTables)));
    if (block == nullptr) return kErrNoMemory;
    c.decoder = new (block) DecoderTables;
  }
  DecoderTables& d = *c.decoder;
  d.main = DecodeTable{c.mainLookup, d.mainSub, kMainSubEntries, kMainLookupBits, 0};
  d.small = DecodeTable{d.smallLookup, d.smallSub, kSmallSubEntries, kSmallLookupBits, 0};
  // Until a block header is read no look-up happens; keep the tables harmless.
  FillSingleSymbol(&d.main, 0);
  FillSingleSymbol(&d.small, 0);

  BitInputStart();
  d.blockLeft = 0;
  d.pendingCopy = 0;
  d.copyDistance = 0;
  d.produced = 0;
  d.damaged = false;
  return 0;
}

std::int16_t ExpandChunk(MemberRecord* record, std::uint16_t count, std::uint8_t* buffer) {
  CodecState& c = Codec();
  // A job on a worker thread raises no event: the engine's thread raises
  // them when it takes the job's bytes.
  const DecoderIo& io = ThreadDecoderIo();
  if (io.input == nullptr && c.bytesDone >= io.quietBytes)
    RaiseEvent(record, kEvExpandProgress, static_cast<std::int32_t>(c.bytesDone));
  if (c.decoder == nullptr || buffer == nullptr || count == 0 || count > kWindowSize) return kErrBadArgument;
  DecoderTables& d = *c.decoder;
  if (d.damaged) return kErrBadHeader;

  std::uint8_t* const chunk = buffer + kWindowSize;
  if (d.produced != 0) std::memcpy(buffer, chunk, kWindowSize);  // the last chunk becomes the window
  const std::uint8_t* const validStart = chunk - std::min<std::uint32_t>(d.produced, kWindowSize);
  std::uint8_t* out = chunk;
  std::uint8_t* const end = chunk + count;

  for (; d.pendingCopy != 0 && out < end; --d.pendingCopy, ++out) *out = out[-static_cast<int>(d.copyDistance)];

  BitReader r;
  BitReaderLoad(r);
  bool ok = true;
  while (ok && out < end) {
    if (d.blockLeft != 0 && BitReaderCanRefillWide(r)) {
      ok = FastTokens(r, d, out, end, validStart);
      BitReaderEnsure(r);
      if (!ok || out == end) break;
    }
    ok = TailToken(r, d, out, end, validStart);
  }
  BitReaderStore(r);
  // Checked per chunk, so that a size field claiming far more than the data
  // holds stops within a chunk instead of expanding made-up zeros.
  if (ok && ConsumedPastData(c)) ok = Damage();
  if (!ok) {
    d.damaged = true;  // reported where it was found
    return kErrBadHeader;
  }
  d.produced += count;
  return 0;
}

std::int16_t ExpandFinish(const MemberRecord* record) {
  const CodecState& c = Codec();
  if (c.decoder == nullptr) return kErrBadArgument;
  const DecoderTables& d = *c.decoder;
  if (d.damaged) return kErrBadHeader;  // reported where it was found
  // The encoder never sends a match longer than the input left, and its last
  // block holds exactly the tokens it has: output that ends inside either is
  // shorter than the stream.
  if (d.blockLeft != 0 || d.pendingCopy != 0) return StreamDamaged();
  // Every byte fed into the window is either taken from the packed data or a
  // made-up zero behind it; the window holds 16 + spare bits of them.
  const std::int64_t taken = static_cast<std::int64_t>(record->packedSize) - c.bytesLeft;
  const std::int64_t consumed = 8 * (taken + c.bytesPast) - 16 - c.spareBits;
  const std::int64_t unread = 8 * static_cast<std::int64_t>(record->packedSize) - consumed;
  if (unread < 0 || unread > kStreamEndPadBits) return StreamDamaged();
  return 0;
}

}  // namespace stub16
