// Block and byte transfers on open handles: the staging buffer and its
// memory-shortage rule, end of file, positions, and write failures on a
// full disk.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/host.h"
#include "services/services.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

using test::ScratchTest;

// Allocation sizes asked for while the hook is in place, and the sizes it
// refuses.
std::vector<std::size_t> g_asked;
std::vector<std::size_t> g_refused;
// Takes precedence over the list in g_refused.
bool g_refuseAll = false;

// Returning true refuses the allocation. The size is noted before the decision, so g_asked also
// lists the requests that were turned down, in the order they came.
bool RecordingHook(std::size_t size, std::uint64_t) {
  g_asked.push_back(size);
  if (g_refuseAll) return true;
  for (std::size_t r : g_refused) {
    if (r == size) return true;
  }
  return false;
}

// i * 7 alone would repeat every 256 bytes. The i / 251 term breaks that, so a chunk landing 256
// or 512 bytes off is noticed: bytes 0, 256 and 512 are 0, 1 and 2.
std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return v;
}

class ServicesStreams : public ScratchTest {
 protected:
  // The hook and its lists are globals, so they are reset here even when a test stops early on a
  // failed ASSERT. The hook comes off first, so the base class tears down with allocations working
  // again.
  void TearDown() override {
    host::SetAllocHook(nullptr);
    g_asked.clear();
    g_refused.clear();
    g_refuseAll = false;
    ScratchTest::TearDown();
  }
  std::int16_t OpenWith(const std::vector<std::uint8_t>& bytes, std::int16_t flags = kOpenRead) {
    test::WriteHostFile(Host("data.bin"), bytes);
    return FileOpen(Dos("data.bin").c_str(), flags);
  }
};

struct StagingCase {
  std::uint16_t request;
  std::vector<std::size_t> refused;
  // Every size asked for, in order, including the one finally granted.
  std::vector<std::size_t> expectAsked;
  std::uint16_t expectMoved;
};

// Each refusal halves the size asked for, and a smaller buffer only means more rounds: with 256
// bytes granted, all 4096 still arrive, in 16 pieces. Once 256 is refused as well, nothing smaller
// is tried and the read moves nothing.
TEST_F(ServicesStreams, StagingBufferHalvesUnderMemoryShortage) {
  const StagingCase cases[] = {
      {4096, {4096, 2048, 1024, 512}, {4096, 2048, 1024, 512, 256}, 4096},
      {4096, {4096}, {4096, 2048}, 4096},
      {700, {700}, {700, 350}, 700},
      {4096, {4096, 2048, 1024, 512, 256}, {4096, 2048, 1024, 512, 256}, 0},
      {300, {}, {}, 300},  // fits the 512 bytes given at open: no allocation
  };
  const auto data = Pattern(8192);
  for (const StagingCase& c : cases) {
    SCOPED_TRACE(c.request);
    const std::int16_t h = OpenWith(data);
    ASSERT_GE(h, 0);
    std::uint8_t probe;
    ASSERT_EQ(FileRead(h, &probe, 1), 1);  // any lazy stream set-up happens here
    // Goes back over the probed byte, so the read below starts at the first byte of data and the
    // position afterwards equals the count moved.
    ASSERT_EQ(FileSeek(h, 0, 0), 0);

    g_asked.clear();
    g_refused = c.refused;
    host::SetAllocHook(RecordingHook);
    std::vector<std::uint8_t> out(c.request);
    EXPECT_EQ(FileRead(h, out.data(), c.request), c.expectMoved);
    host::SetAllocHook(nullptr);
    EXPECT_EQ(g_asked, c.expectAsked);
    EXPECT_EQ(FileTell(h), c.expectMoved);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.expectMoved, data.begin()));
    ASSERT_EQ(FileClose(h), 0);
  }
}

// A failed allocation costs the handle its buffer but not its use: position 0 is kept, and the
// same read succeeds once memory is back.
TEST_F(ServicesStreams, TransferWithoutStagingBufferTriesAgainLater) {
  const auto data = Pattern(5000);
  const std::int16_t h = OpenWith(data, kOpenRead | kOpenWrite);
  ASSERT_GE(h, 0);
  std::vector<std::uint8_t> out(4096);
  g_refuseAll = true;
  host::SetAllocHook(RecordingHook);
  EXPECT_EQ(FileRead(h, out.data(), 4096), 0);
  // The old buffer is gone, so even a small transfer now needs a new one.
  EXPECT_EQ(FileWrite(h, out.data(), 10), 0);
  host::SetAllocHook(nullptr);
  EXPECT_EQ(FileTell(h), 0);

  EXPECT_EQ(FileRead(h, out.data(), 4096), 4096);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
  // Grown to the largest request: smaller transfers ask for nothing.
  g_asked.clear();
  host::SetAllocHook(RecordingHook);
  // Refusing everything makes the check double: had the small read needed memory, it would have
  // shown in g_asked and also come back with 0 bytes.
  g_refuseAll = true;
  EXPECT_EQ(FileRead(h, out.data(), 100), 100);
  EXPECT_TRUE(g_asked.empty());
  EXPECT_EQ(FileClose(h), 0);
}

TEST_F(ServicesStreams, ReadPastEndReturnsWhatIsThereThenZero) {
  const auto data = Pattern(700);
  const std::int16_t h = OpenWith(data);
  std::vector<std::uint8_t> out(1000);
  EXPECT_EQ(FileAtEnd(h), 0);
  EXPECT_EQ(FileRead(h, out.data(), 1000), 700);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  // The indicator is set by the read that ran short, 700 bytes of the 1000 asked for; before it,
  // FileAtEnd answered 0.
  EXPECT_NE(FileAtEnd(h), 0);
  EXPECT_EQ(FileRead(h, out.data(), 1000), 0);
  EXPECT_EQ(FileGetByte(h), -1);
}

// A zero count or a null buffer is answered with 0 and must not move the file, so the position
// stays at the 5 bytes read first.
TEST_F(ServicesStreams, EmptyOrNullTransferLeavesPositionAlone) {
  const std::int16_t h = OpenWith(Pattern(100), kOpenRead | kOpenWrite);
  std::uint8_t buf[10];
  ASSERT_EQ(FileRead(h, buf, 5), 5);
  EXPECT_EQ(FileRead(h, buf, 0), 0);
  EXPECT_EQ(FileRead(h, nullptr, 10), 0);
  EXPECT_EQ(FileWrite(h, buf, 0), 0);
  EXPECT_EQ(FileWrite(h, nullptr, 10), 0);
  EXPECT_EQ(FileTell(h), 5);
}

// 65535 is the most a 16-bit count can carry. The steps add up to 5821 bytes and leave 59714 for
// the last read, so the data is fetched in pieces both below and above the 512 bytes a handle
// starts with.
TEST_F(ServicesStreams, LargestTransferRoundTripsAcrossChunks) {
  const auto data = Pattern(65535);
  const std::int16_t h = FileOpen(Dos("big.bin").c_str(), kOpenCreate | kOpenRead | kOpenWrite);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileWrite(h, data.data(), 65535), 65535);
  EXPECT_EQ(FileSeek(h, 0, 2), 65535);
  ASSERT_EQ(FileSeek(h, 0, 0), 0);
  std::vector<std::uint8_t> back(65535);
  std::size_t done = 0;
  for (std::uint16_t step : {1, 511, 513, 4096, 700}) {
    done += FileRead(h, back.data() + done, step);
  }
  done += FileRead(h, back.data() + done, static_cast<std::uint16_t>(65535 - done));
  EXPECT_EQ(done, 65535u);
  EXPECT_EQ(back, data);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(test::ReadHostFile(Host("big.bin")), data);
}

// Bytes come back as 0 to 255. Were 0xFF widened as a signed byte it would be -1, the same answer
// FileGetByte gives at the end of the file.
TEST_F(ServicesStreams, HighBytesAreNotTakenForErrors) {
  const std::int16_t h = FileOpen(Dos("b.bin").c_str(), kOpenCreate | kOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FilePutByte(0xFF, h), 0xFF);
  EXPECT_EQ(FilePutByte(0x80, h), 0x80);
  EXPECT_EQ(FilePutByte(0x1FF, h), 0xFF);  // only the low byte is written
  EXPECT_EQ(FilePutByte(0, h), 0);
  ASSERT_EQ(FileSeek(h, 0, 0), 0);
  EXPECT_EQ(FileGetByte(h), 0xFF);
  EXPECT_EQ(FileGetByte(h), 0x80);
  EXPECT_EQ(FileGetByte(h), 0xFF);
  EXPECT_EQ(FileGetByte(h), 0);
  EXPECT_EQ(FileGetByte(h), -1);
  EXPECT_EQ(FileClose(h), 0);
}

// The third argument picks the base: 0 the start, 1 the current position, 2 the end. So 100 plus
// 10 gives 110, and 10 back from 1234 gives 1224. Seeks before the start or with another base
// fail, and the position stays at 1224.
TEST_F(ServicesStreams, SeekReportsNewPositionOrFails) {
  const std::int16_t h = OpenWith(Pattern(1234));
  EXPECT_EQ(FileSeek(h, 0, 2), 1234);
  EXPECT_EQ(FileSeek(h, 100, 0), 100);
  EXPECT_EQ(FileSeek(h, 10, 1), 110);
  EXPECT_EQ(FileSeek(h, -10, 2), 1224);
  EXPECT_EQ(FileSeek(h, -1, 0), -1);
  EXPECT_EQ(FileSeek(h, 0, 3), -1);
  EXPECT_EQ(FileSeek(h, 0, -1), -1);
  EXPECT_EQ(FileTell(h), 1224);
  // A seek clears the end-of-file indicator.
  std::uint8_t buf[20];
  EXPECT_EQ(FileRead(h, buf, 20), 10);
  EXPECT_NE(FileAtEnd(h), 0);
  EXPECT_EQ(FileSeek(h, 0, 0), 0);
  EXPECT_EQ(FileAtEnd(h), 0);
}

TEST_F(ServicesStreams, StatOfOpenFileUsesItsName) {
  const std::int16_t h = FileOpen(Dos("run.exe").c_str(), kOpenCreate | kOpenWrite);
  ASSERT_GE(h, 0);
  const auto data = Pattern(300);
  ASSERT_EQ(FileWrite(h, data.data(), 300), 300);
  // The status is looked up by file name, so bytes still waiting in the stream's buffer have to
  // reach the file before its size can read 300.
  ASSERT_EQ(FileFlushAll(), 0);
  FileStatus st;
  ASSERT_EQ(FileStatOpen(h, &st), 0);
  EXPECT_EQ(st.size, 300u);
  EXPECT_EQ(st.mode, 0x81FF);
  EXPECT_EQ(FileStatOpen(h, nullptr), kSvcBadArgument);
}

// A drive with 1000 bytes free: whatever the services take in beyond that
// must come back as a short count or a failed close, never as success.
class ServicesFullDisk : public ServicesStreams {
 protected:
  // The base set-up runs first because Host needs the scratch directory it prepares.
  void SetUp() override {
    ServicesStreams::SetUp();
    test::WriteHostFile(Host("d/.keep"), "");
    host::DriveConfig d;
    d.kind = host::DriveKind::Fixed;
    d.root = Host("d");
    d.capacity = 64 * 1024;
    d.freeBytes = 1000;
    ASSERT_TRUE(host::MapDrive('D', d));
  }
};

TEST_F(ServicesFullDisk, LargeWriteComesBackShort) {
  const std::int16_t h = FileOpen("D:\\OUT.BIN", kOpenCreate | kOpenWrite);
  ASSERT_GE(h, 0);
  // More than any stream buffer holds, so the refusal reaches FileWrite.
  const auto data = Pattern(60000);
  int shortfall = 0;
  // Stops at the first short count. Eight rounds ask for 480000 bytes in all, far beyond the 1000
  // free, so one of them has to fall short whatever the stream holds back.
  for (int i = 0; i < 8 && shortfall == 0; ++i) shortfall = 60000 - FileWrite(h, data.data(), 60000);
  EXPECT_GT(shortfall, 0) << "no write came back short";
  EXPECT_EQ(FileClose(h), -1);
  EXPECT_LE(test::ReadHostFile(Host("d/OUT.BIN")).size(), 1000u);
}

TEST_F(ServicesFullDisk, BufferedOverflowFailsTheClose) {
  const std::int16_t h = FileOpen("D:\\OUT.BIN", kOpenCreate | kOpenWrite);
  ASSERT_GE(h, 0);
  const auto data = Pattern(1500);
  const std::uint16_t n = FileWrite(h, data.data(), 1500);
  const std::int16_t closed = FileClose(h);
  // Where the refusal shows depends on buffering: 1500 bytes may be taken whole and fail only when
  // the close writes them out. Either outcome will do, but a full count followed by a good close
  // will not.
  EXPECT_TRUE(n < 1500 || closed == -1) << n << " " << closed;
  EXPECT_EQ(FileNameOf(h), nullptr);  // the slot is freed either way
  EXPECT_EQ(FileClose(h), kSvcBadHandle);
}

TEST_F(ServicesFullDisk, FlushAllReportsTheStreamThatCannotFlush) {
  const std::int16_t h = FileOpen("D:\\OUT.BIN", kOpenCreate | kOpenWrite);
  ASSERT_GE(h, 0);
  // The single results are not checked, since a byte may be accepted into the buffer and refused
  // only later. With 200 bytes more than the drive can take, the flush has to report it.
  for (int i = 0; i < 1200; ++i) FilePutByte('z', h);
  EXPECT_EQ(FileFlushAll(), -1);
}

}  // namespace
}  // namespace stub16
