// Block output: the exact bits of a small member, where blocks are cut for
// the full and for smaller queues, the single-symbol forms, the sending of
// zero runs in the main table, and where the packed output overruns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/unit/codec_encoder_fixture.h"

namespace stub16 {
namespace {

using test::EncoderFixture;
using test::LengthItem;
using test::PackRun;
using test::ParsedStream;

class EncoderBlockTest : public EncoderFixture {
 protected:
  void TearDown() override {
    host::SetAllocHook(nullptr);
    EncoderFixture::TearDown();
  }

  // Makes the allocations right after the code tables' fail while they ask
  // for more than `largest` bytes: the token queue then shrinks until it
  // fits (or, with largest 0, is never had).
  static void ShrinkQueueTo(std::size_t largest) {
    s_largest = largest;
    s_armed = false;
    host::SetAllocHook([](std::size_t size, std::uint64_t) {
      if (size == sizeof(BlockTables)) {
        s_armed = true;
        return false;
      }
      return s_armed && size > s_largest;
    });
  }
  static inline std::size_t s_largest = 0;
  static inline bool s_armed = false;

  ParsedStream Parse(const PackRun& run) {
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.record.method, kMethodCompressed);
    ParsedStream p = test::ParseStream(Packed(run), run.record.originalSize);
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.ruleBroken, "");
    return p;
  }

  static std::vector<unsigned> BlockSizes(const ParsedStream& p) {
    std::vector<unsigned> sizes;
    for (const auto& b : p.blocks) sizes.push_back(b.tokens);
    return sizes;
  }
};

// 64 equal bytes: a literal and a match of 63 at distance 1. Worked out by
// hand: two main symbols of one bit each (97 -> 0, 316 -> 1), sent as zero
// runs of 97 and 218 around two lengths of 1, with a code-length code of
// symbols 2 and 3; one distance class, sent in the single form.
TEST_F(EncoderBlockTest, SmallMemberHasExactlyTheBitsOfTheRules) {
  const std::string bits =
      "0000000000000010"          // 2 tokens
      "00100 000 000 001 00 001"  // code-length table: 4 lengths, skip field 0 after the third
      "100111101"                 // main table: 317 lengths
      "0 001001101"               // 97 zeros (long run)
      "1"                         // symbol 97: length 1
      "0 011000110"               // 218 zeros
      "1"                         // symbol 316: length 1
      "0000 0000"                 // distance table: single class 0
      "0 1"                       // literal 'a', match 63 (its distance takes no bits)
      "0000";                     // filled up to the byte
  const PackRun run = Run(std::vector<std::uint8_t>(64, 'a'));
  ASSERT_EQ(run.result, 0);
  ASSERT_EQ(run.record.method, kMethodCompressed);
  EXPECT_EQ(Packed(run), test::BitsToBytes(bits));
  EXPECT_EQ(run.record.checksum, test::ReferenceCrc(test::BitsToBytes(bits)));
}

// "abc" 50 times: three literals and a match of 147 at distance 3. Four
// symbols of one token each get 2 bits (97, 98, 99, 400 -> 00, 01, 10, 11);
// the code-length table skips entry 3 (field 1) and the distance table sends
// class 2 in the single form, so the match still carries one extra bit.
TEST_F(EncoderBlockTest, SecondSmallMemberHasExactlyTheBitsOfTheRules) {
  const std::string bits =
      "0000000000000100"              // 4 tokens
      "00101 000 000 001 01 001"      // code-length table: 5 lengths, entry 3 skipped
      "110010001"                     // main table: 401 lengths
      "0 001001101"                   // 97 zeros
      "1 1 1"                         // symbols 97, 98, 99: length 2
      "0 100011000"                   // 300 zeros
      "1"                             // symbol 400: length 2
      "0000 0010"                     // distance table: single class 2
      "00 01 10 11 0"                 // a, b, c, match 147 with extra bit 0 (distance 3)
      "000";                          // filled up to the byte
  const PackRun run = Run(test::RepeatBytes({'a', 'b', 'c'}, 50));
  ASSERT_EQ(run.result, 0);
  ASSERT_EQ(run.record.method, kMethodCompressed);
  EXPECT_EQ(Packed(run), test::BitsToBytes(bits));
}

// Without matches a token takes 9 bits of queue: a 16,384-byte queue holds
// 1,818 groups of eight before the next group would start within 24 bytes of
// its end.
TEST_F(EncoderBlockTest, FullQueueCutsBlocksOf14544Literals) {
  const ParsedStream p = Parse(Run(test::NoRepeatedTriples(20000)));
  EXPECT_EQ(BlockSizes(p), (std::vector<unsigned>{14544, 5456}));
  for (const auto& b : p.blocks) {
    EXPECT_TRUE(b.singleDistance);
    EXPECT_EQ(b.distanceSymbol, 0u);
  }
}

// A queue that had to shrink three times (16384, 14742, 13266 refused) is
// 11,934 bytes: 1,324 groups per block.
TEST_F(EncoderBlockTest, ShrunkenQueueCutsSmallerBlocks) {
  ShrinkQueueTo(12000);
  const PackRun run = Run(test::NoRepeatedTriples(20000));
  host::SetAllocHook(nullptr);
  const ParsedStream p = Parse(run);
  EXPECT_EQ(BlockSizes(p), (std::vector<unsigned>{10592, 9408}));
  EXPECT_EQ(Expand(run), test::NoRepeatedTriples(20000));
}

// The smallest queue tried (288 bytes) holds 88 matches; the second block of
// a long run holds nothing but matches of 256 at distance 1.
TEST_F(EncoderBlockTest, BlockOfOneSymbolUsesTheSingleForms) {
  ShrinkQueueTo(300);
  const PackRun run = Run(std::vector<std::uint8_t>(60000, 0x33));
  host::SetAllocHook(nullptr);
  const ParsedStream p = Parse(run);
  ASSERT_GE(p.blocks.size(), 3u);
  EXPECT_EQ(BlockSizes(p)[0], 88u);
  const auto& second = p.blocks[1];
  EXPECT_EQ(second.tokens, 88u);
  EXPECT_TRUE(second.singleMain);
  EXPECT_EQ(second.mainSymbol, 509u);
  EXPECT_TRUE(second.singleLengthCode);
  EXPECT_TRUE(second.singleDistance);
  EXPECT_EQ(second.distanceSymbol, 0u);
  EXPECT_EQ(Expand(run), std::vector<std::uint8_t>(60000, 0x33));
}

TEST_F(EncoderBlockTest, QueueThatCannotBeHadFailsWithOutOfMemory) {
  ShrinkQueueTo(0);
  const PackRun run = Run(test::TextBytes(5000, 1), "DATA.TXT", &CompressMemberData);
  EXPECT_EQ(run.result, kErrNoMemory);
  EXPECT_EQ(Encoder().queue, nullptr);
  EXPECT_EQ(Encoder().tables, nullptr);
  EXPECT_EQ(Encoder().finder.input, nullptr);
}

// Two bytes x, y repeated: the main lengths hold a zero run of y - x - 1
// between them, sent by the rules for its length.
TEST_F(EncoderBlockTest, ZeroRunsAreSentByTheirLength) {
  struct Gap {
    unsigned run;
    std::vector<LengthItem> items;
  };
  const std::vector<Gap> gaps = {
      {1, {{0, 0}}},          {2, {{0, 0}, {0, 0}}}, {3, {{1, 0}}},
      {18, {{1, 15}}},        {19, {{0, 0}, {1, 15}}}, {20, {{2, 0}}},
  };
  for (const Gap& g : gaps) {
    SCOPED_TRACE(g.run);
    const std::uint8_t x = 'a';
    const auto y = static_cast<std::uint8_t>(x + g.run + 1);
    const PackRun run = Run(test::RepeatBytes({x, y}, 50));
    const ParsedStream p = Parse(run);
    ASSERT_EQ(p.blocks.size(), 1u);
    const auto& items = p.blocks[0].lengthItems;
    // Items: the run before x, x, the gap, y, ...
    ASSERT_GT(items.size(), 2 + g.items.size());
    const std::vector<LengthItem> gap(items.begin() + 2, items.begin() + 2 + static_cast<std::ptrdiff_t>(g.items.size()));
    EXPECT_EQ(gap, g.items);
    // Three symbols of one token each: by the tie rules x and the match get
    // 2 bits and y gets 1.
    EXPECT_EQ(items[1], (LengthItem{2 + 2, 0}));
    EXPECT_EQ(items[2 + g.items.size()], (LengthItem{1 + 2, 0}));
  }
}

// The packed output may reach the count of bytes read, never pass it: an
// empty file overruns on its first output byte, one of n bytes after n.
TEST_F(EncoderBlockTest, OutputOverrunsAsSoonAsItPassesTheInputRead) {
  for (std::size_t size : {0u, 1u, 2u}) {
    SCOPED_TRACE(size);
    const PackRun run = Run(test::PseudoRandomBytes(size, 3), "DATA.BIN", &CompressMemberData);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(Encoder().overrun);
    EXPECT_EQ(run.record.packedSize, size);
    EXPECT_EQ(run.data.size(), size) << "bytes written for the compressed attempt";
  }
  // Noise overruns while a block is written: exactly as many bytes as were
  // read by then are out, and the loop stopped right there.
  const PackRun noise = Run(test::PseudoRandomBytes(30000, 4), "DATA.BIN", &CompressMemberData);
  EXPECT_EQ(noise.result, 0);
  EXPECT_TRUE(Encoder().overrun);
  EXPECT_EQ(noise.record.packedSize, Codec().bytesDone);
  EXPECT_EQ(noise.record.originalSize, 0u) << "left for the stored copy to fill in";
}

}  // namespace
}  // namespace stub16
