// Compressed members made here, field by field or by the test encoder:
// every form the format allows decodes, matches cross chunks, and the
// member operation raises its events, honours the hook, cancellation and
// write failures.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host.h"
#include "tests/unit/codec_decode_fixture.h"
#include "tests/unit/codec_stream_writer.h"

namespace stub16 {
namespace {

using test::BitWriter;
using test::Literal;
using test::Match;
using test::Token;

// The bytes the tokens stand for.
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

class CompressedMember : public test::DecodeFixture {
 protected:
  // Expands `packed` into `original` bytes and checks the member's bookkeeping:
  // result 0, exactly the packed bytes taken, their checksum.
  std::vector<std::uint8_t> ExpandOk(const std::vector<std::uint8_t>& packed, std::uint32_t original) {
    test::MemberRun run;
    run.packed = packed;
    run.originalSize = original;
    const test::MemberOutcome o = Run(run);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.consumed, static_cast<std::int64_t>(packed.size()));
    EXPECT_EQ(o.checksum, test::ReferenceCrc(packed));
    return o.output;
  }
};

// ---- Data through the test encoder -------------------------------------------------

struct RoundTrip {
  const char* name;
  std::vector<std::uint8_t> (*make)();
  std::size_t tokensPerBlock;
};

std::vector<std::uint8_t> Text() {
  static const char* words[] = {"setup ", "disk ", "the ", "archive ", "member ", "of ", "window ",
                                "\r\n", "stream ", "install ", "a ", "file "};
  std::vector<std::uint8_t> out;
  std::uint32_t x = 5;
  while (out.size() < 70000) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 12];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  return out;
}
std::vector<std::uint8_t> Noise() { return test::PseudoRandomBytes(20000, 11); }
std::vector<std::uint8_t> Runs() {
  // Distances 1..7 (overlapping copies) and long runs across chunk ends.
  std::vector<std::uint8_t> out;
  for (unsigned period = 1; period <= 9; ++period)
    for (unsigned i = 0; i < 2500; ++i) out.push_back(static_cast<std::uint8_t>('a' + i % period));
  return out;
}
std::vector<std::uint8_t> Skewed() {
  // Byte frequencies fall off steeply: main codes up to 16 bits long.
  std::vector<std::uint8_t> out;
  std::uint32_t x = 17;
  while (out.size() < 30000) {
    x = x * 1103515245u + 12345u;
    unsigned v = 0;
    for (std::uint32_t r = x >> 8; (r & 1u) && v < 255; r >>= 1) ++v;
    x = x * 1103515245u + 12345u;
    out.push_back(static_cast<std::uint8_t>(v * 13 + ((x >> 20) % 2 == 0 ? 0 : (x >> 24) % 200)));
  }
  return out;
}
std::vector<std::uint8_t> OneByte() { return {0x5A}; }
std::vector<std::uint8_t> ExactChunks() { return std::vector<std::uint8_t>(8192, 0x20); }
std::vector<std::uint8_t> FarMatches() {
  // Each 4096-byte stretch repeats the one before it: distance 4096, from the
  // part of the window the chunk has not overwritten yet.
  std::vector<std::uint8_t> out = test::PseudoRandomBytes(4096, 3);
  for (int i = 0; i < 3; ++i) out.insert(out.end(), out.end() - 4096, out.end());
  return out;
}

class EncodedData : public CompressedMember, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(EncodedData, ExpandsToTheOriginalBytes) {
  const std::vector<std::uint8_t> data = GetParam().make();
  const std::vector<std::uint8_t> packed = test::EncodeStream(data, GetParam().tokensPerBlock);
  const std::vector<std::uint8_t> out = ExpandOk(packed, static_cast<std::uint32_t>(data.size()));
  ASSERT_EQ(out.size(), data.size());
  EXPECT_TRUE(out == data);
}

INSTANTIATE_TEST_SUITE_P(Data, EncodedData,
                         ::testing::Values(RoundTrip{"text", Text, 16384}, RoundTrip{"text_small_blocks", Text, 37},
                                           RoundTrip{"noise", Noise, 65535}, RoundTrip{"runs", Runs, 500},
                                           RoundTrip{"skewed_long_codes", Skewed, 30000},
                                           RoundTrip{"one_byte", OneByte, 10},
                                           RoundTrip{"exact_chunks", ExactChunks, 10},
                                           RoundTrip{"distance_4096", FarMatches, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Forms sent field by field --------------------------------------------------------

TEST_F(CompressedMember, SingleSymbolBlocksConsumeNoBitsButMatchesStillReadDistances) {
  BitWriter w;
  // Block 1: six literal 'Q', every table in single-symbol form.
  w.Put(6, 16);
  test::PutSingleSymbolTable(w, 0, 5);
  test::PutSingleSymbolTable(w, 'Q', 9);
  test::PutSingleSymbolTable(w, 0, 4);
  // Block 2: three matches of length 5, the only main symbol; distances 2, 4, 6.
  w.Put(3, 16);
  test::PutSingleSymbolTable(w, 0, 5);
  test::PutSingleSymbolTable(w, 5 + 253, 9);
  test::PutSmallTable(w, {0, 1, 2, 2}, 4, false);  // classes 1 (code 0), 2 (10), 3 (11)
  w.Put(0b0, 1);                                    // class 1: d = 1
  w.Put(0b10, 2);                                   // class 2 and 1 extra bit: d = 2 + 1
  w.Put(1, 1);
  w.Put(0b11, 2);                                   // class 3 and 2 extra bits: d = 4 + 1
  w.Put(1, 2);
  const std::vector<Token> tokens = {Literal('Q'), Literal('Q'), Literal('Q'), Literal('Q'), Literal('Q'),
                                     Literal('Q'), Match(5, 2),  Match(5, 4),  Match(5, 6)};
  const std::vector<std::uint8_t> want = Expand(tokens);
  EXPECT_EQ(ExpandOk(w.Finish(), static_cast<std::uint32_t>(want.size())), want);
}

TEST_F(CompressedMember, CountsEqualToEachAlphabetSizeAreValid) {
  // Main: 2 codes of 8 bits and 508 of 9 (2/256 + 508/512 = 1), count 510.
  std::vector<std::uint8_t> main(510, 9);
  main[0] = main[509] = 8;
  // Distance: 4/8 + 7/16 + 2/32 = 1, count 13.
  const std::vector<std::uint8_t> dist = {3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 5, 5};
  // Code lengths: 13/16 + 6/32 = 1, count 19.
  std::vector<std::uint8_t> lengthCode(19, 4);
  for (unsigned s = 4; s <= 9; ++s) lengthCode[s] = 5;
  std::vector<Token> tokens;
  for (unsigned i = 0; i < 40; ++i) tokens.push_back(Literal(static_cast<std::uint8_t>(i * 7)));
  tokens.push_back(Match(256, 1));  // symbol 509
  tokens.push_back(Match(3, 116));
  tokens.push_back(Match(4, 33));

  BitWriter w;
  w.Put(static_cast<std::uint32_t>(tokens.size()), 16);
  test::PutSmallTable(w, lengthCode, 5, true);
  w.Put(510, 9);
  test::PutLengthItems(w, test::MainLengthItems(main, 510), lengthCode);
  test::PutSmallTable(w, dist, 4, false);
  test::BlockCodes codes;
  codes.main = main;
  codes.distance = dist;
  test::PutTokens(w, tokens, codes);
  const std::vector<std::uint8_t> want = Expand(tokens);
  EXPECT_EQ(ExpandOk(w.Finish(), static_cast<std::uint32_t>(want.size())), want);
}

TEST_F(CompressedMember, ZeroRunMayFillPastTheCountUpToTheAlphabetsEnd) {
  // Count 300, but the last item is a 9-bit zero run from 290 to 510.
  std::vector<std::uint8_t> main(510, 0);
  main['a'] = 1;
  main['b'] = 2;
  main[256] = 2;  // match length 3
  std::vector<test::LengthItem> items = test::MainLengthItems(main, 290);
  items.push_back({2, 220 - 20});
  const std::vector<std::uint8_t> lengthCode = {2, 2, 2, 3, 3};  // zeros, runs; lengths 1 and 2
  const std::vector<Token> tokens = {Literal('a'), Literal('b'), Match(3, 2), Literal('a')};
  BitWriter w;
  w.Put(4, 16);
  test::PutSmallTable(w, lengthCode, 5, true);
  w.Put(300, 9);
  test::PutLengthItems(w, items, lengthCode);
  test::PutSingleSymbolTable(w, 1, 4);  // every distance is 2
  test::BlockCodes codes;
  codes.main = main;
  test::PutTokens(w, tokens, codes);
  const std::vector<std::uint8_t> want = Expand(tokens);
  EXPECT_EQ(ExpandOk(w.Finish(), static_cast<std::uint32_t>(want.size())), want);
}

TEST_F(CompressedMember, LoneCodeLengthNeedNotFormACompleteCode) {
  const std::vector<std::uint8_t> lengthCode = {0, 0, 1, 1};  // runs of zeros, length 1
  BitWriter w;
  // Block 1: the main code is 'x' alone (length 1, code 0).
  std::vector<std::uint8_t> main(510, 0);
  main['x'] = 1;
  w.Put(5, 16);
  test::PutSmallTable(w, lengthCode, 5, true);
  w.Put('x' + 1, 9);
  test::PutLengthItems(w, test::MainLengthItems(main, 'x' + 1), lengthCode);
  test::PutSingleSymbolTable(w, 0, 4);
  for (int i = 0; i < 5; ++i) w.Put(0, 1);
  // Block 2: the distance code is class 0 alone (length 3, code 000).
  main['x'] = 0;
  main['y'] = 1;
  main[257] = 1;  // match length 4
  const std::vector<Token> tokens = {Literal('y'), Match(4, 1)};
  w.Put(2, 16);
  test::PutSmallTable(w, lengthCode, 5, true);
  w.Put(258, 9);
  test::PutLengthItems(w, test::MainLengthItems(main, 258), lengthCode);
  test::PutSmallTable(w, {3}, 4, false);
  test::BlockCodes codes;
  codes.main = main;
  codes.distance = {3};
  test::PutTokens(w, tokens, codes);
  EXPECT_EQ(ExpandOk(w.Finish(), 10), (std::vector<std::uint8_t>{'x', 'x', 'x', 'x', 'x', 'y', 'y', 'y', 'y', 'y'}));
}

TEST_F(CompressedMember, CodeLengthTableTwoBitFieldFollowsTheThirdEntryOnly) {
  // Counts 1 and 2 have no field; 3 has it though no entry follows; later
  // ones skip 0..3 zero entries with it. Any misreading shifts the fields
  // behind the table and garbles the output.
  const std::vector<std::vector<std::uint8_t>> tables = {
      {1}, {0, 1}, {0, 0, 1}, {0, 0, 0, 1}, {1, 2, 3, 0, 0, 3}, {1, 2, 3, 0, 0, 0, 3}, {1, 2, 3, 0, 4, 4}};
  for (const auto& lengthCode : tables) {
    SCOPED_TRACE(lengthCode.size());
    BitWriter w;
    w.Put(2, 16);
    test::PutSmallTable(w, lengthCode, 5, true);
    test::PutSingleSymbolTable(w, 'k', 9);
    test::PutSingleSymbolTable(w, 0, 4);
    EXPECT_EQ(ExpandOk(w.Finish(), 2), std::vector<std::uint8_t>(2, 'k'));
  }
}

TEST_F(CompressedMember, SymbolCountZeroIsABlockOf65536Tokens) {
  BitWriter w;
  w.Put(0, 16);
  test::PutSingleSymbolTable(w, 0, 5);
  test::PutSingleSymbolTable(w, 'z', 9);
  test::PutSingleSymbolTable(w, 0, 4);
  w.Put(1, 16);  // then a block of one 'y'
  test::PutSingleSymbolTable(w, 0, 5);
  test::PutSingleSymbolTable(w, 'y', 9);
  test::PutSingleSymbolTable(w, 0, 4);
  std::vector<std::uint8_t> want(65536, 'z');
  want.push_back('y');
  EXPECT_EQ(ExpandOk(w.Finish(), 65537), want);
}

TEST_F(CompressedMember, MatchStraddlingChunksContinuesInTheNextChunk) {
  std::vector<Token> tokens;
  for (std::uint8_t b : test::PseudoRandomBytes(4090, 21)) tokens.push_back(Literal(b));
  tokens.push_back(Match(256, 4000));  // 4090 .. 4345, across the first chunk's end
  for (std::uint8_t b : test::PseudoRandomBytes(8190 - 4346, 22)) tokens.push_back(Literal(b));
  tokens.push_back(Match(200, 4000));  // across the second, from the chunk before
  tokens.push_back(Match(10, 4096));   // the farthest distance
  const std::vector<std::uint8_t> want = Expand(tokens);
  BitWriter w;
  test::PutBlock(w, tokens);
  EXPECT_EQ(ExpandOk(w.Finish(), static_cast<std::uint32_t>(want.size())), want);
}

TEST_F(CompressedMember, DataEndingOnAByteBoundaryTakesNoByteMore) {
  // Whatever the stream's last byte, the member's trailer is never taken
  // (ExpandOk checks the position). Vary the length to hit every bit offset.
  for (std::size_t n = 1; n <= 9; ++n) {
    const std::vector<std::uint8_t> data = test::PseudoRandomBytes(n * 3, static_cast<std::uint32_t>(n));
    ExpandOk(test::EncodeStream(data), static_cast<std::uint32_t>(data.size()));
  }
}

// ---- The member operation ----------------------------------------------------------------

std::vector<std::int32_t> g_progress;
std::int16_t g_cancelAt = -1;  // cancel on the event with this value

std::int16_t Progress(MemberRecord* record, std::int16_t code, std::int32_t value) {
  if (code == kEvExpandProgress) {
    g_progress.push_back(value);
    if (value == g_cancelAt) record->status = kStatusCancel;
  }
  return 0;
}

TEST_F(CompressedMember, Event3PrecedesEachChunkWithTheBytesDeliveredSoFar) {
  for (std::uint32_t size : {1u, 8192u, 8193u}) {
    SCOPED_TRACE(size);
    g_progress.clear();
    g_cancelAt = -1;
    SetCallback(kSlotEvent, Progress);
    const std::vector<std::uint8_t> data = test::PseudoRandomBytes(size, 5);
    EXPECT_EQ(ExpandOk(test::EncodeStream(data), size), data);
    std::vector<std::int32_t> want;
    for (std::uint32_t at = 0; at < size; at += 4096) want.push_back(static_cast<std::int32_t>(at));
    EXPECT_EQ(g_progress, want);
  }
}

TEST_F(CompressedMember, CancelBetweenChunksLeavesWhatWasWrittenAndGivesMinus30) {
  g_progress.clear();
  g_cancelAt = 4096;  // asked before the second chunk, which still completes
  SetCallback(kSlotEvent, Progress);
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(20000, 8);
  test::MemberRun run;
  run.packed = test::EncodeStream(data);
  run.originalSize = 20000;
  const test::MemberOutcome o = Run(run);
  EXPECT_EQ(o.result, kErrCancelled);
  EXPECT_EQ(o.output, std::vector<std::uint8_t>(data.begin(), data.begin() + 8192));
  EXPECT_EQ(g_progress, (std::vector<std::int32_t>{0, 4096}));
}

std::vector<std::uint8_t> g_hooked;
std::int16_t g_hookHandle = -1;
std::int16_t g_failHookAfter = -1;

std::int16_t RecordingHook(std::int16_t byte, std::int16_t handle) {
  g_hooked.push_back(static_cast<std::uint8_t>(byte));
  g_hookHandle = handle;
  return g_failHookAfter >= 0 && g_hooked.size() > static_cast<std::size_t>(g_failHookAfter) ? -1 : 0;
}

TEST_F(CompressedMember, OutputHookGetsEveryByteInOrderInsteadOfTheWrite) {
  g_hooked.clear();
  g_failHookAfter = -1;
  Engine().outputHook = RecordingHook;
  const std::vector<std::uint8_t> data = Text();
  const std::vector<std::uint8_t> out = ExpandOk(test::EncodeStream(data), static_cast<std::uint32_t>(data.size()));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(g_hooked == data);
  EXPECT_GE(g_hookHandle, 0);
}

TEST_F(CompressedMember, FailedHookOrWriteFailsTheMemberWithMinus13) {
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(9000, 9);
  test::MemberRun run;
  run.packed = test::EncodeStream(data);
  run.originalSize = 9000;

  g_hooked.clear();
  g_failHookAfter = 5000;
  Engine().outputHook = RecordingHook;
  EXPECT_EQ(Run(run).result, kErrWrite);
  EXPECT_EQ(g_hooked.size(), 5001u);  // stops at the first refused byte
  Engine().outputHook = nullptr;

  // An output that refuses writes (opened for reading only).
  test::WriteHostFile(Host("IN.ARQ"), run.packed);
  test::WriteHostFile(Host("RO.BIN"), std::string("x"));
  input_ = FileOpen(Dos("IN.ARQ").c_str(), kOpenRead);
  const std::int16_t readOnly = FileOpen(Dos("RO.BIN").c_str(), kOpenRead);
  ASSERT_GE(input_, 0);
  ASSERT_GE(readOnly, 0);
  Engine().codecInput = input_;
  Engine().codecOutput = readOnly;
  MemberRecord record = FreshRecord();
  record.packedSize = static_cast<std::uint32_t>(run.packed.size());
  record.originalSize = 9000;
  EXPECT_EQ(ExpandMemberData(&record), kErrWrite);
  FileClose(readOnly);
}

TEST_F(CompressedMember, MissingBufferOrTablesGiveMinus3WithoutAnEvent) {
  g_progress.clear();
  g_cancelAt = -1;
  SetCallback(kSlotEvent, Progress);
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(100, 1);
  test::MemberRun run;
  run.packed = test::EncodeStream(data);
  run.originalSize = 100;
  for (std::uint64_t nth = 1; nth <= 3; ++nth) {  // the buffer, the main lookup, the other tables
    SCOPED_TRACE(nth);
    ResetCodecForTests();
    beforeRun_ = [nth] { host::FailAllocations(nth, 1); };
    EXPECT_EQ(Run(run).result, kErrNoMemory);
  }
  beforeRun_ = nullptr;
  EXPECT_TRUE(g_progress.empty());
  // With memory back, the tables are taken and the member expands.
  EXPECT_EQ(ExpandOk(run.packed, 100), data);
}

}  // namespace
}  // namespace stub16
