// Damaged compressed streams: every limit the format sets is checked, the
// member fails with -6 (after the good bytes before the damage), nothing is
// read or written outside the decoder's tables and window (ASan run), and
// no stream makes the decoder loop forever.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/unit/codec_decode_fixture.h"
#include "tests/unit/codec_stream_writer.h"

namespace stub16 {
namespace {

using test::BitWriter;
using test::Literal;
using test::Match;

// The code-length code {0, 0, 1, 1}: symbol 2 (9-bit zero run) and symbol 3
// (length 1), one bit each.
void RunsAndOnes(BitWriter& w) { test::PutSmallTable(w, {0, 0, 1, 1}, 5, true); }

// A block header whose tables are all in single-symbol form.
void SingleForms(BitWriter& w, unsigned count, unsigned lengthSymbol, unsigned mainSymbol, unsigned distClass) {
  w.Put(count, 16);
  test::PutSingleSymbolTable(w, lengthSymbol, 5);
  test::PutSingleSymbolTable(w, mainSymbol, 9);
  test::PutSingleSymbolTable(w, distClass, 4);
}

struct DamageCase {
  const char* name;
  std::function<void(BitWriter&)> write;
  std::uint32_t goodBytes;  // bytes that decode before the damage
};

class DamagedStream : public test::DecodeFixture, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStream, FailsWithMinus6AfterTheGoodBytes) {
  BitWriter w;
  GetParam().write(w);
  for (int i = 0; i < 64; ++i) w.Put(0xA5C3u, 16);  // enough behind the damage for the fast loop
  test::MemberRun run;
  run.packed = w.Finish();
  run.originalSize = 100000;
  const test::MemberOutcome o = Run(run);
  EXPECT_EQ(o.result, kErrBadHeader);
  EXPECT_LE(o.consumed, static_cast<std::int64_t>(run.packed.size()));
  // Only whole chunks reach the output, so good bytes show when they fill one.
  EXPECT_EQ(o.output.size(), GetParam().goodBytes / 4096 * 4096);
}

const DamageCase kDamage[] = {
    {"length_code_count_above_19", [](BitWriter& w) { w.Put(5, 16); w.Put(20, 5); }, 0},
    {"distance_count_above_13",
     [](BitWriter& w) {
       w.Put(5, 16);
       test::PutSingleSymbolTable(w, 0, 5);
       test::PutSingleSymbolTable(w, 'a', 9);
       w.Put(14, 4);
     },
     0},
    {"main_count_above_510",
     [](BitWriter& w) {
       w.Put(5, 16);
       RunsAndOnes(w);
       w.Put(511, 9);
     },
     0},
    {"small_length_above_16",
     [](BitWriter& w) {
       w.Put(5, 16);
       w.Put(2, 5);
       w.Put(7, 3);
       w.Put(0x3FF, 10);  // ten ones: 17
       w.Put(0, 1);
     },
     0},
    {"over_full_length_code", [](BitWriter& w) { w.Put(5, 16); test::PutSmallTable(w, {1, 1, 1}, 5, true); }, 0},
    {"under_full_main_code",
     [](BitWriter& w) {
       w.Put(5, 16);
       test::PutSmallTable(w, {0, 0, 0, 1, 1}, 5, true);  // lengths 1 and 2 ...
       w.Put(2, 9);
       w.Put(0b0, 1);  // 'length 1' for symbol 0
       w.Put(0b1, 1);  // 'length 2' for symbol 1: 1/2 + 1/4 is under-full
     },
     0},
    {"zero_run_past_the_alphabet",
     [](BitWriter& w) {
       w.Put(5, 16);
       RunsAndOnes(w);
       w.Put(510, 9);
       w.Put(0b0, 1);  // symbol 2: run of 20 + f
       w.Put(300 - 20, 9);
       w.Put(0b0, 1);
       w.Put(230 - 20, 9);  // 300 + 230 > 510
     },
     0},
    {"first_token_a_match", [](BitWriter& w) { SingleForms(w, 5, 0, 256, 0); }, 0},
    {"main_single_symbol_510", [](BitWriter& w) { SingleForms(w, 5, 0, 510, 0); }, 0},
    {"main_single_symbol_511", [](BitWriter& w) { SingleForms(w, 5, 0, 511, 0); }, 0},
    {"distance_single_class_13_used",
     [](BitWriter& w) {
       SingleForms(w, 1, 0, 'q', 0);
       SingleForms(w, 2, 0, 260, 13);
     },
     1},
    {"length_symbol_19_used",
     [](BitWriter& w) {
       w.Put(5, 16);
       test::PutSingleSymbolTable(w, 19, 5);
       w.Put(10, 9);
     },
     0},
    {"pattern_outside_a_lone_main_code",
     [](BitWriter& w) {
       w.Put(8, 16);
       RunsAndOnes(w);
       w.Put('m' + 1, 9);
       w.Put(0b0, 1);
       w.Put('m' - 20, 9);
       w.Put(0b1, 1);          // 'm': length 1, code 0
       test::PutSingleSymbolTable(w, 0, 4);
       w.Put(0b0001, 4);       // three 'm', then a 1 bit that no code begins with
     },
     3},
    {"empty_main_code_used",
     [](BitWriter& w) {
       w.Put(5, 16);
       RunsAndOnes(w);
       w.Put(40, 9);
       w.Put(0b0, 1);
       w.Put(40 - 20, 9);
       test::PutSingleSymbolTable(w, 0, 4);
     },
     0},
    {"damage_in_a_later_block_after_full_chunks",
     [](BitWriter& w) {
       std::vector<test::Token> tokens;
       for (std::uint8_t b : test::PseudoRandomBytes(9000, 4)) tokens.push_back(Literal(b));
       test::PutBlock(w, tokens);
       w.Put(5, 16);
       w.Put(25, 5);
     },
     9000},
    {"match_before_the_first_byte_inside_a_long_block",
     [](BitWriter& w) {
       std::vector<test::Token> tokens;
       for (std::uint8_t b : test::PseudoRandomBytes(3000, 5)) tokens.push_back(Literal(b));
       tokens.push_back(Match(10, 3001));
       for (std::uint8_t b : test::PseudoRandomBytes(3000, 6)) tokens.push_back(Literal(b));
       test::PutBlock(w, tokens);
     },
     3000},
};

INSTANTIATE_TEST_SUITE_P(Forms, DamagedStream, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

class GarbageStream : public test::DecodeFixture {
 protected:
  void Expect(const std::vector<std::uint8_t>& packed, std::uint32_t original) {
    test::MemberRun run;
    run.packed = packed;
    run.originalSize = original;
    const test::MemberOutcome o = Run(run);
    ASSERT_TRUE(o.result == 0 || o.result == kErrBadHeader) << o.result;
    if (o.result == 0) {
      ASSERT_EQ(o.output.size(), original);
    }
    ASSERT_LE(o.consumed, static_cast<std::int64_t>(packed.size()));
  }
};

TEST_F(GarbageStream, RandomBytesEndInResultOrDamageWithoutOverrunOrHang) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    const std::size_t length = 1 + seed * 37 % 3000;
    Expect(test::PseudoRandomBytes(length, seed), 1 + seed * 7919 % 70000);
  }
}

TEST_F(GarbageStream, FlippedBitsInAValidStreamEndInResultOrDamage) {
  std::vector<std::uint8_t> data;
  for (std::uint8_t b : test::PseudoRandomBytes(12000, 77)) data.push_back(static_cast<std::uint8_t>('a' + b % 9));
  const std::vector<std::uint8_t> packed = test::EncodeStream(data, 2000);
  std::uint32_t x = 99;
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    std::vector<std::uint8_t> bad = packed;
    for (int flips = 0; flips <= i % 3; ++flips) {
      x = x * 1103515245u + 12345u;
      const std::size_t bit = (x >> 4) % (bad.size() * 8);
      bad[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    }
    Expect(bad, static_cast<std::uint32_t>(data.size()));
  }
}

}  // namespace
}  // namespace stub16
