// A member's sizes against its data. The checksum covers the packed bytes
// only, so a damaged original or packed size would pass it: the decoder
// holds the stream to ending exactly where the encoder ends one (last block
// and match used up, no bits needed behind the data, no more left unread
// than the final padding), and a stored member to equal sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/unit/codec_decode_fixture.h"
#include "tests/unit/codec_stream_writer.h"

namespace stub16 {
namespace {

using test::BitWriter;

// Text whose stream ends with a literal, and data whose stream ends inside a
// long match (a run of one byte).
std::vector<std::uint8_t> EndsWithLiteral() {
  std::vector<std::uint8_t> data = test::PseudoRandomBytes(3000, 7);
  for (auto& b : data) b = static_cast<std::uint8_t>('a' + b % 6);
  data.push_back('!');
  return data;
}

std::vector<std::uint8_t> EndsWithMatch() {
  std::vector<std::uint8_t> data = test::PseudoRandomBytes(2000, 9);
  data.insert(data.end(), 600, 'z');
  return data;
}

struct SizeCase {
  const char* name;
  std::vector<std::uint8_t> (*data)();
  std::int64_t originalDelta;  // added to the true original size
  std::int64_t packedDelta;    // added to the true packed size
};

class CompressedSizes : public test::DecodeFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(CompressedSizes, SizesThatDoNotFitTheStreamAreDamage) {
  const SizeCase& c = GetParam();
  const std::vector<std::uint8_t> data = c.data();
  test::MemberRun run;
  run.packed = test::EncodeStream(data);
  run.originalSize = static_cast<std::uint32_t>(static_cast<std::int64_t>(data.size()) + c.originalDelta);
  run.packedSize = static_cast<std::int64_t>(run.packed.size()) + c.packedDelta;
  const test::MemberOutcome o = Run(run);
  if (c.originalDelta == 0 && c.packedDelta == 0) {
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.output, data);
    EXPECT_EQ(o.consumed, static_cast<std::int64_t>(run.packed.size()));
    return;
  }
  EXPECT_EQ(o.result, kErrBadHeader);
  // Made-up bytes never reach the output: a size far beyond the data stops
  // within the chunk that runs out of it.
  EXPECT_LE(o.output.size(), data.size());
  EXPECT_EQ(std::vector<std::uint8_t>(o.output.begin(), o.output.end()),
            std::vector<std::uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(o.output.size())));
}

const SizeCase kSizes[] = {
    {"exact_literal_end", EndsWithLiteral, 0, 0},
    {"exact_match_end", EndsWithMatch, 0, 0},
    {"original_one_short_of_a_literal", EndsWithLiteral, -1, 0},
    {"original_one_short_inside_a_match", EndsWithMatch, -1, 0},
    {"original_one_more", EndsWithLiteral, 1, 0},
    {"original_one_more_after_a_match", EndsWithMatch, 1, 0},
    {"original_bit_20_flipped_on", EndsWithLiteral, 1 << 20, 0},
    {"original_512_mib_more", EndsWithMatch, 512ll << 20, 0},
    {"packed_one_byte_more", EndsWithLiteral, 0, 1},
    {"packed_two_bytes_more", EndsWithMatch, 0, 2},
    {"packed_one_byte_short", EndsWithLiteral, 0, -1},
    {"packed_one_byte_short_after_a_match", EndsWithMatch, 0, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, CompressedSizes, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

class DecodeSizes : public test::DecodeFixture {};

// The padding rule at its edge, with streams whose bit count is known: up to
// seven unread bits of the last byte are the encoder's flush, eight are not.
TEST_F(DecodeSizes, UnreadBitsBeyondTheLastBytesPaddingAreDamage) {
  // One block of four literal 'a' in single-symbol form: 16 + 10 + 18 + 8
  // bits, and its tokens take none: 52 bits, 7 bytes with 4 bits of padding.
  BitWriter w;
  w.Put(4, 16);
  test::PutSingleSymbolTable(w, 0, 5);
  test::PutSingleSymbolTable(w, 'a', 9);
  test::PutSingleSymbolTable(w, 0, 4);
  ASSERT_EQ(w.BitCount(), 52u);
  std::vector<std::uint8_t> packed = w.Finish();
  ASSERT_EQ(packed.size(), 7u);

  test::MemberRun run;
  run.packed = packed;
  run.originalSize = 4;
  EXPECT_EQ(Run(run).result, 0);

  run.packed.push_back(0);  // a whole byte no bit of which is read
  EXPECT_EQ(Run(run).result, kErrBadHeader);
}

TEST_F(DecodeSizes, EmptyCompressedMemberHasNoPackedBytes) {
  test::MemberRun run;
  run.originalSize = 0;
  EXPECT_EQ(Run(run).result, 0);
  run.packed = {0x00};
  EXPECT_EQ(Run(run).result, kErrBadHeader);
}

TEST_F(DecodeSizes, StoredMemberWhoseSizesDifferIsDamage) {
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(2750, 3);
  struct Case {
    std::int64_t packed;
    std::uint32_t original;
    std::int16_t result;
  };
  // 2,750 bytes whose original size lost or gained bits: cut short, or
  // padded from the bytes behind the member.
  for (const Case& c : {Case{2750, 2750, 0}, Case{2750, 8391358, kErrBadHeader}, Case{2750, 2749, kErrBadHeader},
                        Case{2751, 2750, kErrBadHeader}, Case{2750, 0, kErrBadHeader}}) {
    test::MemberRun run;
    run.method = kMethodStored;
    run.packed = data;
    run.packedSize = c.packed;
    run.originalSize = c.original;
    const test::MemberOutcome o = Run(run);
    EXPECT_EQ(o.result, c.result) << c.packed << " " << c.original;
    if (c.result == 0) {
      EXPECT_EQ(o.output, data);
    } else {
      EXPECT_TRUE(o.output.empty());
    }
  }
}

}  // namespace
}  // namespace stub16
