// The wait for the setup program: kept exactly for a program that follows
// the protocol, and ended soundly for one that does not; a second launcher
// while one runs; the clean-up that leaves a read-only file.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/scenario/scenario_support.h"

namespace stub16::test {
namespace {

class LauncherWait : public LauncherScenario {
 protected:
  std::string Package(const std::string& setupArgs, bool withLeftover = true) {
    PreambleFields f;
    f.enable = "false";
    f.arguments = "--report " + Path("report.txt") + (setupArgs.empty() ? "" : " " + setupArgs);
    std::vector<TestMember> members = {SetupMember(), FileMember("DISK1/VIVIVIZ.INI", "[INSTALL]\r\n")};
    if (withLeftover) members.push_back(FileMember("DISK1/_ISDEL.EXE", "leftover"));
    members.push_back(FileMember("DISK2/DATA.DAT", "data"));
    return MakePackage(f, members);
  }
  std::string Report() const { return ReadText(Path("report.txt")); }
  static bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(LauncherWait, TreeStaysUntilTheSetupProgramRemovesItsDirectory) {
  LaunchResult r = Run(Package("--hold 1500"), {}, "");
  EXPECT_EQ(r.exitCode, 0);
  const std::string report = Report();
  EXPECT_TRUE(Holds(report, "before-done=tree")) << report;
  EXPECT_FALSE(HostExists(PrivateDir() + "/_ISTMP0.DIR"));
  EXPECT_FALSE(HostExists(DefaultTree()));
}

TEST_F(LauncherWait, LeftoverDirectoryFromAnEarlierRunIsWaitedOutToo) {
  ASSERT_EQ(mkdir(PrivateDir().c_str(), 0700), 0);
  ASSERT_EQ(mkdir((PrivateDir() + "/_ISTMP0.DIR").c_str(), 0700), 0);
  LaunchResult r = Run(Package("--hold 500"), {}, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Holds(Report(), "before-done=tree"));
  EXPECT_FALSE(HostExists(DefaultTree()));
}

// Without DISK1\_ISDEL.EXE the wait once polled forever for a file that
// could never be deleted.
TEST_F(LauncherWait, PackageWithoutTheLeftoverFileEndsWhenTheDirectoryGoes) {
  LaunchResult r = Run(Package("--hold 300", false), {}, "", {}, 60);
  EXPECT_EQ(r.exitCode, 0);
  const std::string report = Report();
  EXPECT_TRUE(Holds(report, "isdel=no")) << report;
  EXPECT_TRUE(Holds(report, "before-done=tree")) << report;
  EXPECT_FALSE(HostExists(DefaultTree()));
}

// A program that never creates the directory once kept the launcher polling
// forever.
TEST_F(LauncherWait, ProgramThatNeverAnnouncesItselfEndsTheWaitWhenItIsDone) {
  LaunchResult r = Run(Package("--no-busy --hold 0"), {}, "", {}, 90);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(HostExists(DefaultTree()));
}

TEST_F(LauncherWait, ProgramThatNeverAnnouncesItselfIsStillWaitedForWhileItRuns) {
  // Runs well past the grace the launcher gives the directory to appear.
  LaunchResult r = Run(Package("--no-busy --hold 0 --after 4000"), {}, "", {}, 120);
  EXPECT_EQ(r.exitCode, 0);
  const std::string report = Report();
  EXPECT_TRUE(Holds(report, "at-exit=tree")) << report;  // nothing removed under it
  EXPECT_FALSE(HostExists(DefaultTree()));
}

// The second launcher once ended silently with exit code 0, as if it had
// done its work.
TEST_F(LauncherWait, SecondLauncherEndsAtOnceAndSaysSo) {
  const std::string package = Package("--hold 4000");
  const std::string firstTranscript = Path("first.txt");
  const std::string firstOutput = Path("first.out");
  int first = Start(package, {}, "", {}, firstTranscript, firstOutput);
  ASSERT_GT(first, 0);
  // Once the first one waits for its setup program, start another.
  for (int i = 0; i < 400 && !HostExists(Path("report.txt")); ++i) usleep(50000);
  ASSERT_TRUE(HostExists(Path("report.txt")));
  LaunchResult second = Run(package, {}, "", {}, 30);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.transcript, std::vector<std::string>{"messagebox caption=\"Kyrrel Setup\" text=\"Kyrrel Setup is "
                                                        "already running.\" buttons=ok answer=ok"});
  EXPECT_EQ(second.output, "== Kyrrel Setup ==\nKyrrel Setup is already running.\n");
  EXPECT_TRUE(HostExists(DefaultTree()));  // the second one touched nothing
  LaunchResult r = Finish(first, firstTranscript, firstOutput, 60);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(HostExists(DefaultTree()));
}

TEST_F(LauncherWait, CleanUpLeavesAReadOnlyFileAndTheDirectoriesAboveIt) {
  PreambleFields f;
  f.enable = "false";
  const std::string package =
      MakePackage(f, {SetupMember(), FileMember("DISK1/LOCKED.TXT", "keep", 0x8124),
                      FileMember("DISK1/FREE.TXT", "go"), FileMember("DISK2/DATA.DAT", "go")});
  LaunchResult r = Run(package, {}, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadText(DefaultTree() + "/DISK1/LOCKED.TXT"), "keep");
  EXPECT_FALSE(HostExists(DefaultTree() + "/DISK1/FREE.TXT"));
  EXPECT_FALSE(HostExists(DefaultTree() + "/DISK1/SETUP.EXE"));
  EXPECT_FALSE(HostExists(DefaultTree() + "/DISK2"));
}

}  // namespace
}  // namespace stub16::test
