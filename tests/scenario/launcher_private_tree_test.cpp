// The expanded tree belongs to this run alone: it lies in a directory of the
// user's own whatever TMPDIR names, it starts empty whatever an earlier run
// left there, and an interrupted run removes it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/scenario/scenario_support.h"

namespace stub16::test {
namespace {

class LauncherPrivateTree : public LauncherScenario {
 protected:
  std::string Package(const std::string& setupArgs = "") {
    PreambleFields f;
    f.enable = "false";
    f.arguments = "--report " + Path("report.txt") + " --list" + (setupArgs.empty() ? "" : " " + setupArgs);
    return MakePackage(f, {SetupMember(), FileMember("DISK1/VIVIVIZ.INI", "[INSTALL]\r\n"),
                           FileMember("DISK1/_ISDEL.EXE", "leftover"), FileMember("DISK2/DATA.DAT", "data")});
  }
  // The files the setup program found in its tree.
  std::vector<std::string> Listed() const {
    std::vector<std::string> out;
    const std::string report = ReadText(Path("report.txt"));
    for (std::size_t at = report.find("file="); at != std::string::npos; at = report.find("file=", at + 1)) {
      out.push_back(report.substr(at + 5, report.find(' ', at) - at - 5));
    }
    return out;
  }
  const std::vector<std::string> kPackaged = {"DISK1/SETUP.EXE", "DISK1/VIVIVIZ.INI", "DISK1/_ISDEL.EXE",
                                              "DISK2/DATA.DAT"};
};

// TMPDIR once named the tree's place as it stood: in a directory others can
// write, whatever they planted there first was written through, run, or
// waited on.
TEST_F(LauncherPrivateTree, SharedTmpdirGetsADirectoryOfOurOwnAndWhatOthersPlantedStaysUntouched) {
  ASSERT_EQ(chmod(TempDir().c_str(), 01777), 0);
  WriteHostFile(Path("victim/DISK2/DATA.DAT"), std::string("precious"));
  ASSERT_EQ(symlink(Path("victim").c_str(), (TempDir() + "/ViViviz").c_str()), 0);
  ASSERT_EQ(mkdir((TempDir() + "/_ISTMP0.DIR").c_str(), 0755), 0);  // would keep the wait going for ever
  // Names differing only in case from ours, which an upper-cased path would find.
  const std::string sibling = TempDir() + "/STUB16-" + std::to_string(geteuid());
  ASSERT_EQ(mkdir(sibling.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sibling.c_str(), 0777), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown((TempDir() + "/_ISTMP0.DIR").c_str(), 65534, 65534), 0);
  }

  LaunchResult r = Run(Package(), {}, "", {}, 60);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Listed(), kPackaged);
  EXPECT_EQ(ReadText(Path("victim/DISK2/DATA.DAT")), "precious");
  EXPECT_TRUE(Tree(sibling).empty());
  EXPECT_FALSE(HostExists(DefaultTree()));
  // (Under Wine each run's directory goes with the run.)
  if (!UnderWine()) {
    struct stat st;
    ASSERT_EQ(lstat(PrivateDir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST_F(LauncherPrivateTree, PlantedPrivateDirectoryIsRefused) {
  ASSERT_EQ(chmod(TempDir().c_str(), 01777), 0);
  WriteHostFile(Path("victim/.keep"), std::string());
  ASSERT_EQ(chmod(Path("victim").c_str(), 0700), 0);
  ASSERT_EQ(symlink(Path("victim").c_str(), PrivateDir().c_str()), 0);
  LaunchResult r = Run(Package(), {}, "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "== Kyrrel Setup ==\nInvalid Preamble: Failed to find the temporary directory\n");
  EXPECT_EQ(Tree(Path("victim")).size(), 1u);  // only .keep: nothing went through the link
  EXPECT_FALSE(HostExists(Path("report.txt")));
}

// A tree left by an earlier run (killed part way, or with files clean-up
// could not remove) once stayed, and its setup program installed the
// leftovers with the package.
TEST_F(LauncherPrivateTree, TreeLeftByAnEarlierRunIsRemovedBeforeExpanding) {
  WriteHostFile(Path("outside.txt"), std::string("outside"));
  ASSERT_EQ(mkdir(PrivateDir().c_str(), 0700), 0);
  WriteHostFile(DefaultTree() + "/DISK1/CX00001.$$$", std::string("half-written"));
  WriteHostFile(DefaultTree() + "/DISK2/DATA.DAT", std::string("stale"));
  WriteHostFile(DefaultTree() + "/DISK2/LOCKED.DAT", std::string("read-only"));
  ASSERT_EQ(chmod((DefaultTree() + "/DISK2/LOCKED.DAT").c_str(), 0444), 0);
  WriteHostFile(DefaultTree() + "/.hidden", std::string("dot file"));
  ASSERT_EQ(symlink(Path("outside.txt").c_str(), (DefaultTree() + "/DISK1/LINK.TXT").c_str()), 0);

  LaunchResult r = Run(Package(), {}, "");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(r.Lines("dialog 102").empty());  // nothing was there to be asked about
  EXPECT_EQ(Listed(), kPackaged);
  EXPECT_NE(ReadText(Path("report.txt")).find("file=DISK2/DATA.DAT data\n"), std::string::npos);
  EXPECT_EQ(ReadText(Path("outside.txt")), "outside");
  EXPECT_FALSE(HostExists(DefaultTree()));
}

// Interrupted while the setup program runs, the launcher was killed and the
// tree stayed behind. Now it stops waiting, removes the tree and ends by the
// signal it got.
TEST_F(LauncherPrivateTree, InterruptDuringTheWaitRemovesTheTreeAndEndsByTheSignal) {
  const std::string package = Package("--hold 3000");
  const std::string transcript = Path("first.txt");
  const std::string output = Path("first.out");
  int pid = Start(package, {}, "", {}, transcript, output);
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 400 && !HostExists(PrivateDir() + "/_ISTMP0.DIR"); ++i) usleep(50000);
  ASSERT_TRUE(HostExists(PrivateDir() + "/_ISTMP0.DIR"));
  kill(pid, SIGTERM);
  LaunchResult r = Finish(pid, transcript, output, 10);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, SIGTERM);
  // What the running program holds stays; the rest of the tree is gone.
  EXPECT_FALSE(HostExists(DefaultTree() + "/DISK2/DATA.DAT"));
  EXPECT_FALSE(HostExists(DefaultTree() + "/DISK1/VIVIVIZ.INI"));
}

}  // namespace
}  // namespace stub16::test
