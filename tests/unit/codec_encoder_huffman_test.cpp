// Code construction: exact lengths under the heap's tie rules, the repair of
// codes longer than 16 bits (whose overfill is counted in 16 bits and must
// wrap), and canonical codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/encoder.h"
#include "tests/unit/codec_stream_writer.h"

namespace stub16 {
namespace {

struct Built {
  unsigned root = 0;
  std::vector<std::uint8_t> lengths;
  std::vector<std::uint16_t> codes;
};

Built Build(const std::vector<std::uint16_t>& symbolCounts) {
  const unsigned n = static_cast<unsigned>(symbolCounts.size());
  auto work = std::make_unique<HuffmanWork>();
  std::vector<std::uint16_t> counts(2 * n, 0);
  std::copy(symbolCounts.begin(), symbolCounts.end(), counts.begin());
  Built b;
  b.lengths.assign(n, 0xEE);
  b.codes.assign(n, 0xEEEE);
  b.root = BuildHuffmanCode(*work, n, counts.data(), b.lengths.data(), b.codes.data());
  return b;
}

std::uint32_t Kraft(const std::vector<std::uint8_t>& lengths) {
  std::uint32_t sum = 0;
  for (std::uint8_t l : lengths)
    if (l != 0) sum += 1u << (16 - l);
  return sum;
}

struct LengthCase {
  const char* what;
  std::vector<std::uint16_t> counts;
  std::vector<std::uint8_t> lengths;
};

TEST(EncoderHuffmanTest, LengthsFollowTheTieRules) {
  // 18 Fibonacci counts give depths 17, 17, 16, ..., 1; the two capped
  // leaves overfill by one, and one repair step leaves four codes of 16 and
  // none of 15.
  std::vector<std::uint16_t> fib = {1, 1};
  while (fib.size() < 18) fib.push_back(static_cast<std::uint16_t>(fib[fib.size() - 1] + fib[fib.size() - 2]));
  std::vector<std::uint8_t> fibLengths = {16, 16, 16, 16};
  for (unsigned l = 14; l >= 1; --l) fibLengths.push_back(static_cast<std::uint8_t>(l));

  const std::vector<LengthCase> cases = {
      {"two symbols", {0, 5, 0, 9}, {0, 1, 0, 1}},
      // Three equal counts: the first two leave the heap first and go deeper.
      {"equal counts", {1, 1, 1}, {2, 1, 2}},
      {"four equal", {7, 7, 7, 7}, {2, 2, 2, 2}},
      {"skewed", {1, 2, 4, 8, 16}, {4, 4, 3, 2, 1}},
      {"fibonacci past 16 bits", fib, fibLengths},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Built b = Build(c.counts);
    EXPECT_GE(b.root, c.counts.size());
    EXPECT_EQ(b.lengths, c.lengths);
    EXPECT_EQ(Kraft(b.lengths), 65536u);
  }
}

TEST(EncoderHuffmanTest, FewerThanTwoSymbolsGiveTheSingleForm) {
  Built one = Build({0, 0, 3, 0});
  EXPECT_EQ(one.root, 2u);
  EXPECT_EQ(one.lengths, std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(one.codes[2], 0);
  Built none = Build({0, 0, 0});
  EXPECT_EQ(none.root, 0u);
  EXPECT_EQ(none.lengths, std::vector<std::uint8_t>(3, 0));
}

// Counts that would need codes of up to 29 bits: the repair brings every
// length to 16 or less and the code stays complete. The overfill is the
// 16-bit sum of the capped lengths; in wider arithmetic it would be 65536
// too large and the repair would run away.
TEST(EncoderHuffmanTest, OverlongCodesAreRepairedToSixteenBits) {
  for (unsigned n : {19u, 30u, 60u, 200u, 510u}) {
    SCOPED_TRACE(n);
    std::vector<std::uint16_t> counts(n);
    std::uint32_t a = 1, b = 1;
    for (unsigned i = 0; i < n; ++i) {
      // Fibonacci-like growth, kept within 16 bits and the block's token total.
      counts[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(a, 1200));
      const std::uint32_t c = a + b;
      a = b;
      b = c;
    }
    const Built built = Build(counts);
    unsigned longest = 0;
    for (std::uint8_t l : built.lengths) longest = std::max<unsigned>(longest, l);
    EXPECT_LE(longest, 16u);
    EXPECT_EQ(Kraft(built.lengths), 65536u);
    for (std::uint8_t l : built.lengths) EXPECT_NE(l, 0);
  }
}

TEST(EncoderHuffmanTest, CodesAreCanonicalForTheirLengths) {
  std::vector<std::uint16_t> counts(510, 0);
  std::uint32_t x = 99;
  for (unsigned s = 0; s < 510; s += 1 + (s % 3)) {
    x = x * 1103515245u + 12345u;
    counts[s] = static_cast<std::uint16_t>(1 + (x >> 16) % 300);
  }
  const Built b = Build(counts);
  const std::vector<std::uint32_t> expected = test::CanonicalCodes(b.lengths);
  for (unsigned s = 0; s < 510; ++s) {
    if (b.lengths[s] != 0) {
      EXPECT_EQ(b.codes[s], expected[s]) << "symbol " << s;
    }
  }
  EXPECT_EQ(Kraft(b.lengths), 65536u);
}

}  // namespace
}  // namespace stub16
