#include "codec/bit_input.h"

#include <algorithm>
#include <cstddef>

#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "codec/decoder.h"
#include "engine/engine_state.h"
#include "services/services_internal.h"

namespace stub16 {

namespace {

// Points the pull window at the stream's buffered bytes, no further than the
// member's data reaches.
void ResetPullWindow(BitReader& r) {
  if (r.stream == nullptr) {
    r.in = r.end = nullptr;
    return;
  }
  r.in = r.stream->readPos;
  const std::size_t buffered = static_cast<std::size_t>(r.stream->readEnd - r.stream->readPos);
  r.end = r.in + std::min<std::size_t>(buffered, Codec().bytesLeft);
}

}  // namespace

void BitReaderLoad(BitReader& r) {
  const CodecState& c = Codec();
  const DecoderIo& io = ThreadDecoderIo();
  if (io.input != nullptr) {
    r.stream = io.input;
    r.decipher = false;
  } else {
    r.stream = FileStream(Engine().codecInput);
    r.decipher = Engine().encryptionActive;
  }
  const unsigned spareBits = c.spareBits > 8 ? 8u : c.spareBits;
  r.buf = static_cast<std::uint64_t>(c.bitWindow) << 48;
  if (spareBits != 0) {
    const std::uint64_t low = c.spare & ((1u << spareBits) - 1u);
    r.buf |= low << (48 - spareBits);
  }
  r.bits = 16 + spareBits;
  ResetPullWindow(r);
}

void BitReaderCommit(BitReader& r) {
  if (r.stream == nullptr) return;
  const std::uint8_t* from = r.stream->readPos;
  const std::size_t count = static_cast<std::size_t>(r.in - from);
  if (count == 0) return;
  CodecState& c = Codec();
  c.runningChecksum = CrcAddBlock(c.runningChecksum, from, static_cast<std::uint32_t>(count));
  c.bytesLeft -= static_cast<std::uint32_t>(count);
  r.stream->readPos = const_cast<unsigned char*>(r.in);
}

std::uint8_t BitReaderSlowByte(BitReader& r) {
  BitReaderCommit(r);
  CodecState& c = Codec();
  if (c.bytesLeft == 0) {  // past the member's data every bit is 0
    ++c.bytesPast;
    return 0;
  }
  --c.bytesLeft;
  const int got = r.stream != nullptr ? host::GetByteInline(r.stream) : -1;
  std::uint8_t b = got < 0 ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(got);
  c.runningChecksum = CrcAddByte(c.runningChecksum, b);
  if (r.decipher) b = CipherDecryptByte(b);
  ResetPullWindow(r);
  return b;
}

void BitReaderStore(BitReader& r) {
  // Whole bytes beyond the window were pulled by look-ahead only; they are
  // still in the stream's buffer, untaken, so stepping back is exact. (A byte
  // taken through BitReaderSlowByte was needed by the window and never counts
  // here: it is only fetched while fewer than 16 bits are valid.)
  const unsigned excess = (r.bits - 16) / 8;
  r.in -= excess;
  r.bits -= 8 * excess;
  BitReaderCommit(r);

  CodecState& c = Codec();
  c.bitWindow = static_cast<std::uint16_t>(r.buf >> 48);
  c.spareBits = static_cast<std::uint8_t>(r.bits - 16);
  // The spare is the last byte pulled: the lowest 8 valid bits.
  c.spare = static_cast<std::uint8_t>(r.buf >> (64 - r.bits));
}

void BitInputStart() {
  CodecState& c = Codec();
  c.bitWindow = 0;
  c.spare = 0;
  c.spareBits = 0;
  c.bytesPast = 0;
  SkipBits(16);
}

void SkipBits(unsigned n) {
  BitReader r;
  BitReaderLoad(r);
  BitConsume(r, n > 16 ? 16 : n);
  BitReaderEnsure(r);
  BitReaderStore(r);
}

std::uint16_t ReadBits(unsigned n) {
  if (n == 0) return 0;
  if (n > 16) n = 16;
  const std::uint16_t v = static_cast<std::uint16_t>(Codec().bitWindow >> (16 - n));
  SkipBits(n);
  return v;
}

}  // namespace stub16
