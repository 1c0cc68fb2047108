// Member and file copies: progress events, cancellation, short reads and
// writes, memory shortage, and CopyFile's space check, mode and time.
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/host.h"
#include "tests/unit/member_fixture.h"

namespace stub16::test {
namespace {

// Runs the member, byte and file copy routines on scratch files and checks their return codes, the
// bytes that arrive and the progress values reported on the way. The Copy fixture installs
// WatchCopy as the event callback; it appends each progress value to g_progress and can turn a
// chosen event into a cancel. SetUp clears that shared record only once per test, so a test that
// copies twice has to clear the values itself. Refused allocations are likewise switched on just
// before the call under test and off right after it.
struct Progress {
  std::vector<std::int32_t> values;
  int cancelAt = 0;  // set status 30 during this event 43 (1-based); 0: never
  MemberRecord* lastRecord = nullptr;  // compared, never read: it may be gone
  MemberRecord last{};                 // what the last event's record held
};
// Global because the callback gets no context pointer through which a test could pass its own
// record.
Progress g_progress;

// The value is pushed before the count is compared, so cancelAt = 1 hits the very first event. A
// cancel travels only through record->status; the return value stays 0. The record is copied
// before the status changes, so last does not show the cancel.
std::int16_t WatchCopy(MemberRecord* record, std::int16_t code, std::int32_t value) {
  if (code != kEvCopyProgress) return 0;
  g_progress.values.push_back(value);
  g_progress.lastRecord = record;
  g_progress.last = *record;
  if (static_cast<int>(g_progress.values.size()) == g_progress.cancelAt) record->status = kStatusCancel;
  return 0;
}

class Copy : public MemberTest {
 protected:
  void SetUp() override {
    MemberTest::SetUp();
    g_progress = {};
    SetCallback(kSlotEvent, WatchCopy);
  }
  // Measures through the open handle by seeking to the end, then puts the position back so that
  // the copy under test is not disturbed.
  std::int32_t SizeOf(std::int16_t handle) {
    const std::int32_t here = FileTell(handle);
    const std::int32_t size = FileSeek(handle, 0, 2);
    FileSeek(handle, here, 0);
    return size;
  }
};

// A header followed by its data, with packed and original size both equal to the number of data
// bytes.
std::vector<std::uint8_t> StoredMember(std::size_t size, std::uint8_t flags = 0) {
  HeaderFields f;
  f.name = "DATA.BIN";
  f.packed = static_cast<std::uint32_t>(size);
  f.original = f.packed;
  f.flags = flags;
  return Concat({HeaderBytes(f), Pattern(size)});
}

// ---- CopyMember -------------------------------------------------------------------

TEST_F(Copy, MemberIsCarriedOverByteForByteWithProgressPerBuffer) {
  const std::vector<std::uint8_t> member = StoredMember(10000);
  std::int16_t in = Put("src.arq", Concat({member, EndRecordBytes()}));
  std::int16_t out = Create("dst.arq");
  MemberRecord r = Reading(in);
  ASSERT_EQ(0, ReadMemberHeader(&r));
  r.outputHandle = out;
  ASSERT_EQ(0, CopyMember(in, out, &r));
  // Values are running totals of data bytes without the header: two full buffers of 4096, then the
  // remaining 1808.
  EXPECT_EQ((std::vector<std::int32_t>{4096, 8192, 10000}), g_progress.values);
  EXPECT_EQ(&r, g_progress.lastRecord);
  ASSERT_EQ(0, FileClose(out));
  EXPECT_EQ(member, ReadHostFile(Host("dst.arq")));
  EXPECT_EQ(-10, ReadMemberHeader(&r)) << "the source stands at the next header";
}

TEST_F(Copy, MemberCopyFailsOnShortSourceAndShortDestination) {
  const std::vector<std::uint8_t> member = StoredMember(5000);
  // The header still promises 5000 bytes but only 4990 follow it.
  std::int16_t in = Put("short.arq", {member.begin(), member.end() - 10});
  MemberRecord r = Reading(in);
  ASSERT_EQ(0, ReadMemberHeader(&r));
  r.outputHandle = Create("a.arq");
  EXPECT_EQ(-12, CopyMember(in, r.outputHandle, &r));

  in = Put("whole.arq", member);
  r = Reading(in);
  ASSERT_EQ(0, ReadMemberHeader(&r));
  // A handle opened for reading only makes the write side fail, which gives a code different from
  // the short source above.
  const std::int16_t readOnly = Put("ro.arq", {}, kOpenRead);
  r.outputHandle = readOnly;
  EXPECT_EQ(-13, CopyMember(in, readOnly, &r));

  EXPECT_EQ(-8, CopyMember(-1, readOnly, &r));
  EXPECT_EQ(-8, CopyMember(in, -1, &r));
}

TEST_F(Copy, MemberCopyStopsWhenTheStatusBecomesThirty) {
  std::int16_t in = Put("src.arq", StoredMember(10000));
  MemberRecord r = Reading(in);
  ASSERT_EQ(0, ReadMemberHeader(&r));
  g_progress.cancelAt = 1;
  r.outputHandle = Create("dst.arq");
  // The result is the negated status. The second buffer is never reported, since the cancel takes
  // effect after the first.
  EXPECT_EQ(-30, CopyMember(in, r.outputHandle, &r));
  EXPECT_EQ((std::vector<std::int32_t>{4096}), g_progress.values);
}

TEST_F(Copy, MemberCopyWithoutAnyBufferWritesNothing) {
  std::int16_t in = Put("src.arq", StoredMember(100));
  MemberRecord r = Reading(in);
  ASSERT_EQ(0, ReadMemberHeader(&r));
  r.outputHandle = Create("dst.arq");
  host::FailAllocations(1, 5);  // 4096, 2048, 1024, 512, 256
  EXPECT_EQ(-3, CopyMember(in, r.outputHandle, &r));
  host::FailAllocations(0, 0);
  // Not even the header reaches the destination when no buffer can be had.
  EXPECT_EQ(0, SizeOf(r.outputHandle));
  EXPECT_TRUE(g_progress.values.empty());
}

TEST_F(Copy, ContinuedMemberRunsToTheNextSignatureOrTheEndOfTheVolume) {
  // The header gives a packed size of 0 and the 300 data bytes are added by hand, so the copy has
  // to find the end of the data by itself.
  const std::vector<std::uint8_t> head = StoredMember(0, kFlagContinues);
  const std::vector<std::uint8_t> data = Pattern(300);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> behind;
  } cases[] = {{"a member follows", EndRecordBytes()}, {"the volume ends", {}}};
  for (const Case& c : cases) {
    std::int16_t in = Put("cont.arq", Concat({head, data, c.behind}));
    MemberRecord r = Reading(in);
    ASSERT_EQ(0, ReadMemberHeader(&r));
    r.packedSize = 123456;  // not what is copied for a continued member
    r.outputHandle = Create("out.arq");
    g_progress.values.clear();
    ASSERT_EQ(0, CopyMember(in, r.outputHandle, &r)) << c.what;
    EXPECT_EQ(static_cast<std::int32_t>(head.size() + data.size()), SizeOf(r.outputHandle)) << c.what;
    EXPECT_EQ((std::vector<std::int32_t>{300}), g_progress.values) << c.what;
    // The source must stand right behind the data, at 300 bytes past the header, even where a
    // following record was there to be read.
    EXPECT_EQ(static_cast<std::int32_t>(head.size() + data.size()), FileTell(in)) << c.what;
    FileClose(in);
    FileClose(r.outputHandle);
  }
}

// ---- CopyBytes ----------------------------------------------------------------------

TEST_F(Copy, BytesAreCopiedWithAnEventBeforeAndAfterEachBuffer) {
  const std::vector<std::uint8_t> bytes = Pattern(10000);
  std::int16_t in = Put("src.bin", bytes);
  std::int16_t out = Create("dst.bin");
  ASSERT_EQ(0, CopyBytes(in, out, 10000));
  // Unlike CopyMember, this copy also reports 0 before its first buffer, so three buffers give
  // four events.
  EXPECT_EQ((std::vector<std::int32_t>{0, 4096, 8192, 10000}), g_progress.values);
  const MemberRecord& r = g_progress.last;  // the copy's own record
  EXPECT_EQ(in, r.inputHandle);
  EXPECT_EQ(out, r.outputHandle);
  EXPECT_EQ(10000u, r.packedSize);
  ASSERT_EQ(0, FileClose(out));
  EXPECT_EQ(bytes, ReadHostFile(Host("dst.bin")));
}

std::vector<std::size_t> g_sizes;
// Returning true refuses the allocation: 4096 down to 512 are turned away and 256 is granted.
bool RecordAndRefuseAbove(std::size_t size, std::uint64_t) {
  g_sizes.push_back(size);
  return size > 300;
}

TEST_F(Copy, BufferIsHalvedWhileAtLeast512AndLastTried256) {
  std::int16_t in = Put("src.bin", Pattern(1000));
  std::int16_t out = Create("dst.bin");
  g_sizes.clear();
  host::SetAllocHook(RecordAndRefuseAbove);
  EXPECT_EQ(0, CopyBytes(in, out, 1000));
  host::SetAllocHook(nullptr);
  EXPECT_EQ((std::vector<std::size_t>{4096, 2048, 1024, 512, 256}), g_sizes);
  // With 256-byte buffers, 1000 bytes take three full ones and a last one of 232.
  EXPECT_EQ((std::vector<std::int32_t>{0, 256, 512, 768, 1000}), g_progress.values);

  g_progress.values.clear();
  host::FailAllocations(1, 5);
  EXPECT_EQ(-3, CopyBytes(in, out, 1000));
  host::FailAllocations(0, 0);
  EXPECT_TRUE(g_progress.values.empty());
}

TEST_F(Copy, BytesCopyCancelledInTheFirstEventCopiesNothing) {
  std::int16_t in = Put("src.bin", Pattern(5000));
  std::int16_t out = Create("dst.bin");
  g_progress.cancelAt = 1;
  EXPECT_EQ(-30, CopyBytes(in, out, 5000));
  EXPECT_EQ((std::vector<std::int32_t>{0}), g_progress.values);
  // The event with value 0 comes before the first read, so the source has not moved.
  EXPECT_EQ(0, FileTell(in));
  EXPECT_EQ(0, SizeOf(out));
}

TEST_F(Copy, BytesCopyThatFallsShortIsAFailure) {
  std::int16_t in = Put("src.bin", Pattern(3000));
  std::int16_t out = Create("dst.bin");
  EXPECT_EQ(-1, CopyBytes(in, out, 5000));
  EXPECT_EQ(3000, SizeOf(out));
  // The copy above used up the source. Without the rewind the next call would fail for lack of
  // input and not test the write.
  EXPECT_EQ(0, FileSeek(in, 0, 0));
  EXPECT_EQ(-1, CopyBytes(in, Put("ro.bin", {}, kOpenRead), 3000)) << "short write";
  EXPECT_EQ(-1, CopyBytes(in, out, -5)) << "a negative count is no count";
  EXPECT_EQ(-8, CopyBytes(20, out, 10));
  EXPECT_EQ(-8, CopyBytes(in, -1, 10));
}

// ---- CopyFile ------------------------------------------------------------------------

TEST_F(Copy, FileCopyOfAReadOnlySourceKeepsItsModeAndTime) {
  WriteHostFile(Host("src.txt"), Pattern(6000));
  const std::uint32_t time = 836470800;
  ASSERT_EQ(0, PathSetTime(Dos("src.txt").c_str(), time));
  // 0x8124 is octal 100444, a regular file that everyone may read and nobody may write.
  ASSERT_EQ(0, PathSetMode(Dos("src.txt").c_str(), 0x8124));
  ASSERT_EQ(0, CopyFile(Dos("src.txt").c_str(), Dos("dst.txt").c_str()));

  FileStatus st;
  ASSERT_EQ(0, PathStat(Dos("dst.txt").c_str(), &st));
  EXPECT_EQ(0x8124, st.mode);
  EXPECT_EQ(time, st.mtime);
  EXPECT_EQ(6000u, st.size);
  EXPECT_EQ(ReadHostFile(Host("src.txt")), ReadHostFile(Host("dst.txt")));
}

TEST_F(Copy, FileCopyRefusesMissingNamesAndSources) {
  WriteHostFile(Host("src.txt"), "x");
  const std::string src = Dos("src.txt"), dst = Dos("dst.txt");
  EXPECT_EQ(-14, CopyFile(nullptr, dst.c_str()));
  EXPECT_EQ(-14, CopyFile("", dst.c_str()));
  EXPECT_EQ(-14, CopyFile(src.c_str(), nullptr));
  EXPECT_EQ(-14, CopyFile(src.c_str(), ""));
  // A source that cannot be opened must not leave an empty destination behind.
  EXPECT_EQ(-8, CopyFile(Dos("missing.txt").c_str(), dst.c_str()));
  EXPECT_FALSE(HostExists(Host("dst.txt")));
}

TEST_F(Copy, FileCopyToADriveWithTooLittleRoomWritesNothing) {
  ASSERT_TRUE(std::filesystem::create_directory(Host("floppy")));
  host::DriveConfig small;
  small.kind = host::DriveKind::Removable;
  small.root = Host("floppy");
  small.capacity = 1000;
  small.freeBytes = 1000;
  ASSERT_TRUE(host::MapDrive('A', small));
  WriteHostFile(Host("big.bin"), Pattern(5000));
  EXPECT_EQ(-33, CopyFile(Dos("big.bin").c_str(), "A:\\BIG.BIN"));
  // Both spellings are checked, so a leftover is found whichever case the host file was given.
  EXPECT_FALSE(HostExists(Host("floppy/BIG.BIN")));
  EXPECT_FALSE(HostExists(Host("floppy/big.bin")));

  // 900 bytes fit into the 1000 free ones, which shows that the refusal above came from the size
  // and not from the drive.
  WriteHostFile(Host("fits.bin"), Pattern(900));
  EXPECT_EQ(0, CopyFile(Dos("fits.bin").c_str(), "A:\\FITS.BIN"));
}

TEST_F(Copy, FileCopyWhoseDestinationFailsToCloseIsAFailureAndLeavesNothing) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "needs /dev/full";
  // A name on the scratch drive that leads to a device whose every flush fails.
  std::error_code linked;
  std::filesystem::create_symlink("/dev/full", Host("FULL"), linked);
  ASSERT_FALSE(linked) << linked.message();
  WriteHostFile(Host("src.txt"), Pattern(100));  // small enough to sit in a stream buffer until the close
  EXPECT_EQ(-1, CopyFile(Dos("src.txt").c_str(), Dos("FULL").c_str()));
  // The device itself remains, so a link left behind would still lead to something that exists.
  EXPECT_FALSE(HostExists(Host("FULL")));
}

}  // namespace
}  // namespace stub16::test
