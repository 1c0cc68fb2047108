// Lookup tables built from code lengths: every canonical code decodes to its
// symbol and length (long codes through the second level), lone and empty
// codes leave the other patterns invalid, and damaged length lists are
// refused without touching memory outside the tables.
#include <gtest/gtest.h>

#include <vector>

#include "codec/decoder_internal.h"
#include "tests/unit/codec_decode_fixture.h"
#include "tests/unit/codec_stream_writer.h"

namespace stub16 {
namespace {

struct TableStore {
  explicit TableStore(unsigned lookupBits, unsigned subCapacity)
      : lookup(1u << lookupBits), sub(subCapacity) {
    table.lookup = lookup.data();
    table.sub = sub.data();
    table.subCapacity = subCapacity;
    table.lookupBits = lookupBits;
  }
  std::vector<std::uint16_t> lookup, sub;
  DecodeTable table;
};

// Decodes the 16-bit pattern `code` (first bit in bit 15) followed by ones.
unsigned Lookup(const DecodeTable& t, std::uint32_t pattern16) {
  const std::uint64_t buf = static_cast<std::uint64_t>(pattern16) << 48 | 0xFFFFFFFFFFFFull;
  return DecodeEntry(t, buf);
}

struct CodeCase {
  const char* name;
  unsigned alphabet;
  unsigned lookupBits;
  unsigned capacity;
  std::uint32_t seed;
  bool steep;  // Fibonacci-like frequencies: codes up to the 16-bit limit
};

class CanonicalCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CanonicalCode, EveryCodeDecodesToItsSymbolAndLength) {
  const CodeCase c = GetParam();
  std::vector<std::uint32_t> freq(c.alphabet);
  std::uint32_t x = c.seed, a = 1, b = 1;
  for (unsigned s = 0; s < c.alphabet; ++s) {
    x = x * 1103515245u + 12345u;
    freq[s] = c.steep ? a : 1u + ((x >> 8) & 0xFFFFu);
    if (c.steep && b < (1u << 30)) {
      const std::uint32_t next = a + b;
      a = b;
      b = next;
    }
    if ((x >> 16) % 5 == 0) freq[s] = 0;
  }
  // Spread the steep frequencies over the symbols, so code order is not symbol order.
  for (unsigned s = c.alphabet; s > 1; --s) {
    x = x * 1103515245u + 12345u;
    std::swap(freq[s - 1], freq[(x >> 8) % s]);
  }
  const std::vector<std::uint8_t> lengths = test::HuffmanLengths(freq);
  TableStore store(c.lookupBits, c.capacity);
  ASSERT_EQ(BuildDecodeTable(c.alphabet, lengths.data(), &store.table), 0);
  const std::vector<std::uint32_t> codes = test::CanonicalCodes(lengths);
  unsigned longest = 0;
  for (unsigned s = 0; s < c.alphabet; ++s) {
    if (lengths[s] == 0) continue;
    longest = std::max<unsigned>(longest, lengths[s]);
    const unsigned e = Lookup(store.table, codes[s] << (16 - lengths[s]));
    ASSERT_EQ(e >> kEntrySymbolShift, s);
    ASSERT_EQ(e & kEntryLengthMask, lengths[s]);
  }
  if (c.steep) {
    EXPECT_GT(longest, c.lookupBits) << "the case should reach the second level";
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, CanonicalCode,
                         ::testing::Values(CodeCase{"main_flat", 510, 12, kMainSubEntries, 1, false},
                                           CodeCase{"main_long", 510, 12, kMainSubEntries, 2, true},
                                           CodeCase{"length_code", 19, 8, kSmallSubEntries, 3, true},
                                           CodeCase{"distance_long", 13, 8, kSmallSubEntries, 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeTable, LoneCodeOfAnyLengthDecodesAndLeavesTheRestInvalid) {
  for (unsigned len = 1; len <= 16; ++len) {
    SCOPED_TRACE(len);
    std::vector<std::uint8_t> lengths(13, 0);
    lengths[9] = static_cast<std::uint8_t>(len);
    TableStore store(8, kSmallSubEntries);
    ASSERT_EQ(BuildDecodeTable(13, lengths.data(), &store.table), 0);
    const unsigned hit = DecodeEntry(store.table, 0);  // the code is all zeros
    EXPECT_EQ(hit >> kEntrySymbolShift, 9u);
    EXPECT_EQ(hit & kEntryLengthMask, len);
    EXPECT_GE(DecodeEntry(store.table, ~std::uint64_t{0}) >> kEntrySymbolShift, 13u);
    EXPECT_GE(DecodeEntry(store.table, std::uint64_t{1} << (64 - len)) >> kEntrySymbolShift, 13u);
  }
}

TEST(DecodeTable, EmptyCodeBuildsAndEveryPatternIsInvalid) {
  std::vector<std::uint8_t> lengths(510, 0);
  TableStore store(12, kMainSubEntries);
  ASSERT_EQ(BuildDecodeTable(510, lengths.data(), &store.table), 0);
  for (std::uint32_t p = 0; p < 0x10000; p += 97) EXPECT_GE(Lookup(store.table, p) >> kEntrySymbolShift, 510u);
}

TEST(DecodeTable, SingleSymbolFormGivesTheSymbolForEveryPatternWithoutBits) {
  TableStore store(12, kMainSubEntries);
  FillSingleSymbol(&store.table, 300);
  for (std::uint32_t p = 0; p < 0x10000; p += 251) EXPECT_EQ(Lookup(store.table, p), 300u << kEntrySymbolShift);
}

struct BadLengths {
  const char* name;
  std::vector<std::uint8_t> lengths;
};

class DamagedLengths : public ::testing::TestWithParam<BadLengths> {};

TEST_P(DamagedLengths, AreRefused) {
  const BadLengths& c = GetParam();
  TableStore store(8, kSmallSubEntries);
  EXPECT_EQ(BuildDecodeTable(static_cast<unsigned>(c.lengths.size()), c.lengths.data(), &store.table), kErrBadHeader);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DamagedLengths,
    ::testing::Values(BadLengths{"over_full", {1, 1, 1}}, BadLengths{"under_full", {2, 2, 0, 2}},
                      BadLengths{"two_long_codes_under_full", {16, 16}},
                      BadLengths{"over_full_by_one_long_code", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 16}},
                      BadLengths{"length_above_16", {17}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeTable, CodeNeedingMoreSecondLevelRoomThanGivenIsRefusedNotOverrun) {
  // A complete code whose long codes fall under two 8-bit prefixes: 9, 9 under
  // one, 9, 10 .. 16, 16 under the other; 16 bits long, so 2 x 256 entries.
  const std::vector<std::uint8_t> lengths = {1, 2, 3, 4, 5, 6, 7, 9, 9, 9, 10, 11, 12, 13, 14, 15, 16, 16};
  TableStore fits(8, 512);
  ASSERT_EQ(BuildDecodeTable(18, lengths.data(), &fits.table), 0);
  TableStore store(8, 257);
  store.table.subCapacity = 256;
  store.sub[256] = 0xBEEF;  // a guard right behind the given room
  EXPECT_EQ(BuildDecodeTable(18, lengths.data(), &store.table), kErrBadHeader);
  EXPECT_EQ(store.sub.back(), 0xBEEF);
}

}  // namespace
}  // namespace stub16
