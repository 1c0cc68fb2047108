// RemoveTree: everything it can delete goes, what it cannot stays with its
// directories, and nothing outside the tree is ever touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "launcher/launch.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class LauncherRemoveTree : public test::ScratchTest {};

TEST_F(LauncherRemoveTree, DeletesFilesAndSubdirectoriesButNotTheTopDirectory) {
  test::WriteHostFile(Host("X/DISK1/SETUP.EXE"), std::string("a"));
  test::WriteHostFile(Host("X/DISK1/SUB/DEEP.TXT"), std::string("b"));
  test::WriteHostFile(Host("X/DISK2/DATA.DAT"), std::string("c"));
  test::WriteHostFile(Host("X/TOP.TXT"), std::string("d"));
  EXPECT_EQ(RemoveTree(Dos("X").c_str()), -2);
  EXPECT_TRUE(test::HostExists(Host("X")));  // the caller removes it
  EXPECT_FALSE(test::HostExists(Host("X/DISK1")));
  EXPECT_FALSE(test::HostExists(Host("X/DISK2")));
  EXPECT_FALSE(test::HostExists(Host("X/TOP.TXT")));
  EXPECT_EQ(RemoveTree(Dos("MISSING").c_str()), -1);
  test::WriteHostFile(Host("F.TXT"), std::string("e"));
  EXPECT_EQ(RemoveTree(Dos("F.TXT").c_str()), 0);
  EXPECT_FALSE(test::HostExists(Host("F.TXT")));
}

TEST_F(LauncherRemoveTree, ReadOnlyFileStaysWithTheDirectoriesAboveIt) {
  test::WriteHostFile(Host("X/DISK1/LOCKED.TXT"), std::string("keep"));
  test::WriteHostFile(Host("X/DISK1/FREE.TXT"), std::string("go"));
  test::WriteHostFile(Host("X/DISK2/FREE.TXT"), std::string("go"));
  ASSERT_EQ(chmod(Host("X/DISK1/LOCKED.TXT").c_str(), 0444), 0);
  EXPECT_EQ(RemoveTree(Dos("X").c_str()), -2);
  EXPECT_TRUE(test::HostExists(Host("X/DISK1/LOCKED.TXT")));
  EXPECT_FALSE(test::HostExists(Host("X/DISK1/FREE.TXT")));
  EXPECT_FALSE(test::HostExists(Host("X/DISK2")));
}

TEST_F(LauncherRemoveTree, DotNamesAreLeftAlone) {
  test::WriteHostFile(Host("X/.KEEP"), std::string("k"));
  test::WriteHostFile(Host("X/GO.TXT"), std::string("g"));
  EXPECT_EQ(RemoveTree(Dos("X").c_str()), -2);
  EXPECT_TRUE(test::HostExists(Host("X/.KEEP")));
  EXPECT_FALSE(test::HostExists(Host("X/GO.TXT")));
}

// A link inside the expanded tree once led the clean-up into whatever it
// pointed at.
TEST_F(LauncherRemoveTree, NeverFollowsASymbolicLinkOutOfTheTree) {
  test::WriteHostFile(Host("OUTSIDE/PRECIOUS.TXT"), std::string("mine"));
  test::WriteHostFile(Host("X/DISK1/A.TXT"), std::string("a"));
  ASSERT_EQ(symlink(Host("OUTSIDE").c_str(), Host("X/DISK1/LINKDIR").c_str()), 0);
  ASSERT_EQ(symlink(Host("OUTSIDE/PRECIOUS.TXT").c_str(), Host("X/LINKFILE").c_str()), 0);
  EXPECT_EQ(RemoveTree(Dos("X").c_str()), -2);
  EXPECT_TRUE(test::HostExists(Host("OUTSIDE/PRECIOUS.TXT")));
  EXPECT_FALSE(test::HostExists(Host("X/DISK1")));  // the links themselves went
  struct stat st;
  EXPECT_NE(lstat(Host("X/LINKFILE").c_str(), &st), 0);

  // The top path itself a link: only the link goes.
  ASSERT_EQ(symlink(Host("OUTSIDE").c_str(), Host("TOPLINK").c_str()), 0);
  EXPECT_EQ(RemoveTree(Dos("TOPLINK").c_str()), 0);
  EXPECT_TRUE(test::HostExists(Host("OUTSIDE/PRECIOUS.TXT")));
  EXPECT_NE(lstat(Host("TOPLINK").c_str(), &st), 0);
}

// Paths were once built in 256-character buffers.
TEST_F(LauncherRemoveTree, DeepTreesBeyondTheOldPathBuffersAreRemoved) {
  std::string rel = "X";
  for (int i = 0; i < 12; ++i) rel += "/" + std::string(30, static_cast<char>('A' + i));
  ASSERT_GT(Dos(rel).size(), 300u);
  test::WriteHostFile(Host(rel + "/LEAF.TXT"), std::string("leaf"));
  EXPECT_EQ(RemoveTree(Dos("X").c_str()), -2);
  EXPECT_FALSE(test::HostExists(Host("X/" + std::string(30, 'A'))));
}

}  // namespace
}  // namespace stub16
