// FindMember: the replace test walks the old archive from its first member,
// wherever the archive stands and whatever is in front of it. During an add
// phase the walk is made once into a table; every answer must be the one the
// walk gives.
#include <gtest/gtest.h>

#include "building/add.h"
#include "building/add_phase_internal.h"
#include "platform/host.h"
#include "tests/unit/building_fixture.h"

namespace stub16 {
namespace {

using test::TestMember;

// The parameter: whether the add phase's table is in use.
class FindTest : public test::ScratchTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    test::ScratchTest::SetUp();
    if (GetParam()) BeginMemberTable();
  }
  void TearDown() override {
    EndMemberTable();
    test::ScratchTest::TearDown();
  }

  std::int16_t OpenFile(const std::vector<std::uint8_t>& bytes) {
    test::WriteHostFile(Host("A.EXE"), bytes);
    return FileOpen(Dos("A.EXE").c_str(), kOpenRead);
  }

  std::int16_t OpenArchiveFile(const std::vector<std::uint8_t>& prefix) {
    TestMember a = test::Stored("DOCS/A.TXT", "alpha");
    TestMember b = test::Stored("readme.txt", "bravo");
    b.host = 3;  // keeps its case when read
    std::vector<std::uint8_t> file = prefix;
    std::vector<std::uint8_t> archive = test::MakeArchive({a, b});
    file.insert(file.end(), archive.begin(), archive.end());
    return OpenFile(file);
  }
};

TEST_P(FindTest, FindsOnlyEqualNamesWithoutRegardToCase) {
  const std::int16_t h = OpenArchiveFile(std::vector<std::uint8_t>(500, 0x90));
  ASSERT_GE(h, 0);
  MemberRecord record = FreshRecord();
  record.inputHandle = h;
  EXPECT_EQ(FindMember(&record, "DOCS\\A.TXT"), 0);
  EXPECT_EQ(FindMember(&record, "docs\\a.txt"), 0);
  EXPECT_EQ(FindMember(&record, "C:.\\DOCS\\A.TXT"), 0);  // drive, "." and "\" are not part of a name
  EXPECT_EQ(FindMember(&record, "README.TXT"), 0);        // stored in lower case
  EXPECT_EQ(FindMember(&record, "A.TXT"), -1);
  EXPECT_EQ(FindMember(&record, "DOCS\\A.TX"), -1);
  EXPECT_EQ(FindMember(&record, "DOCS\\A.TXTX"), -1);
  FileClose(h);
}

TEST_P(FindTest, KeepsTheArchivePositionWhereverItStands) {
  const std::int16_t h = OpenArchiveFile(std::vector<std::uint8_t>(500, 0x90));
  ASSERT_GE(h, 0);
  MemberRecord record = FreshRecord();
  record.inputHandle = h;
  // Behind the first member's header: a search from here would miss it.
  ASSERT_EQ(FileSeek(h, 560, 0), 560);
  EXPECT_EQ(FindMember(&record, "DOCS\\A.TXT"), 0);
  EXPECT_EQ(FileTell(h), 560);
  EXPECT_EQ(FindMember(&record, "NONE"), -1);
  EXPECT_EQ(FileTell(h), 560);
  FileClose(h);
}

TEST_P(FindTest, TheWalkEndsBehindAContinuedMemberAndAtDamage) {
  TestMember a = test::Stored("A", "alpha");
  TestMember spread = test::Stored("SPREAD", "first part");
  spread.flags = kFlagContinues;
  TestMember behind = test::Stored("BEHIND", "never reached");
  std::vector<std::uint8_t> file = test::MakeArchive({a, spread, behind});
  std::int16_t h = OpenFile(file);
  ASSERT_GE(h, 0);
  MemberRecord record = FreshRecord();
  record.inputHandle = h;
  EXPECT_EQ(FindMember(&record, "A"), 0);
  EXPECT_EQ(FindMember(&record, "SPREAD"), 0);
  EXPECT_EQ(FindMember(&record, "BEHIND"), -1);
  FileClose(h);
  EndMemberTable();
  if (GetParam()) BeginMemberTable();

  // Bytes that are no header where the second member should begin.
  file = test::MakeArchive({a});
  file.resize(file.size() - 41);  // no end record
  const std::vector<std::uint8_t> rest = test::MakeArchive({behind});
  file.insert(file.end(), 7, 0x55);
  file.insert(file.end(), rest.begin(), rest.end());
  h = OpenFile(file);
  ASSERT_GE(h, 0);
  record.inputHandle = h;
  EXPECT_EQ(FindMember(&record, "A"), 0);
  EXPECT_EQ(FindMember(&record, "BEHIND"), -1);
  FileClose(h);
}

TEST_P(FindTest, OutOfMemoryForTheWalkRecord) {
  const std::int16_t h = OpenArchiveFile({});
  ASSERT_GE(h, 0);
  MemberRecord record = FreshRecord();
  record.inputHandle = h;
  host::FailAllocations(1, 1);
  EXPECT_EQ(FindMember(&record, "DOCS\\A.TXT"), kErrNoMemory);
  host::FailAllocations(0, 0);
  FileClose(h);
}

INSTANTIATE_TEST_SUITE_P(WalkAndTable, FindTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Table" : "Walk"; });

}  // namespace
}  // namespace stub16
