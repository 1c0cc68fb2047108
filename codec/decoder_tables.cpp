// Lookup tables of canonical prefix codes.
//
// Codes are handed out by increasing length and, within a length, by
// increasing symbol; the stream sends them first bit first, so the next
// `lookupBits` stream bits index the table directly. A code of length
// L <= lookupBits fills the 2^(lookupBits - L) slots it prefixes. Longer codes
// share their first-level slot, which points to a second-level table indexed
// by the following subBits bits (subBits = longest length - lookupBits).
#include <algorithm>

#include "codec/decoder_internal.h"
#include "engine/engine_base.h"

namespace stub16 {

std::int16_t StreamDamaged() { return ReportDamage(kErrBadHeader); }

void FillSingleSymbol(DecodeTable* table, unsigned symbol) {
  const auto entry = static_cast<std::uint16_t>(symbol << kEntrySymbolShift);
  std::fill_n(table->lookup, 1u << table->lookupBits, entry);
  table->subBits = 0;
}

std::int16_t BuildDecodeTable(unsigned count, const std::uint8_t* lengths, DecodeTable* table) {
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

  const unsigned bits = table->lookupBits;
  table->subBits = longest > bits ? longest - bits : 0;
  std::fill_n(table->lookup, 1u << bits, kEntryInvalid);

  std::uint32_t next[kMaxCodeLength + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) next[len + 1] = (next[len] + perLength[len]) << 1;

  unsigned subTables = 0;
  for (unsigned s = 0; s < count; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    const std::uint32_t code = next[len]++;
    const auto entry = static_cast<std::uint16_t>(s << kEntrySymbolShift | len);
    if (len <= bits) {
      std::fill_n(table->lookup + (code << (bits - len)), 1u << (bits - len), entry);
      continue;
    }
    const unsigned extra = len - bits;  // bits of the code behind its first-level slot
    std::uint16_t& slot = table->lookup[code >> extra];
    if (!(slot & kEntrySub)) {
      if ((subTables + 1) << table->subBits > table->subCapacity) return StreamDamaged();
      std::fill_n(table->sub + (subTables << table->subBits), 1u << table->subBits, kEntryInvalid);
      slot = static_cast<std::uint16_t>(kEntrySub | subTables);
      ++subTables;
    }
    const unsigned base = (slot & 0x7FFFu) << table->subBits;
    const unsigned tail = code & ((1u << extra) - 1u);
    const unsigned shift = table->subBits - extra;
    std::fill_n(table->sub + base + (tail << shift), 1u << shift, entry);
  }
  return 0;
}

}  // namespace stub16
