// FindMember: the replace test walks the old archive from its first member,
// wherever the archive stands and whatever is in front of it.
#include <gtest/gtest.h>

#include "building/add.h"
#include "platform/host.h"
#include "tests/unit/building_fixture.h"

namespace stub16 {
namespace {

using test::TestMember;

class FindTest : public test::ScratchTest {
 protected:
  std::int16_t OpenArchiveFile(const std::vector<std::uint8_t>& prefix) {
    TestMember a = test::Stored("DOCS/A.TXT", "alpha");
    TestMember b = test::Stored("readme.txt", "bravo");
    b.host = 3;  // keeps its case when read
    std::vector<std::uint8_t> file = prefix;
    std::vector<std::uint8_t> archive = test::MakeArchive({a, b});
    file.insert(file.end(), archive.begin(), archive.end());
    test::WriteHostFile(Host("A.EXE"), file);
    return FileOpen(Dos("A.EXE").c_str(), kOpenRead);
  }
};

TEST_F(FindTest, FindsOnlyEqualNamesWithoutRegardToCase) {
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

TEST_F(FindTest, KeepsTheArchivePositionWhereverItStands) {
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

TEST_F(FindTest, OutOfMemoryForTheWalkRecord) {
  const std::int16_t h = OpenArchiveFile({});
  ASSERT_GE(h, 0);
  MemberRecord record = FreshRecord();
  record.inputHandle = h;
  host::FailAllocations(1, 1);
  EXPECT_EQ(FindMember(&record, "DOCS\\A.TXT"), kErrNoMemory);
  host::FailAllocations(0, 0);
  FileClose(h);
}

}  // namespace
}  // namespace stub16
