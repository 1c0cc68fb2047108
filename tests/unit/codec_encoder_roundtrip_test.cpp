// Members packed here and expanded by the engine's decoder come back byte for
// byte, with the checksum of their packed bytes, for every kind of input:
// text, binary, random, runs, sizes around the window, several blocks, with
// and without a password. The streams are also read by the plain reader of
// the fixture, which checks every token against the format's limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/codec_encoder_fixture.h"

namespace stub16 {
namespace {

using test::EncoderFixture;
using test::PackRun;
using test::ParsedStream;

struct Input {
  std::string label;
  std::vector<std::uint8_t> bytes;
};

// A binary-looking mixture: structured records, zero stretches and noise.
std::vector<std::uint8_t> BinaryBytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> out;
  while (out.size() < count) {
    seed = seed * 1103515245u + 12345u;
    const unsigned kind = (seed >> 16) % 4;
    const std::size_t n = 1 + ((seed >> 8) % 300);
    for (std::size_t i = 0; i < n && out.size() < count; ++i) {
      switch (kind) {
        case 0: out.push_back(0); break;
        case 1: out.push_back(static_cast<std::uint8_t>(i * 4)); break;
        case 2: out.push_back(static_cast<std::uint8_t>(0x90 + (i % 3))); break;
        default: seed = seed * 69069u + 1u; out.push_back(static_cast<std::uint8_t>(seed >> 24)); break;
      }
    }
  }
  return out;
}

// Bytes from a small alphabet with long-range structure: deep tries with many
// internal nodes, merges and equal strings replacing each other.
std::vector<std::uint8_t> SmallAlphabet(std::size_t count, unsigned letters, std::uint32_t seed) {
  std::vector<std::uint8_t> out(count);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>('a' + (seed >> 16) % letters);
  }
  return out;
}

std::vector<Input> Inputs() {
  std::vector<Input> in;
  for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 255u, 256u, 257u, 4095u, 4096u, 4097u, 8191u, 8192u, 8193u,
                           8448u, 12289u}) {
    in.push_back({"text " + std::to_string(size), test::TextBytes(size, static_cast<std::uint32_t>(size))});
    in.push_back({"run " + std::to_string(size), std::vector<std::uint8_t>(size, 0x41)});
  }
  in.push_back({"random 20000", test::PseudoRandomBytes(20000, 7)});
  in.push_back({"binary 70000", BinaryBytes(70000, 3)});
  in.push_back({"text 150000", test::TextBytes(150000, 11)});
  in.push_back({"two letters 60000", SmallAlphabet(60000, 2, 5)});
  in.push_back({"four letters 40000", SmallAlphabet(40000, 4, 9)});
  in.push_back({"no triples 20000", test::NoRepeatedTriples(20000)});
  in.push_back({"piece 4095 x5", test::RepeatBytes(test::PseudoRandomBytes(4095, 1), 5)});
  in.push_back({"piece 4096 x5", test::RepeatBytes(test::PseudoRandomBytes(4096, 1), 5)});
  in.push_back({"piece 300 x200", test::RepeatBytes(test::PseudoRandomBytes(300, 2), 200)});
  std::vector<std::uint8_t> runs;
  for (unsigned i = 0; runs.size() < 50000; ++i) runs.insert(runs.end(), 1 + (i * 37) % 700, static_cast<std::uint8_t>(i));
  in.push_back({"runs 50000", runs});
  return in;
}

class EncoderRoundTripTest : public EncoderFixture {
 protected:
  void CheckAll(const std::string& what) {
    for (const Input& input : Inputs()) {
      SCOPED_TRACE(what + ": " + input.label);
      const PackRun run = Run(input.bytes);
      ASSERT_EQ(run.result, 0);
      EXPECT_EQ(run.record.originalSize, input.bytes.size());
      EXPECT_EQ(run.endPosition, run.record.packedSize) << "archive left behind the member's data";
      if (run.record.method == kMethodCompressed) {
        EXPECT_LT(run.record.packedSize, input.bytes.size());
        if ((run.record.flags & kFlagEncrypted) == 0) {
          const ParsedStream parsed = test::ParseStream(Packed(run), run.record.originalSize);
          ASSERT_TRUE(parsed.ok) << parsed.error;
          EXPECT_EQ(parsed.ruleBroken, "");
          EXPECT_EQ(parsed.output, input.bytes);
          // The stream ends in the byte that holds its last bit.
          EXPECT_EQ((parsed.bitsUsed + 7) / 8, run.record.packedSize);
        }
      } else {
        EXPECT_EQ(run.record.packedSize, input.bytes.size());
      }
      EXPECT_EQ(Expand(run), input.bytes);
    }
  }
};

TEST_F(EncoderRoundTripTest, EveryInputExpandsBackExactly) { CheckAll("plain"); }

TEST_F(EncoderRoundTripTest, EveryInputExpandsBackExactlyWithPassword) {
  ASSERT_EQ(SetPassword("Lantern-2468"), 0);
  CheckAll("password");
}

// The same file always packs to the same bytes.
TEST_F(EncoderRoundTripTest, PackingTwiceGivesIdenticalBytes) {
  const std::vector<std::uint8_t> data = test::TextBytes(30000, 4);
  const PackRun first = Run(data);
  const PackRun second = Run(data);
  ASSERT_EQ(first.result, 0);
  EXPECT_EQ(first.record.method, kMethodCompressed);
  EXPECT_EQ(Packed(first), Packed(second));
  EXPECT_EQ(first.record.checksum, second.record.checksum);
}

}  // namespace
}  // namespace stub16
