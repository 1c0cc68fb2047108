// Writing archives over removable disks: members split at the volume's end,
// the disk switch and its refusals, and old archives that must survive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "building/volume.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "tests/unit/member_fixture.h"

namespace stub16 {
namespace {

// Runs the archive writer against a simulated removable drive A: that is backed by host
// directories, then reads the written set back. The engine reports through EventCallback, which
// logs to g_events and passes each event to g_onEvent, where a test answers disk requests by
// swapping directories. AddToSet writes A:\SET.ARQ starting on disk 1, and ExtractSet unpacks it
// into OUT. ExtractSet empties the log first, so events of the write must be counted before it
// runs.
struct Event {
  std::int16_t code;
  std::int32_t value;
};

std::vector<Event> g_events;
// Handlers may capture locals of a test body by reference, so this must be emptied before the
// engine is closed down after the test.
std::function<std::int16_t(MemberRecord*, std::int16_t, std::int32_t)> g_onEvent;

std::int16_t EventCallback(MemberRecord* record, std::int16_t code, std::int32_t value) {
  // Progress, open, close and packing events stay out of the log but still reach the handler,
  // which may need them, as the handle check during copying does.
  if (code != kEvCopyProgress && code != kEvSearchProgress && code != kEvOpened && code != kEvClosed &&
      code != kEvExpandProgress && code != kEvPacking) {
    g_events.push_back({code, value});
  }
  // With no handler each event is answered with 0 and the disk in the drive stays as it is.
  return g_onEvent ? g_onEvent(record, code, value) : 0;
}

// Capacity of a disk in bytes. The 500,000-byte members used below cannot fit on one.
constexpr std::int64_t kDisk = 400000;

class SpannedWrite : public test::MemberTest {
 protected:
  void SetUp() override {
    MemberTest::SetUp();
    g_events.clear();
    MakeDisk(1);
    host::DriveConfig drive;
    drive.kind = host::DriveKind::Removable;
    drive.root = Host("disk1");
    drive.capacity = kDisk;
    ASSERT_TRUE(host::MapDrive('A', drive));
    ASSERT_EQ(EngineInit(), 0);
    SetCallback(kSlotEvent, EventCallback);
    // Events 39 and 40 are answered with the next fresh disk / the disk wanted.
    g_onEvent = [this](MemberRecord*, std::int16_t code, std::int32_t value) -> std::int16_t {
      // Incremented before use: written_ starts at 1, so the first request brings disk 2. A
      // refused disk is passed over and the next request brings disk 3.
      if (code == kEvNewOutputVolume) Insert(++written_);
      if (code == kEvNextInputVolume) Insert(static_cast<int>(value));
      return 0;
    };
  }
  // The handler goes first because CloseArchive may still raise events, and by now the locals it
  // captured no longer exist.
  void TearDown() override {
    g_onEvent = nullptr;
    CloseArchive();
    EngineTerm();
    SetCallback(kSlotEvent, nullptr);
    host::UnmapDrive('A');
    MemberTest::TearDown();
  }

  void MakeDisk(int n) { std::filesystem::create_directory(Host("disk" + std::to_string(n))); }
  // Creating a directory that exists changes nothing, so inserting a disk again brings back the
  // files already on it.
  void Insert(int disk) {
    MakeDisk(disk);
    host::InsertDisk('A', Host("disk" + std::to_string(disk)).c_str());
  }
  // Returns -100 if the archive does not open, otherwise the first nonzero result of processing
  // and closing. The archive is closed even when processing failed. A budget of 0 leaves the
  // drive's capacity as the limit.
  std::int16_t AddToSet(const std::vector<std::string>& patterns, std::int32_t budget = 0) {
    Insert(1);
    written_ = 1;
    char path[] = "A:\\SET.ARQ";
    if (OpenArchive(path, 0) != 0) return -100;
    Engine().volumeBudget = budget;
    for (const auto& p : patterns) EXPECT_EQ(AddFiles(Dos(p).c_str()), 0);
    const std::int16_t processed = ProcessArchive();
    const std::int16_t closed = CloseArchive();
    return processed != 0 ? processed : closed;
  }
  // Starts again from disk 1, since writing may have left a later disk in the drive. Further disks
  // come through kEvNextInputVolume.
  std::int16_t ExtractSet() {
    g_events.clear();
    Insert(1);
    char path[] = "A:\\SET.ARQ";
    EXPECT_EQ(OpenArchive(path, kOpenRecursive | kOpenReadOnly), 0);
    EXPECT_EQ(AddSelection("*", Dos("OUT").c_str()), 0);
    const std::int16_t r = ProcessArchive();
    CloseArchive();
    return r;
  }
  // Refusals are logged with the error code itself as the event code, so this counts kErr values
  // as well as kEv ones.
  std::size_t Count(std::int16_t code) const {
    return static_cast<std::size_t>(
        std::count_if(g_events.begin(), g_events.end(), [&](const Event& e) { return e.code == code; }));
  }
  std::uint64_t SizeOf(const std::string& relative) const { return test::ReadHostFile(Host(relative)).size(); }

  int written_ = 1;
};

TEST_F(SpannedWrite, MemberLargerThanADiskSpansAndReadsBackWhole) {
  const auto big = test::Pattern(500000, 3);
  test::WriteHostFile(Host("IN/BIG.BIN"), big);
  test::WriteHostFile(Host("IN/Z.TXT"), std::string("last one\n"));
  EXPECT_EQ(AddToSet({"IN/BIG.BIN", "IN/Z.TXT"}), 0);
  EXPECT_GE(Count(kEvNewOutputVolume), 1u);
  EXPECT_LE(SizeOf("disk1/SET.ARQ"), static_cast<std::uint64_t>(kDisk));
  EXPECT_GT(SizeOf("disk2/SET.ARQ"), 0u);

  EXPECT_EQ(ExtractSet(), 0);
  EXPECT_EQ(test::ReadHostFile(Host("OUT/BIG.BIN")), big);
  EXPECT_EQ(test::ReadHostFile(Host("OUT/Z.TXT")).size(), 9u);
  EXPECT_GE(Count(kEvNextInputVolume), 1u);
}

TEST_F(SpannedWrite, MemberEndingInsideTheSpareMarginIsSplitToKeepTheMargin) {
  const auto data = test::Pattern(30000, 5);
  test::WriteHostFile(Host("IN/M.BIN"), data);
  ASSERT_EQ(AddToSet({"IN/M.BIN"}), 0);
  // The run without a budget shows where the member ends. The three budgets near that point are
  // then measured against the spare margin.
  const auto end = static_cast<std::int32_t>(SizeOf("disk1/SET.ARQ")) - kHeaderBase;  // behind: the end record
  struct Case {
    std::int32_t budget;
    bool spans;
    // A member that would fit but leave less than the margin is cut at budget minus margin. One
    // that leaves exactly the margin stays whole. If end were 30,100, a budget of 20,100 could not
    // hold the member, so the first disk is filled to 20,100 with no margin kept.
    std::int32_t firstDisk;  // bytes left on the first disk when it spans
  } cases[] = {{end + 200, true, end + 200 - kSpareMargin},
               {end, true, end - kSpareMargin},
               {end + kSpareMargin, false, 0},
               // Does not fit at all: the disk is filled to its budget.
               {end - 10000, true, end - 10000}};
  for (const Case& c : cases) {
    // Volumes of the previous case must go: the old set would be opened again, and a leftover
    // second volume would look like a split.
    std::remove(Host("disk1/SET.ARQ").c_str());
    std::remove(Host("disk2/SET.ARQ").c_str());
    g_events.clear();
    ASSERT_EQ(AddToSet({"IN/M.BIN"}, c.budget), 0) << c.budget;
    EXPECT_EQ(test::HostExists(Host("disk2/SET.ARQ")), c.spans) << c.budget;
    if (c.spans) {
      EXPECT_EQ(SizeOf("disk1/SET.ARQ"), static_cast<std::uint64_t>(c.firstDisk));
    }
    EXPECT_EQ(ExtractSet(), 0) << c.budget;
    EXPECT_EQ(test::ReadHostFile(Host("OUT/M.BIN")), data) << c.budget;
  }
}

TEST_F(SpannedWrite, SameDiskLeftInTheDriveIsNeverOverwrittenAndTenPassesCancel) {
  test::WriteHostFile(Host("IN/BIG.BIN"), test::Pattern(500000, 3));
  g_onEvent = nullptr;  // the full disk stays in the drive
  EXPECT_NE(AddToSet({"IN/BIG.BIN"}), 0);
  // Each pass finds the same disk and asks again. After the tenth request a single cancel event
  // ends the job.
  EXPECT_EQ(Count(kEvNewOutputVolume), 10u);
  EXPECT_EQ(Count(kEvCancelled), 1u);
  // The finished first volume is still there, in full.
  EXPECT_GT(SizeOf("disk1/SET.ARQ"), static_cast<std::uint64_t>(kDisk / 2));
}

TEST_F(SpannedWrite, EmptyDriveWarnsAndIsAskedAgain) {
  test::WriteHostFile(Host("IN/BIG.BIN"), test::Pattern(500000, 3));
  int asks = 0;
  g_onEvent = [&](MemberRecord*, std::int16_t code, std::int32_t) -> std::int16_t {
    if (code == kEvNewOutputVolume) {
      if (++asks == 1) {
        // A null path takes the disk out and leaves the drive empty, so the first answer must lead
        // to a warning and a second request.
        host::InsertDisk('A', nullptr);
      } else {
        Insert(2);
      }
    }
    if (code == kEvNextInputVolume) Insert(2);
    return 0;
  };
  EXPECT_EQ(AddToSet({"IN/BIG.BIN"}), 0);
  ASSERT_GE(g_events.size(), 1u);
  EXPECT_TRUE(std::any_of(g_events.begin(), g_events.end(),
                          [](const Event& e) { return e.code == kEvVolumeNotReady && e.value == kErrNoDisk; }));
  EXPECT_EQ(Count(kEvNewOutputVolume), 2u);
  EXPECT_GT(SizeOf("disk2/SET.ARQ"), 0u);
}

TEST_F(SpannedWrite, UncreatableVolumeFileAsksForAFormatAndKeepsTheHandleNumbers) {
  const auto big = test::Pattern(500000, 3);
  test::WriteHostFile(Host("IN/BIG.BIN"), big);
  std::string blocker;
  std::int16_t work = -1;
  std::int16_t archive = -1;
  bool handlesKept = true;
  g_onEvent = [&](MemberRecord* record, std::int16_t code, std::int32_t) -> std::int16_t {
    if (code == kEvNewOutputVolume) {
      // Noted when the disk is requested, before the new volume is opened, to compare with the
      // numbers in use afterwards.
      work = Engine().workHandle;
      archive = Engine().archiveHandle;
      Insert(2);
      // A directory where the volume file must go: it cannot be created.
      const char* name = std::strrchr(Engine().workName, '\\');
      // The volume takes the last component of workName, so the directory gets that same name on
      // disk 2.
      blocker = Host(std::string("disk2/") + (name != nullptr ? name + 1 : Engine().workName));
      std::filesystem::create_directory(blocker);
    }
    // Removing the directory on the format request lets the next attempt create the file.
    if (code == kEvFormatVolume) rmdir(blocker.c_str());
    // work stays -1 until the first disk request, so only copying after the switch is compared.
    if (code == kEvCopyProgress && work >= 0) {
      handlesKept = handlesKept && record->outputHandle == work && Engine().workHandle == work &&
                    Engine().archiveHandle == archive;
    }
    return 0;
  };
  EXPECT_EQ(AddToSet({"IN/BIG.BIN"}), 0);
  EXPECT_TRUE(handlesKept);
  std::vector<std::int16_t> codes;
  for (const Event& e : g_events) {
    if (e.code == kEvVolumeNotReady || e.code == kEvFormatVolume) codes.push_back(e.code);
  }
  // The order counts: one warning that the volume is not ready, then one request to format.
  EXPECT_EQ(codes, (std::vector<std::int16_t>{kEvVolumeNotReady, kEvFormatVolume}));
  EXPECT_TRUE(std::any_of(g_events.begin(), g_events.end(), [](const Event& e) {
    return e.code == kEvFormatVolume && e.value == 0;  // class 0 (a 400,000-byte disk), drive A:
  }));
  EXPECT_GT(SizeOf("disk2/SET.ARQ"), 0u);
}

TEST_F(SpannedWrite, NearlyFullDiskIsRefusedAndTheNextAccepted) {
  test::WriteHostFile(Host("IN/BIG.BIN"), test::Pattern(500000, 3));
  MakeDisk(2);
  // Leaves 4,096 bytes free on disk 2, since the filler takes 395,904 of 400,000.
  test::WriteHostFile(Host("disk2/FILLER"), std::vector<std::uint8_t>(kDisk - 4096));
  EXPECT_EQ(AddToSet({"IN/BIG.BIN"}), 0);
  EXPECT_EQ(Count(kErrIncomplete), 1u);
  EXPECT_FALSE(test::HostExists(Host("disk2/SET.ARQ")));
  EXPECT_GT(SizeOf("disk3/SET.ARQ"), 0u);
}

TEST_F(SpannedWrite, DiskBelowTheSmallestVolumeIsRefused) {
  host::DriveConfig drive;
  drive.kind = host::DriveKind::Removable;
  drive.root = Host("disk1");
  drive.capacity = 300000;
  // Replaces the mapping made in SetUp. DiskCapacityClass answers -20 for a total of 300,000.
  ASSERT_TRUE(host::MapDrive('A', drive));
  test::WriteHostFile(Host("IN/BIG.BIN"), test::Pattern(400000, 3));
  AddToSet({"IN/BIG.BIN"});
  EXPECT_EQ(Count(kErrVolumeTooSmall), 1u);
  // The refusal comes before a second disk is requested.
  EXPECT_EQ(Count(kEvNewOutputVolume), 0u);
}

TEST_F(SpannedWrite, AddingToAnOldArchiveNeverLosesItsMembers) {
  test::HeaderFields old;
  old.name = "OLD.TXT";
  const std::vector<std::uint8_t> text = {'o', 'l', 'd'};
  old.packed = old.original = 3;
  old.checksum = 0x8E3C3A82u;  // CRC-32 of "old"
  Insert(1);
  // A complete archive with one member: header, three data bytes and end record.
  test::WriteHostFile(Host("disk1/SET.ARQ"), test::Concat({test::HeaderBytes(old), text, test::EndRecordBytes()}));
  const auto before = test::ReadHostFile(Host("disk1/SET.ARQ"));
  test::WriteHostFile(Host("IN/BIG.BIN"), test::Pattern(500000, 3));
  AddToSet({"IN/BIG.BIN"});
  // Refused, and said so: the member that needed a second disk is not added.
  EXPECT_EQ(Count(kErrVolume), 1u);
  // Compared byte for byte, so even a rewritten header or end record would show.
  EXPECT_EQ(test::ReadHostFile(Host("disk1/SET.ARQ")), before);
  EXPECT_FALSE(test::HostExists(Host("disk2/SET.ARQ")));
}

TEST(DiskCapacity, ClassesFollowTheFloppyFormats) {
  struct Case {
    std::int32_t total;
    // Class numbers do not follow size: from largest to smallest they run 3, 1, 2, 0. The pairs
    // 1,450,000 / 1,449,999 and 362,000 / 361,999 pin those limits to the byte.
    std::int16_t cls;
  } cases[] = {{1457664, 3}, {1450000, 3}, {1449999, 1}, {1228800, 1}, {1209999, 2}, {730112, 2},
               {729999, 0},  {368640, 0},  {362000, 0},  {361999, -20}, {300000, -20}};
  for (const Case& c : cases) EXPECT_EQ(DiskCapacityClass(c.total), c.cls) << c.total;
  EXPECT_EQ(FormatDisk(0, 3, 0), -32);
}

}  // namespace
}  // namespace stub16
