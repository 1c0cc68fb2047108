// The directory the launcher expands into: what is missing is made as the
// user typed it (or, for the run's own directory, upper-cased as the engine
// names what it makes), what exists is used as it is, so that a name never
// finds a sibling that differs from it only in letter case.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "launcher/make_directories.h"
#include "tests/unit/win_fixture.h"

namespace stub16::test {
namespace {

using LauncherMakeDirectories = WinTest;

bool IsDirectory(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(LauncherMakeDirectories, MakesWhatIsMissingUpperCasedAndKeepsWhatExists) {
  ASSERT_EQ(mkdir(Host("Mixed").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Host("abc").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Host("ABC").c_str(), 0755), 0);
  const struct {
    std::string given;
    std::string made;  // host path below the scratch directory
    std::string path;  // the path afterwards
  } cases[] = {
      {Dos("mixed\\new\\sub"), "Mixed/NEW/SUB", Dos("mixed\\NEW\\SUB")},
      {Dos("abc/x"), "abc/X", Dos("abc/X")},  // not into ABC
      {Dos("ABC\\y\\"), "ABC/Y", Dos("ABC\\Y\\")},
      {Dos("Mixed"), "Mixed", Dos("Mixed")},
  };
  for (const auto& c : cases) {
    std::string path = c.given;
    EXPECT_EQ(MakeDirectories(path.data(), true), 0) << c.given;
    EXPECT_TRUE(IsDirectory(Host(c.made))) << c.made;
    EXPECT_EQ(path, c.path);
  }
  EXPECT_FALSE(IsDirectory(Host("ABC/X")));
}

TEST_F(LauncherMakeDirectories, MakesWhatIsMissingAsTypedAndKeepsWhatExists) {
  ASSERT_EQ(mkdir(Host("Mixed").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Host("abc").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Host("ABC").c_str(), 0755), 0);
  const struct {
    std::string given;
    std::string made;  // host path below the scratch directory
  } cases[] = {
      {Dos("out"), "out"},
      {Dos("mixed\\New\\sub dir"), "Mixed/New/sub dir"},
      {Dos("MIXED\\NEW\\other"), "Mixed/New/other"},  // "New" exists now
      {Dos("abc/x"), "abc/x"},                        // not into ABC
      {Dos("ABC\\y\\"), "ABC/y"},
  };
  for (const auto& c : cases) {
    std::string path = c.given;
    EXPECT_EQ(MakeDirectories(path.data(), false), 0) << c.given;
    EXPECT_TRUE(IsDirectory(Host(c.made))) << c.made;
    EXPECT_EQ(path, c.given);
  }
  EXPECT_FALSE(IsDirectory(Host("OUT")));
  EXPECT_FALSE(IsDirectory(Host("ABC/x")));
}

TEST_F(LauncherMakeDirectories, FileInTheWayFails) {
  WriteHostFile(Host("plain"), std::string("x"));
  std::string below = Dos("plain\\sub");
  EXPECT_EQ(MakeDirectories(below.data(), false), -1);
  std::string itself = Dos("plain");
  EXPECT_EQ(MakeDirectories(itself.data(), true), -1);
}

}  // namespace
}  // namespace stub16::test
