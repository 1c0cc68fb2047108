// A block's header: its symbol count and the three code tables that precede
// its tokens. Read once per block, with the strict bit rule throughout.
#include <cstring>

#include "codec/decoder_internal.h"

namespace stub16 {

namespace {

// The distance table's entries carry their class's extra bits.
constexpr std::uint8_t kDistanceExtra[kDistanceSymbols] = {
    DistanceExtraBits(0), DistanceExtraBits(1), DistanceExtraBits(2),  DistanceExtraBits(3), DistanceExtraBits(4),
    DistanceExtraBits(5), DistanceExtraBits(6), DistanceExtraBits(7),  DistanceExtraBits(8), DistanceExtraBits(9),
    DistanceExtraBits(10), DistanceExtraBits(11), DistanceExtraBits(12)};

// One length of a small table: 0..6 in three bits, else 7 plus the count of
// one bits behind "111", ended by a zero. -1 beyond 16 (damaged); it is
// recognised within the window's 16 bits.
int ReadSmallLength(BitReader& r) {
  const unsigned top = BitPeek(r, 3);
  if (top < 7) {
    BitConsume(r, 3);
    BitReaderEnsure(r);
    return static_cast<int>(top);
  }
  unsigned len = 7;
  for (std::uint64_t mask = std::uint64_t{1} << 60; r.buf & mask; mask >>= 1)
    if (++len > kMaxCodeLength) return -1;
  BitConsume(r, len - 3);
  BitReaderEnsure(r);
  return static_cast<int>(len);
}

// The code-length table (alphabet 19, 5-bit count, a 2-bit count of zero
// lengths behind entry 2) or the distance table (alphabet 13, 4-bit count),
// built into the shared small table.
std::int16_t ReadSmallTable(BitReader& r, DecoderTables& d, unsigned alphabet, unsigned countBits,
                            bool zerosAfterThird, const std::uint8_t* extraBits) {
  const unsigned n = BitTake(r, countBits);
  if (n == 0) {
    const unsigned symbol = BitTake(r, countBits);
    FillSingleSymbol(&d.small, symbol, extraBits != nullptr && symbol < alphabet ? extraBits[symbol] : 0u);
    return 0;
  }
  if (n > alphabet) return StreamDamaged();
  std::uint8_t* lengths = d.smallLengths;
  unsigned i = 0;
  while (i < n) {
    const int len = ReadSmallLength(r);
    if (len < 0) return StreamDamaged();
    lengths[i++] = static_cast<std::uint8_t>(len);
    if (zerosAfterThird && i == 3) {
      // Up to three zeros; they may reach past the count, never past the alphabet.
      for (unsigned z = BitTake(r, 2); z > 0; --z) lengths[i++] = 0;
    }
  }
  std::memset(lengths + i, 0, alphabet - i);
  return BuildDecodeTable(alphabet, lengths, &d.small, extraBits);
}

// The main table: lengths coded with the code-length table, runs of zero
// lengths included. Runs may fill past the count up to the alphabet's end.
std::int16_t ReadMainTable(BitReader& r, DecoderTables& d) {
  const unsigned n = BitTake(r, 9);
  if (n == 0) {
    FillSingleSymbol(&d.main, BitTake(r, 9));
    return 0;
  }
  if (n > kMainSymbols) return StreamDamaged();
  std::uint8_t* lengths = d.mainLengths;
  unsigned i = 0;
  while (i < n) {
    const unsigned e = DecodeEntry(d.small, r.buf);
    const unsigned symbol = e >> kEntrySymbolShift;
    if (symbol >= kLengthSymbols) return StreamDamaged();
    BitConsume(r, e & kEntryLengthMask);
    BitReaderEnsure(r);
    if (symbol >= 3) {
      lengths[i++] = static_cast<std::uint8_t>(symbol - 2);
      continue;
    }
    const unsigned run = symbol == 0 ? 1 : symbol == 1 ? BitTake(r, 4) + 3 : BitTake(r, 9) + 20;
    if (run > kMainSymbols - i) return StreamDamaged();
    std::memset(lengths + i, 0, run);
    i += run;
  }
  std::memset(lengths + i, 0, kMainSymbols - i);
  return BuildDecodeTable(kMainSymbols, lengths, &d.main);
}

}  // namespace

std::int16_t ReadBlockHeader(BitReader& r, DecoderTables& d) {
  const unsigned count = BitTake(r, 16);
  d.blockLeft = count != 0 ? count : 0x10000u;  // a count of 0 is 65536 tokens
  std::int16_t result = ReadSmallTable(r, d, kLengthSymbols, 5, true, nullptr);
  if (result == 0) result = ReadMainTable(r, d);
  if (result == 0) result = ReadSmallTable(r, d, kDistanceSymbols, 4, false, kDistanceExtra);
  return result;
}

}  // namespace stub16
