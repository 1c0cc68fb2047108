// Lookup tables of canonical prefix codes.
//
// Codes are handed out by increasing length and, within a length, by
// increasing symbol; the stream sends them first bit first, so the next
// `lookupBits` stream bits index the table directly. A code of length
// L <= lookupBits fills the 2^(lookupBits - L) slots it prefixes. Longer codes
// share their first-level slot, which points to a second-level table indexed
// by the following subBits bits (subBits = longest length - lookupBits).
#include <algorithm>
#include <cstring>

#include "codec/decoder_internal.h"
#include "engine/engine_base.h"

namespace stub16 {

std::int16_t StreamDamaged() { return ReportDamage(kErrBadHeader); }

void FillSingleSymbol(DecodeTable* table, unsigned symbol, unsigned extra) {
  const auto entry = static_cast<std::uint16_t>(symbol << kEntrySymbolShift | extra);
  std::fill_n(table->lookup, 1u << table->lookupBits, entry);
  table->subBits = 0;
}

namespace {

// Fills `count` entries, four at a time where it can.
inline void FillEntries(std::uint16_t* p, unsigned count, std::uint16_t entry) {
  const std::uint64_t word = entry * 0x0001000100010001ull;
  unsigned i = 0;
  for (; i + 4 <= count; i += 4) std::memcpy(p + i, &word, sizeof word);
  for (; i < count; ++i) p[i] = entry;
}

}  // namespace

std::int16_t BuildDecodeTable(unsigned count, const std::uint8_t* lengths, DecodeTable* table,
                              const std::uint8_t* extraBits) {
  if (count > kMainSymbols) return StreamDamaged();
  unsigned perLength[kMaxCodeLength + 1] = {};
  for (unsigned s = 0; s < count; ++s) {
    if (lengths[s] > kMaxCodeLength) return StreamDamaged();
    ++perLength[lengths[s]];
  }
  // Each code of length L covers 2^(16 - L) of the 2^16 16-bit patterns.
  std::uint32_t covered = 0;
  unsigned longest = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    covered += perLength[len] << (kMaxCodeLength - len);
    if (perLength[len] != 0) longest = len;
  }
  const unsigned codes = count - perLength[0];
  // Two or more codes must cover every pattern exactly once: neither over-
  // nor under-full. A lone code (or none) leaves patterns without a code.
  if (codes >= 2 && covered != (1u << kMaxCodeLength)) return StreamDamaged();
  const bool complete = covered == (1u << kMaxCodeLength);

  // Symbols in code order: by length, then by symbol.
  std::uint16_t sorted[kMainSymbols];
  unsigned next[kMaxCodeLength + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) next[len + 1] = next[len] + perLength[len];
  for (unsigned s = 0; s < count; ++s)
    if (lengths[s] != 0) sorted[next[lengths[s]]++] = static_cast<std::uint16_t>(s);
  // An entry's length field: the code's length and any extra bits of its symbol.
  const auto entryOf = [extraBits, &sorted](unsigned i, unsigned len) {
    const unsigned s = sorted[i];
    return static_cast<std::uint16_t>(s << kEntrySymbolShift | (len + (extraBits != nullptr ? extraBits[s] : 0u)));
  };

  // Codes in this order occupy the 16-bit pattern space from 0 upward, so
  // both levels fill front to back.
  const unsigned bits = table->lookupBits;
  const unsigned size = 1u << bits;
  table->subBits = longest > bits ? longest - bits : 0;
  std::uint16_t* const lookup = table->lookup;
  unsigned i = 0;
  unsigned pos = 0;  // next first-level slot
  for (unsigned len = 1; len <= bits && len <= longest; ++len) {
    for (unsigned n = perLength[len]; n > 0; --n, ++i) {
      FillEntries(lookup + pos, 1u << (bits - len), entryOf(i, len));
      pos += 1u << (bits - len);
    }
  }
  if (longest > bits) {
    const unsigned subBits = table->subBits;
    const unsigned subSize = 1u << subBits;
    std::uint32_t pattern = pos << (kMaxCodeLength - bits);  // the next code, 16 bits aligned
    unsigned subTables = 0;
    unsigned prefix = ~0u;
    std::uint16_t* sub = nullptr;
    for (unsigned len = bits + 1; len <= longest; ++len) {
      for (unsigned n = perLength[len]; n > 0; --n, ++i) {
        const unsigned slot = pattern >> (kMaxCodeLength - bits);
        if (slot != prefix) {
          if ((subTables + 1) * subSize > table->subCapacity) return StreamDamaged();
          prefix = slot;
          sub = table->sub + subTables * subSize;
          if (!complete) FillEntries(sub, subSize, kEntryInvalid);
          lookup[slot] = static_cast<std::uint16_t>(kEntrySub | subTables);
          ++subTables;
        }
        const unsigned at = (pattern >> (kMaxCodeLength - bits - subBits)) & (subSize - 1u);
        FillEntries(sub + at, 1u << (longest - len), entryOf(i, len));
        pattern += 1u << (kMaxCodeLength - len);
      }
    }
    pos = prefix + 1;
  }
  if (pos < size) FillEntries(lookup + pos, size - pos, kEntryInvalid);  // an incomplete code
  return 0;
}

}  // namespace stub16
