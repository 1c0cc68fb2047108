// Bit input of compressed member data: the stream is read most significant
// bit first from the codec input handle, every byte taken goes into the
// running checksum as it lies in the archive and is then deciphered when the
// member is encrypted.
//
// Two views of one state:
//  - the lasting state in CodecState (bit window, spare, spare bits, bytes
//    left), which holds exactly the bytes a 16-bit window needs: after C bits
//    have been consumed, min(packed size, ceil((C + 16) / 8)) bytes are taken;
//  - BitReader, a 64-bit working copy that the decoder loads once per chunk.
//    It may look ahead into the input stream's buffer (bytes "pulled" but not
//    yet taken from the stream), and gives those back when it is stored.
//
// A pulled byte is delivered to the stream and added to the checksum only
// when the reader commits (at store time, or before the stream must refill
// its buffer), so look-ahead never takes a byte the window does not need.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/cipher.h"
#include "platform/host_stream.h"

namespace stub16 {

// A stream ends with seven zero bits and then its whole bytes, so at most
// seven bits of its last byte carry no data. The decoder holds a member to
// that: a stream that leaves more unread, or needs bits behind it, does not
// fit the sizes in its header.
constexpr unsigned kStreamEndPadBits = 7;

// Public operations on the lasting state.
// Clears the window and fills it with the first 16 bits of the member's data.
// The caller has set bytes left, the running checksum and the cipher.
void BitInputStart();
// Discards the top n (0..16) bits of the window and appends the next n bits.
void SkipBits(unsigned n);
// The top n (0..16) bits of the window, then skips them; ReadBits(0) is 0.
std::uint16_t ReadBits(unsigned n);

// ---- The working reader ----------------------------------------------------

struct BitReader {
  // The next stream bits, first bit in bit 63. The top `bits` bits are valid;
  // below them lie either zeros or the true stream bits that follow (a wide
  // refill leaves part of its last byte there), so OR-ing a byte in at its
  // place never disturbs them.
  std::uint64_t buf = 0;
  unsigned bits = 0;
  // Pull pointer into the stream's read buffer and the end of what may be
  // pulled there: the buffer's end or the member's last byte, whichever
  // comes first. Bytes from the stream's readPos up to `in` are pulled but
  // not yet taken (neither delivered nor added to the checksum).
  const std::uint8_t* in = nullptr;
  const std::uint8_t* end = nullptr;
  host::Stream* stream = nullptr;  // null: every byte taken reads as 0xFF
  bool decipher = false;           // no look-ahead then: the cipher cannot step back
};

// Loads the working reader from the lasting state and the codec input handle.
void BitReaderLoad(BitReader& r);
// Gives back the bytes pulled beyond the 16-bit window, takes the rest and
// stores the lasting state. Needs r.bits >= 16 (BitReaderEnsure has run).
void BitReaderStore(BitReader& r);
// Takes the pulled bytes from the stream and adds them to the checksum.
void BitReaderCommit(BitReader& r);
// The next byte once the pullable bytes are used up: taken from the stream
// (0xFF when it fails), or 0 past the member's data.
std::uint8_t BitReaderSlowByte(BitReader& r);

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// The top n (1..32) valid bits.
inline std::uint32_t BitPeek(const BitReader& r, unsigned n) {
  return static_cast<std::uint32_t>(r.buf >> (64 - n));
}

inline void BitConsume(BitReader& r, unsigned n) {
  r.buf <<= n;
  r.bits -= n;
}

// Tops the reader up to the 16 bits of the window, one byte at a time: the
// strict rule, which takes no byte before the window needs it.
inline void BitReaderEnsure(BitReader& r) {
  while (r.bits < 16) {
    std::uint8_t b;
    if (r.in < r.end) {
      b = *r.in++;
      if (r.decipher) b = CipherDecryptByte(b);
    } else {
      b = BitReaderSlowByte(r);
    }
    r.buf |= static_cast<std::uint64_t>(b) << (56 - r.bits);
    r.bits += 8;
  }
}

// Reads n (0..16) bits and keeps the window full.
inline std::uint32_t BitTake(BitReader& r, unsigned n) {
  if (n == 0) return 0;
  const std::uint32_t v = BitPeek(r, n);
  BitConsume(r, n);
  BitReaderEnsure(r);
  return v;
}

// True when a wide refill may run: 8 bytes can be loaded within what may be
// pulled, and no cipher needs the bytes one by one.
inline bool BitReaderCanRefillWide(const BitReader& r) { return !r.decipher && r.end - r.in >= 8; }

}  // namespace stub16
