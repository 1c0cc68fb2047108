// Links to directories (symbolic links; on Windows reparse points) are never
// followed by the layer's own walks and removals: what a link leads to lies
// outside the tree and must stay untouched.
#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class PlatformLinks : public test::ScratchTest {
 protected:
  void SetUp() override {
    test::ScratchTest::SetUp();
    test::WriteHostFile(Host("outside/precious.txt"), std::string(500, 'p'));
    test::WriteHostFile(Host("t/own.txt"), std::string(100, 'o'));
    ASSERT_TRUE(test::MakeDirectoryLink(Host("outside"), Host("t/link"))) << "no directory link on this host";
  }
  bool OutsideWhole() {
    return test::ReadHostFile(Host("outside/precious.txt")) == std::vector<std::uint8_t>(500, 'p');
  }
};

// Removing or renaming a link acts on the link or fails; what it leads to
// stays where it is. (POSIX removes and renames the link itself; Wine can
// do neither to a link of its Unix side and would move the directory it
// leads to, so the Windows layer refuses to rename a link to a directory.)
TEST_F(PlatformLinks, RemovingALinkNeverReachesWhatItLeadsTo) {
  const int removed = host::RemoveFile(Dos("T\\LINK").c_str());
  EXPECT_EQ(removed == 0, !test::HostExists(Host("t/link")));
  EXPECT_TRUE(OutsideWhole());
  EXPECT_TRUE(test::HostExists(Host("t/own.txt")));
}

TEST_F(PlatformLinks, RenamingALinkNeverMovesWhatItLeadsTo) {
  const int renamed = host::Rename(Dos("T\\LINK").c_str(), Dos("T\\MOVED").c_str());
  EXPECT_EQ(renamed == 0, test::HostEntrySpelt(Host("t/MOVED")));
  EXPECT_EQ(renamed == 0, !test::HostExists(Host("t/link")));
  EXPECT_TRUE(OutsideWhole());
}

// The room a drive with figures has left is what its own files leave: a
// linked tree elsewhere is not measured as its contents.
TEST_F(PlatformLinks, ADrivesUseLeavesLinkedTreesOut) {
  host::DriveConfig c;
  c.kind = host::DriveKind::Removable;
  c.root = Host("t");
  c.capacity = 1000;
  ASSERT_TRUE(host::MapDrive('A', c));
  std::int64_t freeBytes = 0, total = 0;
  ASSERT_TRUE(host::DiskSpace(0, &freeBytes, &total));
  EXPECT_EQ(freeBytes, 900);
  EXPECT_EQ(total, 1000);
}

}  // namespace
}  // namespace stub16
