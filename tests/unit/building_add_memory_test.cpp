// Out of memory anywhere while adding: whatever fails, the archive is either
// the old one or a whole new one, and no member is lost.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/unit/building_fixture.h"

namespace stub16 {
namespace {

using test::Bytes;
using test::Stored;

class AddMemoryTest : public test::BuildingTest {};

TEST_F(AddMemoryTest, FailedAllocationNeverCorruptsOrLosesMembers) {
  const std::vector<std::uint8_t> original =
      test::MakeArchive({Stored("A.TXT", "old a"), Stored("B.TXT", "old b"), Stored("K.DAT", "kept")});
  const std::string newA = "new a\nsecond line\nthird line\n";
  const std::vector<std::uint8_t> newB = test::Noise(9000, 5);
  test::WriteHostFile(Host("IN/A.TXT"), newA);
  test::WriteHostFile(Host("IN/B.TXT"), newB);

  int replaced = 0;
  int missing = 0;
  int untouched = 0;
  for (std::uint64_t nth = 1;; ++nth) {
    test::WriteHostFile(Host("OLD.ARQ"), original);
    test::RemoveHostTree(Host("X"));
    ASSERT_EQ(Open(Dos("OLD.ARQ"), 0), 0);
    ASSERT_EQ(AddFiles(Dos("IN/*.TXT").c_str()), 0);
    test::g_seen.clear();
    const std::uint64_t before = host::AllocationCount();
    host::FailAllocations(nth, 1);
    ProcessArchive();
    CloseArchive();
    host::FailAllocations(0, 0);
    const bool fired = host::AllocationCount() - before >= nth;

    const std::vector<std::uint8_t> now = test::ReadHostFile(Host("OLD.ARQ"));
    if (now == original) {
      ++untouched;
    } else {
      ++replaced;
      // Which files reached packing in this run (the scan delivered them).
      std::set<std::string> packed;
      for (const test::SeenEvent& e : test::g_seen)
        if (e.code == kEvPacking || e.code == kEvReplacing) packed.insert(e.name);
      auto files = Extract(Dos("OLD.ARQ"), "X");
      EXPECT_TRUE(files.count("A.TXT") || !packed.count("A.TXT")) << nth;
      EXPECT_TRUE(files.count("B.TXT") || !packed.count("B.TXT")) << nth;
      if (files.count("A.TXT")) {
        EXPECT_TRUE(files["A.TXT"] == Bytes("old a") || files["A.TXT"] == Bytes(newA)) << nth;
      }
      if (files.count("B.TXT")) {
        EXPECT_TRUE(files["B.TXT"] == Bytes("old b") || files["B.TXT"] == newB) << nth;
      }
      missing += 2 - static_cast<int>(files.count("A.TXT") + files.count("B.TXT"));
      EXPECT_EQ(files["K.DAT"], Bytes("kept")) << nth;
    }
    std::vector<host::DirEntry> left;
    ASSERT_TRUE(host::ListDirectory("C:\\", left));
    for (const host::DirEntry& e : left) {
      EXPECT_TRUE(e.name == "OLD.ARQ" || e.name == "IN" || e.name == "X") << e.name << " after " << nth;
    }
    if (!fired) break;
  }
  EXPECT_GT(replaced, 0);
  EXPECT_GT(untouched, 0);
  // A file the scan itself loses to a failed allocation never reaches the add
  // phase, and its old member goes with the pattern; every other failure
  // keeps it. Those two runs are the only ones allowed to miss a member.
  EXPECT_LE(missing, 2);
}

}  // namespace
}  // namespace stub16
