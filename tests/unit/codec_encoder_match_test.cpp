// The match loop's decisions: the lazy rule, ties between equal matches,
// matches cut at the end of the file, the window's reach, and the worked
// examples of runs and repeats.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/codec_encoder_fixture.h"

namespace stub16 {
namespace {

using test::EncoderFixture;
using test::Lit;
using test::Match;
using test::PackRun;
using test::StreamToken;

class EncoderMatchTest : public EncoderFixture {};

std::vector<std::uint8_t> Text(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

std::vector<StreamToken> Literals(const std::string& s) {
  std::vector<StreamToken> out;
  for (char c : s) out.push_back(Lit(c));
  return out;
}

std::vector<StreamToken> Concat(std::vector<StreamToken> a, const std::vector<StreamToken>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Small inputs whose tokens follow from the rules by hand (too small to be
// stored compressed, so they are read from the queue).
struct TokenCase {
  const char* what;
  std::string input;
  std::vector<StreamToken> tokens;
};

TEST_F(EncoderMatchTest, DecisionsFollowTheLazyRule) {
  const std::vector<TokenCase> cases = {
      // At the last "a" the best is "abcd" (4); the next position has
      // "bcdefgh" (7): the "a" goes out as a literal, then the longer match.
      {"longer match at the next position wins", "abcd-bcdefgh-abcdefgh",
       Concat(Concat(Literals("abcd-"), {Match(3, 4)}), Concat(Literals("efgh-a"), {Match(7, 9)}))},
      // Equal lengths at both positions: the match at the first one is sent.
      {"equal match at the next position loses", "abcXbcdYabcd",
       Concat(Literals("abcXbcdY"), {Match(3, 8), Lit('d')})},
      // Two earlier "abc" of equal length: the more recent one.
      {"most recent of equal matches", "abcXabcYabc", {Lit('a'), Lit('b'), Lit('c'), Lit('X'), Match(3, 4), Lit('Y'), Match(3, 4)}},
      // The match stops where the file does.
      {"match cut at the end of the file", "abcdefghabcde", Concat(Literals("abcdefgh"), {Match(5, 8)})},
      // Two bytes never make a match.
      {"two-byte repeats stay literals", "abXabYab", Literals("abXabYab")},
      {"empty file", "", {}},
      {"one byte", "Q", {Lit('Q')}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(QueuedTokens(Text(c.input)), c.tokens);
  }
}

TEST_F(EncoderMatchTest, RunOfEqualBytesIsOneLiteralAndMatchesAtDistanceOne) {
  const PackRun run = Run(std::vector<std::uint8_t>(1000, 'x'));
  ASSERT_EQ(run.result, 0);
  ASSERT_EQ(run.record.method, kMethodCompressed);
  const test::ParsedStream parsed = test::ParseStream(Packed(run), 1000);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const std::vector<StreamToken> expected = {Lit('x'), Match(256, 1), Match(256, 1), Match(256, 1), Match(231, 1)};
  EXPECT_EQ(parsed.tokens, expected);
}

TEST_F(EncoderMatchTest, RepeatedAbcIsThreeLiteralsAndOneMatch) {
  const PackRun run = Run(test::RepeatBytes(Text("abc"), 50));
  ASSERT_EQ(run.result, 0);
  ASSERT_EQ(run.record.method, kMethodCompressed);
  const test::ParsedStream parsed = test::ParseStream(Packed(run), 150);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.tokens, Concat(Literals("abc"), {Match(147, 3)}));
}

// A random piece repeated: every repeat is found 4095 back, so the member
// shrinks to about a fifth. One byte longer and the window no longer
// reaches the earlier copy: nothing pays and the member is stored.
TEST_F(EncoderMatchTest, RepeatsReachBackExactlyOneWindowLessOneByte) {
  const std::vector<std::uint8_t> near = test::RepeatBytes(test::PseudoRandomBytes(4095, 21), 5);
  const PackRun fits = Run(near);
  ASSERT_EQ(fits.result, 0);
  ASSERT_EQ(fits.record.method, kMethodCompressed);
  EXPECT_LT(fits.record.packedSize, near.size() / 4);
  EXPECT_GT(fits.record.packedSize, near.size() / 6);
  const test::ParsedStream parsed = test::ParseStream(Packed(fits), fits.record.originalSize);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  std::size_t at = 0;
  for (const StreamToken& t : parsed.tokens) {
    if (at >= 4095 + 3) {  // past the first copy (and a chance short match in it)
      ASSERT_GE(t.symbol, 256u) << "literal at " << at;
      EXPECT_EQ(t.distance, 4095u) << "at " << at;
    }
    at += t.Length();
  }

  const std::vector<std::uint8_t> far = test::RepeatBytes(test::PseudoRandomBytes(4096, 21), 5);
  const PackRun stored = Run(far);
  ASSERT_EQ(stored.result, 0);
  EXPECT_EQ(stored.record.method, kMethodStored);
  EXPECT_EQ(stored.record.packedSize, far.size());
}

// Matches found across the buffer's slide (every 4096 positions) still
// point at the right bytes: the repeats straddle every slide point.
TEST_F(EncoderMatchTest, MatchesReachAcrossTheBufferSlide) {
  std::vector<std::uint8_t> data;
  const std::vector<std::uint8_t> piece = test::PseudoRandomBytes(1000, 5);
  for (unsigned i = 0; data.size() < 40000; ++i) {
    data.insert(data.end(), piece.begin(), piece.begin() + 300 + (i * 61) % 700);
    data.push_back(static_cast<std::uint8_t>(i));
  }
  const PackRun run = Run(data);
  ASSERT_EQ(run.result, 0);
  ASSERT_EQ(run.record.method, kMethodCompressed);
  const test::ParsedStream parsed = test::ParseStream(Packed(run), run.record.originalSize);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.output, data);
  std::size_t at = 0;
  bool acrossSlide = false;
  for (const StreamToken& t : parsed.tokens) {
    if (t.symbol >= 256 && at % 4096 < t.distance && at >= 4096) acrossSlide = true;
    at += t.Length();
  }
  EXPECT_TRUE(acrossSlide);
}

}  // namespace
}  // namespace stub16
