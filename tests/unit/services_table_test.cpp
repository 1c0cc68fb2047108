// The file table: slot allocation, open modes, reserved and swapped slots,
// invalid handles, and what FileOpen leaves behind when it fails.
#include <dirent.h>

#include <cstring>
#include <string>

#include "platform/host.h"
#include "services/services.h"
#include "services/services_internal.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

using test::ScratchTest;

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

std::string ReadAll(std::int16_t h) {
  char buf[64];
  const std::uint16_t n = FileRead(h, buf, sizeof buf);
  return std::string(buf, n);
}

class ServicesTable : public ScratchTest {
 protected:
  std::string MakeFile(const std::string& rel, const std::string& text) {
    test::WriteHostFile(Host(rel), text);
    return Dos(rel);
  }
  // f0, f1, ...: built by appends, since a literal plus a std::string
  // makes g++ 12 at -O2 warn of a false overlap (-Wrestrict).
  static std::string Numbered(int i) {
    std::string name(1, 'f');
    name += std::to_string(i);
    return name;
  }
};

TEST_F(ServicesTable, TwentyFirstOpenFailsWithoutLeakingItsStream) {
  std::int16_t handles[kFileSlots];
  for (int i = 0; i < kFileSlots; ++i) {
    handles[i] = FileOpen(MakeFile(Numbered(i), "x").c_str(), kOpenRead);
    ASSERT_EQ(handles[i], i);
  }
  const std::string extra = MakeFile("extra", "y");
  const int before = OpenDescriptors();
  EXPECT_EQ(FileOpen(extra.c_str(), kOpenRead), kSvcNoSlot);
  EXPECT_EQ(OpenDescriptors(), before);

  // The freed slot is the lowest free one and is handed out next.
  ASSERT_EQ(FileClose(7), 0);
  EXPECT_EQ(FileOpen(extra.c_str(), kOpenRead), 7);
  EXPECT_EQ(ReadAll(7), "y");
}

TEST_F(ServicesTable, BadArgumentsToOpenAreRefused) {
  const std::string path = MakeFile("a.txt", "abc");
  EXPECT_EQ(FileOpen(nullptr, kOpenRead), kSvcBadArgument);
  EXPECT_EQ(FileOpen(path.c_str(), 0), kSvcBadArgument);
  EXPECT_EQ(FileOpen(path.c_str(), 16), kSvcBadArgument);
  EXPECT_EQ(FileOpen(Dos("missing.txt").c_str(), kOpenRead), kSvcFailed);
  EXPECT_EQ(test::ReadHostFile(Host("a.txt")).size(), 3u);
}

// Each access-flag combination against a file holding "abc": write "XY",
// go back to the start, read what is there, close.
struct ModeCase {
  std::int16_t flags;
  std::uint16_t written;
  const char* readBack;
  const char* finalText;
};

TEST_F(ServicesTable, AccessFlagsPickTheOpenModeOfTheTable) {
  const ModeCase cases[] = {
      {1, 0, "abc", "abc"},       // r
      {2, 2, "", "XY"},           // w: truncates, cannot read
      {3, 2, "XYc", "XYc"},       // r+
      {4, 2, "", "abcXY"},        // a: appends, cannot read
      {5, 2, "abcXY", "abcXY"},   // a+
      {6, 2, "", "abcXY"},        // append wins over write
      {7, 2, "abcXY", "abcXY"},   // a+ (adding to an archive)
      {8, 2, "", "XY"},           // w
      {9, 2, "XY", "XY"},         // w+
      {10, 2, "", "XY"},          // w (creating an output file)
      {11, 2, "XY", "XY"},        // w+ (work file read back)
      {12, 2, "", "XY"},          // create wins over append
      {13, 2, "XY", "XY"},        // w+
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.flags);
    const std::string path = MakeFile("m.txt", "abc");
    const std::int16_t h = FileOpen(path.c_str(), c.flags);
    ASSERT_GE(h, 0);
    EXPECT_EQ(FileWrite(h, "XY", 2), c.written);
    ASSERT_EQ(FileSeek(h, 0, 0), 0);
    EXPECT_EQ(ReadAll(h), c.readBack);
    ASSERT_EQ(FileClose(h), 0);
    const auto bytes = test::ReadHostFile(Host("m.txt"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.finalText);
  }
}

TEST_F(ServicesTable, CreateMakesMissingFileWithTheCaseGiven) {
  test::WriteHostFile(Host("sub/keep"), "");
  const std::int16_t h = FileOpen("c:\\sub\\Mixed.Txt", kOpenCreate | kOpenWrite);
  ASSERT_GE(h, 0);
  EXPECT_STREQ(FileNameOf(h), "C:\\SUB\\MIXED.TXT");
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_TRUE(test::HostExists(Host("sub/Mixed.Txt")));
}

TEST_F(ServicesTable, OpenFailingForMemoryLeavesNoSlotOrStreamBehind) {
  const std::string path = MakeFile("a.txt", "abc");
  // Fail each allocation of the open in turn until one open goes through.
  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 50u);
    const int before = OpenDescriptors();
    host::FailAllocations(n);
    const std::int16_t h = FileOpen(path.c_str(), kOpenRead);
    host::FailAllocations(0, 0);
    if (h >= 0) {
      EXPECT_EQ(h, 0);
      EXPECT_EQ(ReadAll(h), "abc");
      break;
    }
    EXPECT_TRUE(h == kSvcNoMemory || h == kSvcFailed) << h;
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(FileNameOf(0), nullptr);
  }
  // The first allocation of all is the copy of the path.
  host::FailAllocations(1);
  EXPECT_EQ(FileOpen(path.c_str(), kOpenRead), kSvcNoMemory);
}

TEST_F(ServicesTable, ReservedSlotIsSkippedAndGuarded) {
  const std::string path = MakeFile("a.txt", "abc");
  ASSERT_EQ(FileReserveSlot(0), 0);
  EXPECT_EQ(FileReserveSlot(0), kSvcBadHandle);  // already reserved
  EXPECT_EQ(FileNameOf(0), nullptr);
  EXPECT_EQ(FileClose(0), kSvcBadHandle);
  EXPECT_EQ(FileRead(0, nullptr, 0), 0);
  EXPECT_EQ(FileStream(0), nullptr);

  const std::int16_t h = FileOpen(path.c_str(), kOpenRead);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(FileReserveSlot(h), kSvcBadHandle);  // open, not free
  EXPECT_EQ(FileReleaseSlot(h), kSvcBadHandle);  // open, not reserved
  EXPECT_EQ(FileReleaseSlot(2), kSvcBadHandle);  // free, not reserved
  EXPECT_EQ(FileReserveSlot(-1), kSvcBadHandle);
  EXPECT_EQ(FileReserveSlot(kFileSlots), kSvcBadHandle);
  EXPECT_EQ(FileReleaseSlot(kFileSlots), kSvcBadHandle);

  ASSERT_EQ(FileReleaseSlot(0), 0);
  EXPECT_EQ(FileOpen(path.c_str(), kOpenRead), 0);
}

TEST_F(ServicesTable, ReservationBeforeTheFirstOpenSurvivesIt) {
  ASSERT_EQ(FileReserveSlot(0), 0);
  EXPECT_EQ(FileOpen(MakeFile("a.txt", "abc").c_str(), kOpenRead), 1);
}

TEST_F(ServicesTable, SwapKeepsEachVariableOnItsFile) {
  std::int16_t h[6];
  for (int i = 0; i < 6; ++i) {
    h[i] = FileOpen(MakeFile(Numbered(i), std::string("0123456789") + char('a' + i)).c_str(),
                    kOpenRead);
    ASSERT_EQ(h[i], i);
  }
  std::int16_t first = 3, second = 5;
  char buf[2];
  ASSERT_EQ(FileRead(first, buf, 2), 2);
  ASSERT_EQ(FileRead(second, buf, 2), 2);
  ASSERT_EQ(FileGetByte(second), '2');

  ASSERT_EQ(FileSwapSlots(&first, &second), 0);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(ReadAll(first), "23456789d");
  EXPECT_EQ(ReadAll(second), "3456789f");
  EXPECT_EQ(std::string(FileNameOf(first)), Dos("F3"));

  std::int16_t same = 4, alsoSame = 4, outside = kFileSlots, negative = -1;
  EXPECT_EQ(FileSwapSlots(&same, &alsoSame), kSvcFailed);
  EXPECT_EQ(FileSwapSlots(&same, &outside), kSvcBadHandle);
  EXPECT_EQ(FileSwapSlots(&negative, &same), kSvcBadHandle);
  EXPECT_EQ(same, 4);
  EXPECT_EQ(FileSwapSlots(nullptr, &same), kSvcBadArgument);
}

TEST_F(ServicesTable, SwapWithFreeSlotMovesTheFileAndFreesItsOldSlot) {
  std::int16_t h = FileOpen(MakeFile("a.txt", "abc").c_str(), kOpenRead);
  ASSERT_EQ(h, 0);
  std::int16_t spare = 9;
  ASSERT_EQ(FileReserveSlot(spare), 0);
  ASSERT_EQ(FileSwapSlots(&h, &spare), 0);
  EXPECT_EQ(h, 9);
  EXPECT_EQ(ReadAll(h), "abc");
  // Slot 0 now holds the reservation that was in slot 9.
  EXPECT_EQ(FileReleaseSlot(0), 0);
  EXPECT_EQ(FileOpen(Dos("a.txt").c_str(), kOpenRead), 0);
}

TEST_F(ServicesTable, InvalidOrClosedHandlesAreRejectedEverywhere) {
  const std::int16_t h = FileOpen(MakeFile("a.txt", "abc").c_str(), kOpenRead);
  ASSERT_EQ(h, 0);
  ASSERT_EQ(FileClose(h), 0);
  char buf[4] = {};
  FileStatus st;
  for (std::int16_t bad : {std::int16_t{-1}, std::int16_t{kFileSlots}, std::int16_t{0}, std::int16_t{19}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(FileRead(bad, buf, 4), 0);
    EXPECT_EQ(FileWrite(bad, buf, 4), 0);
    EXPECT_EQ(FileGetByte(bad), -1);
    EXPECT_EQ(FilePutByte('x', bad), -1);
    EXPECT_EQ(FileTell(bad), -1);
    EXPECT_EQ(FileSeek(bad, 0, 0), -1);
    EXPECT_EQ(FileAtEnd(bad), -1);
    EXPECT_EQ(FileStatOpen(bad, &st), kSvcBadHandle);
    EXPECT_EQ(FileClose(bad), kSvcBadHandle);
    EXPECT_EQ(FileNameOf(bad), nullptr);
    EXPECT_EQ(FileStream(bad), nullptr);
  }
}

TEST_F(ServicesTable, ResetClosesWhatIsOpenAndRestartsCounters) {
  ASSERT_EQ(FileOpen(MakeFile("a.txt", "abc").c_str(), kOpenRead), 0);
  ASSERT_EQ(FileReserveSlot(1), 0);
  SetUpperCaseSwitch(false);
  const int before = OpenDescriptors();
  ResetServicesForTests();
  EXPECT_EQ(OpenDescriptors(), before - 1);
  EXPECT_TRUE(UpperCaseSwitch());
  EXPECT_EQ(FileOpen(Dos("a.txt").c_str(), kOpenRead), 0);
  EXPECT_EQ(FileOpen(Dos("a.txt").c_str(), kOpenRead), 1);
}

}  // namespace
}  // namespace stub16
