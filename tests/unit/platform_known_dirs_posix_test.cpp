// Resolution remembers the directories it walked: later files in them must
// resolve exactly as a walk from the root would, also once the tree or the
// current directory changed under it.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/host.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class KnownDirs : public test::ScratchTest {
 protected:
  std::string Resolve(const std::string& dos) {
    std::string out;
    EXPECT_TRUE(host::ToHostPath(dos.c_str(), out)) << dos;
    return out;
  }
};

TEST_F(KnownDirs, FilesOfARememberedDirectoryResolveAsByAWalk) {
  test::WriteHostFile(Host("Sub/Deep/File.txt"), "x");
  test::WriteHostFile(Host("Sub/Deep/other"), "x");
  struct Case {
    const char* dos;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\SUB\\DEEP\\FILE.TXT", Host("Sub/Deep/File.txt")},  // the walk that remembers Sub/Deep
      {"C:\\SUB\\DEEP\\OTHER", Host("Sub/Deep/other")},        // its index answers
      {"C:\\SUB\\DEEP\\other", Host("Sub/Deep/other")},        // spelt as on the host
      {"C:\\SUB\\DEEP\\NEW.TXT", Host("Sub/Deep/NEW.TXT")},    // absent: as given
      {"C:\\sub\\deep\\FILE.TXT", Host("Sub/Deep/File.txt")},  // another spelling of the directories
      {"C:\\SUB\\DEEP\\FILE.TXT\\X", Host("Sub/Deep/File.txt/X")},
  };
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) EXPECT_EQ(Resolve(c.dos), c.host) << c.dos << " round " << round;
  host::SetLowerCaseNewNames(true);
  EXPECT_EQ(Resolve("C:\\SUB\\DEEP\\NEW.TXT"), Host("Sub/Deep/new.txt"));
  host::SetLowerCaseNewNames(false);
}

// Another program may remove or rename a directory between two files.
TEST_F(KnownDirs, ADirectoryGoneFromUnderItIsWalkedAgain) {
  test::WriteHostFile(Host("Sub/a.txt"), "x");
  EXPECT_EQ(Resolve("C:\\SUB\\A.TXT"), Host("Sub/a.txt"));
  std::filesystem::rename(Host("Sub"), Host("sUB"));
  EXPECT_EQ(Resolve("C:\\SUB\\A.TXT"), Host("sUB/a.txt"));
  EXPECT_EQ(Resolve("C:\\SUB\\B.TXT"), Host("sUB/B.TXT"));
  std::filesystem::remove_all(Host("sUB"));
  test::WriteHostFile(Host("sUb"), "now a file");
  EXPECT_EQ(Resolve("C:\\SUB\\A.TXT"), Host("sUb/A.TXT"));
}

TEST_F(KnownDirs, ChangesOfThisLayerAreSeenAtOnce) {
  test::WriteHostFile(Host("Sub/a.txt"), "x");
  EXPECT_EQ(Resolve("C:\\SUB\\A.TXT"), Host("Sub/a.txt"));
  ASSERT_EQ(host::Rename("C:\\SUB", "C:\\Moved"), 0);
  EXPECT_EQ(Resolve("C:\\SUB\\A.TXT"), Host("SUB/A.TXT"));
  EXPECT_EQ(Resolve("C:\\MOVED\\A.TXT"), Host("Moved/a.txt"));
  ASSERT_EQ(host::RemoveFile("C:\\MOVED\\A.TXT"), 0);
  ASSERT_EQ(host::RemoveDirectory("C:\\MOVED"), 0);
  ASSERT_EQ(host::MakeDirectory("C:\\moved"), 0);
  EXPECT_EQ(Resolve("C:\\MOVED\\A.TXT"), Host("moved/A.TXT"));
}

// Where files are being made, a name the directory's index lacks is looked
// up through the directory's status, not the name's: the index must still
// see what another program made there meanwhile, right after this layer's
// own changes too, and a name made here must then be found as itself.
TEST_F(KnownDirs, NewNamesOfARememberedDirectorySeeForeignEntries) {
  test::WriteHostFile(Host("Sub/Deep/a.txt"), "x");
  EXPECT_EQ(Resolve("C:\\SUB\\DEEP\\NEW1.TXT"), Host("Sub/Deep/NEW1.TXT"));  // remembers Sub/Deep, lists it
  test::WriteHostFile(Host("Sub/Deep/new1.txt"), "foreign");
  EXPECT_EQ(Resolve("C:\\SUB\\DEEP\\NEW1.TXT"), Host("Sub/Deep/new1.txt"));

  host::Stream* s = host::Open("C:\\SUB\\DEEP\\MADE.TMP", "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(host::Close(s), 0);
  test::WriteHostFile(Host("Sub/Deep/new2.txt"), "foreign");
  EXPECT_EQ(Resolve("C:\\SUB\\DEEP\\NEW2.TXT"), Host("Sub/Deep/new2.txt"));
  EXPECT_EQ(Resolve("C:\\sub\\deep\\made.tmp"), Host("Sub/Deep/MADE.TMP"));

  ASSERT_EQ(host::Replace("C:\\SUB\\DEEP\\MADE.TMP", "C:\\SUB\\DEEP\\FINAL.TXT"), 0);
  test::WriteHostFile(Host("Sub/Deep/new3.txt"), "foreign");
  EXPECT_EQ(Resolve("C:\\SUB\\DEEP\\NEW3.TXT"), Host("Sub/Deep/new3.txt"));
  EXPECT_EQ(Resolve("C:\\SUB\\DEEP\\final.txt"), Host("Sub/Deep/FINAL.TXT"));
  EXPECT_EQ(Resolve("C:\\SUB\\DEEP\\MADE.TMP"), Host("Sub/Deep/MADE.TMP"));  // gone: as given
  std::filesystem::remove(Host("Sub/Deep/new3.txt"));
  EXPECT_EQ(Resolve("C:\\SUB\\DEEP\\NEW3.TXT"), Host("Sub/Deep/NEW3.TXT"));
}

// A relative path names entries of the current directory, which a program
// may change without this layer: a directory remembered below the old one
// says nothing about the new one.
TEST_F(KnownDirs, RelativePathsFollowTheCurrentDirectory) {
  test::WriteHostFile(Host("one/Sub/a.txt"), "x");
  // Two candidates differing only in case: the bytewise smallest is taken.
  test::WriteHostFile(Host("two/Sub/a.txt"), "x");
  test::WriteHostFile(Host("two/SUb/a.txt"), "x");
  const std::filesystem::path saved = std::filesystem::current_path();
  ASSERT_EQ(chdir(Host("one").c_str()), 0);
  EXPECT_EQ(Resolve("SUB\\A.TXT"), "Sub/a.txt");
  ASSERT_EQ(chdir(Host("two").c_str()), 0);
  EXPECT_EQ(Resolve("SUB\\A.TXT"), "SUb/a.txt");
  ASSERT_EQ(chdir(Host("one").c_str()), 0);
  EXPECT_EQ(Resolve("SUB\\A.TXT"), "Sub/a.txt");
  std::filesystem::current_path(saved);
}

// In a hold on the current directory its taker promises not to change it: a
// directory remembered below it is looked at once in the hold, not for every
// path. The next hold looks again, after the process moved between the two.
TEST_F(KnownDirs, EachHoldLooksAtARelativeDirectoryAgain) {
  test::WriteHostFile(Host("one/Sub/a.txt"), "x");
  test::WriteHostFile(Host("one/Sub/b.txt"), "x");
  test::WriteHostFile(Host("two/Sub/a.txt"), "x");
  test::WriteHostFile(Host("two/SUb/a.txt"), "x");
  const std::filesystem::path saved = std::filesystem::current_path();
  ASSERT_EQ(chdir(Host("one").c_str()), 0);
  {
    const host::CurrentDirectoryHold held;
    EXPECT_EQ(Resolve("SUB\\A.TXT"), "Sub/a.txt");
    EXPECT_EQ(Resolve("SUB\\B.TXT"), "Sub/b.txt");
    EXPECT_EQ(Resolve("SUB\\NEW.TXT"), "Sub/NEW.TXT");
  }
  ASSERT_EQ(chdir(Host("two").c_str()), 0);
  {
    const host::CurrentDirectoryHold held;
    // Spelt as the file is: a look at the name alone would find it below
    // the directory remembered in the first one.
    EXPECT_EQ(Resolve("SUB\\a.txt"), "SUb/a.txt");
  }
  std::filesystem::current_path(saved);
}

}  // namespace
}  // namespace stub16
