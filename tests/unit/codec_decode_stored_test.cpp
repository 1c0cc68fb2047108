// The stored copy: blocks checksummed as stored, deciphered after that,
// event 3 after every eighth block, the buffer halved under memory
// shortage, and failed writes, cancellation and short reads.
#include <gtest/gtest.h>

#include <vector>

#include "codec/cipher.h"
#include "platform/host.h"
#include "tests/unit/codec_decode_fixture.h"

namespace stub16 {
namespace {

// One call of the event callback, kept in call order so that a test can check both which events
// came and how many bytes they reported.
struct Event {
  std::int16_t code;
  std::int32_t value;
};
// At file scope because the callback is a plain function with no context argument; SetUp empties
// it, or events of an earlier test would be counted.
std::vector<Event> g_events;
std::int32_t g_cancelAt = -1;

// Records the event first and cancels second, so the event that triggers the cancellation is still
// in the list. With g_cancelAt at -1 no byte count matches and the copy runs through.
std::int16_t Collect(MemberRecord* record, std::int16_t code, std::int32_t value) {
  g_events.push_back({code, value});
  if (code == kEvExpandProgress && value == g_cancelAt) record->status = kStatusCancel;
  return 0;
}

std::vector<std::int32_t> ProgressValues() {
  std::vector<std::int32_t> out;
  for (const Event& e : g_events)
    if (e.code == kEvExpandProgress) out.push_back(e.value);
  return out;
}

class StoredMember : public test::DecodeFixture {
 protected:
  void SetUp() override {
    test::DecodeFixture::SetUp();
    g_events.clear();
    g_cancelAt = -1;
    SetCallback(kSlotEvent, Collect);
  }
  // A negative `claimed` means the true size. The claim goes into both size fields, since a stored
  // member with unequal sizes is refused before anything is copied.
  test::MemberOutcome Copy(const std::vector<std::uint8_t>& data, std::int64_t claimed = -1) {
    test::MemberRun run;
    run.method = kMethodStored;
    run.packed = data;
    run.originalSize = static_cast<std::uint32_t>(claimed < 0 ? data.size() : claimed);
    run.packedSize = run.originalSize;
    return Run(run);
  }
};

// CR, LF and Ctrl-Z are the bytes a text-mode transfer would alter or stop at. The checksum is a
// literal, so this case does not lean on ReferenceCrc.
TEST_F(StoredMember, CopiesAndChecksumsTheBytesAsStored) {
  const test::MemberOutcome o = Copy({0x0D, 0x0A, 0x1A});
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.checksum, 0xF0145BB1u);
  EXPECT_EQ(o.output, (std::vector<std::uint8_t>{0x0D, 0x0A, 0x1A}));
  EXPECT_EQ(o.consumed, 3);
  EXPECT_TRUE(ProgressValues().empty());  // fewer than eight blocks
}

// 40960 bytes are ten blocks of 4096: the eighth ends at 32768, and the last two raise no event.
TEST_F(StoredMember, Event3FollowsEveryEighthBlock) {
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(40960, 4);
  const test::MemberOutcome o = Copy(data);
  EXPECT_EQ(o.result, 0);
  EXPECT_TRUE(o.output == data);
  EXPECT_EQ(o.checksum, test::ReferenceCrc(data));
  EXPECT_EQ(ProgressValues(), std::vector<std::int32_t>{32768});
}

// The fifth request, for 256 bytes, succeeds. Events then come every 8 * 256 = 2048 bytes, and a
// third would need 6144 of the 5000.
TEST_F(StoredMember, BufferIsHalvedDownTo256UnderMemoryShortage) {
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(5000, 6);
  beforeRun_ = [] { host::FailAllocations(1, 4); };  // 4096, 2048, 1024 and 512 are refused
  const test::MemberOutcome o = Copy(data);
  EXPECT_EQ(o.result, 0);
  EXPECT_TRUE(o.output == data);
  EXPECT_EQ(ProgressValues(), (std::vector<std::int32_t>{2048, 4096}));  // 256-byte blocks
}

// The fifth refusal hits the 256-byte request, where halving ends. Unlike the expansion, the
// stored copy reports this through the callback as well as by its result.
TEST_F(StoredMember, NoBufferAtAllRaisesEventMinus3AndGivesMinus3) {
  beforeRun_ = [] { host::FailAllocations(1, 5); };
  const test::MemberOutcome o = Copy(test::PseudoRandomBytes(100, 1));
  EXPECT_EQ(o.result, kErrNoMemory);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].code, kErrNoMemory);
  EXPECT_EQ(g_events[0].value, 0);
  EXPECT_TRUE(o.output.empty());
}

// 9000 bytes take three blocks, yet the expected text is deciphered in one call, so the cipher
// state has to carry over between blocks.
TEST_F(StoredMember, EncryptedBytesAreCheckedAsStoredAndWrittenDeciphered) {
  const std::vector<std::uint8_t> stored = test::PseudoRandomBytes(9000, 12);
  std::vector<std::uint8_t> plain = stored;
  CipherReset("pw");
  CipherDecryptBlock(plain.data(), static_cast<std::uint32_t>(plain.size()));
  // Deciphering advanced the cipher state; the copy must start from the same state as the expected
  // text did.
  CipherReset("pw");
  Engine().encryptionActive = true;
  const test::MemberOutcome o = Copy(stored);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.checksum, test::ReferenceCrc(stored));
  EXPECT_TRUE(o.output == plain);
}

std::vector<std::uint8_t> g_hooked;
// The byte is recorded before the verdict, so the refused 101st is counted too.
std::int16_t HookRefusingAfter100(std::int16_t byte, std::int16_t) {
  g_hooked.push_back(static_cast<std::uint8_t>(byte));
  return g_hooked.size() > 100 ? -1 : 0;
}

TEST_F(StoredMember, TextHookReceivesStoredBytesAndItsFailureGivesMinus13) {
  g_hooked.clear();
  Engine().outputHook = HookRefusingAfter100;
  const test::MemberOutcome o = Copy(test::PseudoRandomBytes(5000, 3));
  EXPECT_EQ(o.result, kErrWrite);
  EXPECT_EQ(g_hooked.size(), 101u);
  EXPECT_TRUE(o.output.empty());
}

// The event follows the write of the eighth block, so exactly 8 * 4096 bytes are out when the
// cancellation takes effect.
TEST_F(StoredMember, CancelAfterAProgressEventStopsWithMinus30) {
  g_cancelAt = 32768;
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(60000, 2);
  const test::MemberOutcome o = Copy(data);
  EXPECT_EQ(o.result, kErrCancelled);
  EXPECT_EQ(o.output, std::vector<std::uint8_t>(data.begin(), data.begin() + 32768));
}

// Behind the lead lie 5000 + 9 bytes. The second block gets only 913 of its 4096 and is dropped
// whole, leaving 4096 bytes of output and a result of 0; only the checksum gives the damage away.
TEST_F(StoredMember, ShortReadStopsTheCopySoTheChecksumCannotMatch) {
  // The member claims 10000 bytes; the archive ends after 5000 (+ trailer).
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(5000, 5);
  const test::MemberOutcome o = Copy(data, 10000);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.output, std::vector<std::uint8_t>(data.begin(), data.begin() + 4096));
  EXPECT_NE(o.checksum, test::ReferenceCrc(data));
}

// Opens its own handles because the fixture's output is always writable. RO.BIN must exist
// beforehand, as it is opened without kOpenCreate.
TEST_F(StoredMember, WriteRefusedByTheOutputGivesMinus13) {
  test::WriteHostFile(Host("IN.ARQ"), test::PseudoRandomBytes(300, 1));
  test::WriteHostFile(Host("RO.BIN"), std::string("x"));
  const std::int16_t in = FileOpen(Dos("IN.ARQ").c_str(), kOpenRead);
  const std::int16_t out = FileOpen(Dos("RO.BIN").c_str(), kOpenRead);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  Engine().codecInput = in;
  Engine().codecOutput = out;
  MemberRecord record = FreshRecord();
  record.method = kMethodStored;
  record.packedSize = record.originalSize = 300;
  EXPECT_EQ(CopyStoredData(&record), kErrWrite);
  FileClose(in);
  FileClose(out);
}

}  // namespace
}  // namespace stub16
