// Reading archives spread over removable disks: members collected across
// volumes, skipped across volumes, and disks that must not be taken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/host.h"
#include "tests/unit/member_fixture.h"

namespace stub16 {
namespace {

using test::Concat;
using test::HeaderBytes;
using test::HeaderFields;

struct Event {
  std::int16_t code;
  std::int32_t value;
};

std::vector<Event> g_events;
// The engine takes a plain function, which cannot capture anything. EventCallback forwards to this
// object, so a test can install a lambda that uses its own locals.
std::function<std::int16_t(MemberRecord*, std::int16_t, std::int32_t)> g_onEvent;

// Progress, open and close events are not recorded but still reach g_onEvent. With no handler set,
// the answer is 0.
std::int16_t EventCallback(MemberRecord* record, std::int16_t code, std::int32_t value) {
  if (code != kEvCopyProgress && code != kEvSearchProgress && code != kEvOpened && code != kEvClosed &&
      code != kEvExpandProgress) {
    g_events.push_back({code, value});
  }
  return g_onEvent ? g_onEvent(record, code, value) : 0;
}

std::uint32_t Crc(const std::vector<std::uint8_t>& data) {
  return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// Takes the bytes from `from` up to but not including `to`. The bounds are not checked, so `to`
// must not exceed the size.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t to) {
  return {data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to)};
}

// A stored member header; `volume` is its volume byte, `spans` the flag 8.
HeaderFields Header(const std::string& name, const std::vector<std::uint8_t>& data, std::uint8_t volume,
                    bool spans) {
  HeaderFields h;
  h.name = name;
  // Sizes and checksum describe the whole member even when only a part follows. All three BIG.BIN
  // headers say 9000, though disk 1 holds 4000 bytes of it.
  h.packed = h.original = static_cast<std::uint32_t>(data.size());
  h.checksum = Crc(data);
  h.volume[0] = volume;
  if (spans) {
    h.flags = kFlagContinues;
    h.needed = 0x30;
  }
  return h;
}

// Each disk is a host directory with its own SET.ARQ, and changing disks points drive A at another
// directory. The engine asks for a disk through an event, and the handler swaps it before
// returning. Extracted files go to drive C.
class SpannedRead : public test::MemberTest {
 protected:
  void SetUp() override {
    MemberTest::SetUp();
    g_events.clear();
    // Drops a handler from an earlier test before the engine starts, as it would refer to objects
    // that no longer exist.
    g_onEvent = nullptr;
    host::DriveConfig drive;
    drive.kind = host::DriveKind::Removable;
    drive.root = Host("disk1");
    drive.capacity = 1457664;
    std::filesystem::create_directory(Host("disk1"));
    ASSERT_TRUE(host::MapDrive('A', drive));
    ASSERT_EQ(EngineInit(), 0);
    SetCallback(kSlotEvent, EventCallback);
    // Event 40 names the disk wanted; by default the disk of that number comes in.
    g_onEvent = [this](MemberRecord*, std::int16_t code, std::int32_t value) -> std::int16_t {
      if (code == kEvNextInputVolume) Insert(static_cast<int>(value));
      return 0;
    };
  }
  void TearDown() override {
    // Must come before CloseArchive: the handlers capture locals of the test body by reference,
    // and those are gone by now.
    g_onEvent = nullptr;
    CloseArchive();
    EngineTerm();
    SetCallback(kSlotEvent, nullptr);
    host::UnmapDrive('A');
    MemberTest::TearDown();
  }

  void Insert(int disk) { host::InsertDisk('A', Host("disk" + std::to_string(disk)).c_str()); }
  // With `dir` given, the number is not used. The disk then has a name that Insert can never reach
  // by number.
  void Disk(int n, const std::vector<std::uint8_t>& bytes, const std::string& dir = "") {
    const std::string name = dir.empty() ? "disk" + std::to_string(n) : dir;
    std::filesystem::create_directory(Host(name));
    test::WriteHostFile(Host(name + "/SET.ARQ"), bytes);
  }

  // Opens A:\SET.ARQ from disk 1 and extracts what `pattern` selects into C:\OUT.
  int Extract(const char* pattern = "*") {
    Insert(1);
    char path[] = "A:\\SET.ARQ";
    EXPECT_EQ(OpenArchive(path, kOpenRecursive | kOpenReadOnly), 0);
    EXPECT_EQ(AddSelection(pattern, Dos("OUT").c_str()), 0);
    return ProcessArchive();
  }
  std::string Out(const std::string& name) const {
    auto bytes = test::ReadHostFile(Host("OUT/" + name));
    return {bytes.begin(), bytes.end()};
  }
  std::vector<std::uint8_t> OutBytes(const std::string& name) const { return test::ReadHostFile(Host("OUT/" + name)); }
  // Counts entries instead of looking for a name, so a temporary copy left behind shows up
  // whatever it is called.
  std::size_t OutCount() const {
    std::vector<host::DirEntry> entries;
    host::ListDirectory(Dos("OUT").c_str(), entries);
    return entries.size();
  }
  // Keeps the order and the repeats, so the tests can see how often the same disk was asked for.
  std::vector<std::int32_t> DisksAskedFor() const {
    std::vector<std::int32_t> asked;
    for (const Event& e : g_events) {
      if (e.code == kEvNextInputVolume) asked.push_back(e.value);
    }
    return asked;
  }
  bool Raised(std::int16_t code) const {
    return std::any_of(g_events.begin(), g_events.end(), [&](const Event& e) { return e.code == code; });
  }

  // BIG.BIN spread over disks 1..3, then AFTER.TXT on disk 3.
  const std::vector<std::uint8_t> big_ = test::Pattern(9000, 7);
  const std::vector<std::uint8_t> after_ = {'a', 'f', 't', 'e', 'r'};
  // The parts are 4000, 3000 and 2000 bytes. Volume bytes count from 0 and disks from 1, so disk 2
  // carries byte 1. The continuation flag is set on the last part too and does not mark the end.
  // Only disk 3 has an end record.
  void WriteThreeDiskSet() {
    Disk(1, Concat({HeaderBytes(Header("BIG.BIN", big_, 0, true)), Slice(big_, 0, 4000)}));
    Disk(2, Concat({HeaderBytes(Header("BIG.BIN", big_, 1, true)), Slice(big_, 4000, 7000)}));
    Disk(3, Concat({HeaderBytes(Header("BIG.BIN", big_, 2, true)), Slice(big_, 7000, 9000),
                    HeaderBytes(Header("AFTER.TXT", after_, 2, false)), after_, test::EndRecordBytes()}));
  }
};

TEST_F(SpannedRead, MemberSpreadOverThreeDisksIsCollectedWhole) {
  WriteThreeDiskSet();
  EXPECT_EQ(Extract(), 0);
  EXPECT_EQ(OutBytes("BIG.BIN"), big_);
  EXPECT_EQ(Out("AFTER.TXT"), "after");
  EXPECT_EQ(DisksAskedFor(), (std::vector<std::int32_t>{2, 3}));
  EXPECT_TRUE(Raised(kEvTempFile));
  EXPECT_EQ(OutCount(), 2u);  // no collected copy left behind
}

// Skipping still needs both further disks, because the next header stands behind the last part on
// disk 3.
TEST_F(SpannedRead, SkippedSpreadMemberLeadsToTheMemberBehindIt) {
  WriteThreeDiskSet();
  EXPECT_EQ(Extract("AFTER.TXT"), 0);
  EXPECT_EQ(Out("AFTER.TXT"), "after");
  EXPECT_FALSE(test::HostExists(Host("OUT/BIG.BIN")));
  EXPECT_EQ(DisksAskedFor(), (std::vector<std::int32_t>{2, 3}));
}

TEST_F(SpannedRead, DiskWithTheWrongVolumeByteIsAskedForAgain) {
  WriteThreeDiskSet();
  // Counts only requests for disk 2, as the && stops early for others. First request: disk 3 goes
  // in, with volume byte 2 where 1 is wanted. Second request: disk 2 goes in. Then disk 3 is asked
  // for in its turn.
  int asks = 0;
  g_onEvent = [&](MemberRecord*, std::int16_t code, std::int32_t value) -> std::int16_t {
    // The first time disk 2 is wanted, disk 3 goes in.
    if (code == kEvNextInputVolume) Insert(value == 2 && asks++ == 0 ? 3 : static_cast<int>(value));
    return 0;
  };
  EXPECT_EQ(Extract(), 0);
  EXPECT_EQ(OutBytes("BIG.BIN"), big_);
  EXPECT_EQ(DisksAskedFor(), (std::vector<std::int32_t>{2, 2, 3}));
}

// The foreign header also has the same sizes and flags, so the checksum of the whole member is the
// one field that differs.
TEST_F(SpannedRead, DiskOfAnotherSetIsNeverSplicedIn) {
  WriteThreeDiskSet();
  // Same name and volume byte, but the continuation of another member.
  const std::vector<std::uint8_t> other = test::Pattern(9000, 9);
  Disk(0, Concat({HeaderBytes(Header("BIG.BIN", other, 1, true)), Slice(other, 4000, 9000),
                  test::EndRecordBytes()}),
       "foreign");
  int asks = 0;
  g_onEvent = [&](MemberRecord* record, std::int16_t code, std::int32_t) -> std::int16_t {
    if (code != kEvNextInputVolume) return 0;
    // Ends the test at the third request; until then the same foreign disk goes in each time.
    if (++asks == 3) record->status = kStatusCancel;
    host::InsertDisk('A', Host("foreign").c_str());
    return 0;
  };
  // An existing target must survive a member that was never completed.
  test::WriteHostFile(Host("OUT/BIG.BIN"), std::string("old"));
  EXPECT_LT(Extract(), 0);
  EXPECT_EQ(Out("BIG.BIN"), "old");
  EXPECT_EQ(OutCount(), 1u);
  EXPECT_EQ(DisksAskedFor(), (std::vector<std::int32_t>{2, 2, 2}));
  EXPECT_TRUE(Raised(kEvCancelled));
}

TEST_F(SpannedRead, NoRightDiskInTenPassesGivesUpAfterTheTenthAsk) {
  WriteThreeDiskSet();
  g_onEvent = [&](MemberRecord*, std::int16_t code, std::int32_t) -> std::int16_t {
    // A null path leaves the drive empty, so every pass fails.
    if (code == kEvNextInputVolume) host::InsertDisk('A', nullptr);
    return 0;
  };
  EXPECT_LT(Extract(), 0);
  // Parentheses matter here: ten elements of value 2, where braces would give the two elements 10
  // and 2.
  EXPECT_EQ(DisksAskedFor(), std::vector<std::int32_t>(10, 2));
  EXPECT_TRUE(Raised(kEvCancelled));
  EXPECT_EQ(OutCount(), 0u);
}

TEST_F(SpannedRead, UncreatableTemporaryFileSkipsTheMemberAndKeepsTheOldFile) {
  WriteThreeDiskSet();
  test::WriteHostFile(Host("OUT/BIG.BIN"), std::string("old"));
  // A copy of the default handler, so the new one can still change disks. Calling g_onEvent from
  // inside it would call itself.
  auto insert = g_onEvent;
  g_onEvent = [&](MemberRecord* record, std::int16_t code, std::int32_t value) -> std::int16_t {
    // A directory in the way of the collected copy.
    if (code == kEvTempFile) host::MakeDirectory(record->name);
    return insert(record, code, value);
  };
  Extract();
  EXPECT_TRUE(Raised(kErrCreate));
  EXPECT_EQ(Out("BIG.BIN"), "old");
  // The failed member is still passed over across the disks, so the one behind it is reached.
  EXPECT_EQ(Out("AFTER.TXT"), "after");
}

TEST_F(SpannedRead, ContinuationReadFirstOnALaterDiskIsSkipped) {
  WriteThreeDiskSet();
  // Disk 3 alone: its first header continues a member begun elsewhere.
  char path[] = "A:\\SET.ARQ";
  // Extract would put disk 1 in first, so the steps are done by hand here.
  Insert(3);
  ASSERT_EQ(OpenArchive(path, kOpenRecursive | kOpenReadOnly), 0);
  ASSERT_EQ(AddSelection("*", Dos("OUT").c_str()), 0);
  // A leading continuation is not an error. Only the last 2000 of its 9000 bytes are on this disk,
  // so no BIG.BIN may appear.
  EXPECT_EQ(ProcessArchive(), 0);
  EXPECT_FALSE(test::HostExists(Host("OUT/BIG.BIN")));
  EXPECT_EQ(Out("AFTER.TXT"), "after");
}

}  // namespace
}  // namespace stub16
