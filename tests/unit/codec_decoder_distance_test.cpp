// Distances of every class, each with its extra bits: through the fast token
// loop (long blocks) and the tail (a short stream), from a distance table of
// several codes, of one long code among short ones (second level), and from
// the single-symbol form, where the class is sent no code bits at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/codec_decode_fixture.h"
#include "tests/unit/codec_stream_writer.h"

namespace stub16 {
namespace {

using test::Literal;
using test::Match;
using test::Token;

std::vector<std::uint8_t> Expand(const std::vector<Token>& tokens) {
  std::vector<std::uint8_t> out;
  for (const Token& t : tokens) {
    if (t.symbol < 256) {
      out.push_back(static_cast<std::uint8_t>(t.symbol));
      continue;
    }
    for (unsigned i = 0; i < t.symbol - 253; ++i) out.push_back(out[out.size() - t.distance]);
  }
  return out;
}

class DistanceClasses : public test::DecodeFixture {
 protected:
  void ExpectExpands(const std::vector<Token>& tokens, const std::string& what) {
    SCOPED_TRACE(what);
    const std::vector<std::uint8_t> want = Expand(tokens);
    test::BitWriter w;
    test::PutBlock(w, tokens);
    test::MemberRun run;
    run.packed = w.Finish();
    run.originalSize = static_cast<std::uint32_t>(want.size());
    const test::MemberOutcome o = Run(run);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.consumed, static_cast<std::int64_t>(run.packed.size()));
    EXPECT_TRUE(o.output == want);
  }
};

// The distances of class k: 1 for class 0, 2 for class 1, else 2^(k-1)+1 .. 2^k.
std::vector<unsigned> ClassDistances(unsigned k) {
  if (k <= 1) return {k + 1};
  const unsigned low = (1u << (k - 1)) + 1, high = 1u << k;
  return {low, low + (high - low) / 3, high - 1 > low ? high - 1 : low, high};
}

TEST_F(DistanceClasses, EveryClassWithItsExtraBitsInEveryTableForm) {
  const std::vector<std::uint8_t> lead = test::PseudoRandomBytes(4096, 5);
  for (unsigned k = 0; k < 13; ++k) {
    const std::vector<unsigned> distances = ClassDistances(k);
    for (bool longBlock : {false, true}) {
      // Only class k: the single-symbol distance table.
      std::vector<Token> lone;
      for (std::uint8_t b : lead) lone.push_back(Literal(b));
      for (unsigned n = 0; n < (longBlock ? 2000u : 3u); ++n)
        lone.push_back(Match(3 + n % 40, distances[n % distances.size()]));
      ExpectExpands(lone, "class " + std::to_string(k) + " alone" + (longBlock ? ", long" : ""));

      // All classes, each half as frequent as the one before, starting at
      // k: the codes run from 1 bit to 12, past the first level's 8.
      std::vector<Token> mixed;
      for (std::uint8_t b : lead) mixed.push_back(Literal(b));
      for (unsigned n = 0; n < (longBlock ? 8192u : 40u); ++n) {
        const unsigned rank = std::min(static_cast<unsigned>(__builtin_ctz(n + 1)), 12u);
        const unsigned c = (k + rank) % 13;
        const std::vector<unsigned> d = ClassDistances(c);
        mixed.push_back(Match(3 + n % 254, d[n % d.size()]));
      }
      ExpectExpands(mixed, "classes from " + std::to_string(k) + " on" + (longBlock ? ", long" : ""));
    }
  }
}

}  // namespace
}  // namespace stub16
