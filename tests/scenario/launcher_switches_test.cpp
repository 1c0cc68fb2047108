// The command line as the user types it: the usage switch only as the whole
// line, and "-d" (or "/d") wherever it occurs, with one separator skipped.
#include <string>
#include <vector>

#include "tests/scenario/scenario_support.h"

namespace stub16::test {
namespace {

const char* const kUsageBox =
    "messagebox caption=\"Kyrrel Setup\" text=\"Kyrrel Setup Options:\\n\\t-h\\t\\tThis screen.\\n\\t-d "
    "[directory]\\tExpand contained files into directory.\" buttons=ok answer=ok";

class LauncherSwitches : public LauncherScenario {
 protected:
  void SetUp() override {
    LauncherScenario::SetUp();
    PreambleFields f;
    f.arguments = "--report " + Path("report.txt");
    package_ = MakePackage(f, {SetupMember(), FileMember("DISK1/VIVIVIZ.INI", "[INSTALL]\r\n"),
                               FileMember("DATA/FILE.TXT", "payload")});
  }
  bool SetupRan() const { return HostExists(Path("report.txt")); }

  std::string package_;
};

TEST_F(LauncherSwitches, UsageSwitchShowsTheBoxAndNothingElse) {
  for (const char* line : {"-h", "/h", "-H", "/H"}) {
    LaunchResult r = Run(package_, {line}, "");
    EXPECT_EQ(r.exitCode, 0) << line;
    EXPECT_EQ(r.transcript, std::vector<std::string>{kUsageBox}) << line;
  }
  EXPECT_FALSE(SetupRan());
}

TEST_F(LauncherSwitches, UsageSwitchWithABlankIsAnOrdinaryRun) {
  LaunchResult r = Run(package_, {"-h "}, "no");
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(r.transcript.size(), 1u);
  EXPECT_EQ(r.transcript[0].rfind("messagebox caption=\"Sample Setup\"", 0), 0u) << r.transcript[0];
}

TEST_F(LauncherSwitches, UsageSwitchBehindABlankIsAnOrdinaryRun) {
  LaunchResult r = Run(package_, {" -h"}, "no");
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(r.transcript.size(), 1u);
  EXPECT_EQ(r.transcript[0].rfind("messagebox caption=\"Sample Setup\"", 0), 0u) << r.transcript[0];
}

TEST_F(LauncherSwitches, ExtractOnlyIntoTheNamedDirectory) {
  ASSERT_EQ(mkdir(Path("cdrive").c_str(), 0755), 0);
  LaunchResult r = Run(package_, {"-d", "M:\\OUT"}, "yes", MapDrive('M', Path("cdrive")));
  EXPECT_EQ(r.exitCode, 0) << r.output << ::testing::PrintToString(r.transcript);
  EXPECT_EQ(ReadText(Path("cdrive/OUT/DATA/FILE.TXT")), "payload");
  EXPECT_TRUE(HostExists(Path("cdrive/OUT/DISK1/SETUP.EXE")));
  // Nothing started, no marker written, nothing deleted.
  EXPECT_FALSE(SetupRan());
  EXPECT_EQ(ReadText(Path("cdrive/OUT/DISK1/VIVIVIZ.INI")), "[INSTALL]\r\n");
  EXPECT_FALSE(HostExists(DefaultTree()));
  EXPECT_EQ(r.transcript.back(), "dialog 101 close result=1");
}

TEST_F(LauncherSwitches, DirectoryTextStartsThreeCharactersBehindTheSwitch) {
  struct Case {
    std::vector<std::string> args;
    std::string tree;  // below the working directory
  };
  const Case cases[] = {
      {{"my-dir"}, "r"},              // the switch inside a word
      {{"/d", "A", "-d", "B"}, "B"},  // the first "-d" wins
      {{"-d", "sub dir"}, "sub dir"},
  };
  for (const Case& c : cases) {
    LaunchResult r = Run(package_, c.args, "yes");
    EXPECT_EQ(r.exitCode, 0) << c.tree;
    EXPECT_EQ(ReadText(WorkDir() + "/" + c.tree + "/DATA/FILE.TXT"), "payload") << c.tree;
  }
  EXPECT_FALSE(HostExists(WorkDir() + "/A"));
  EXPECT_FALSE(SetupRan());
  EXPECT_FALSE(HostExists(DefaultTree()));
}

// The directory keeps the letter case it was typed in; the members below
// it are named as the engine names them. One that exists in another case
// is the same directory.
TEST_F(LauncherSwitches, DirectoryKeepsTheCaseItWasGivenIn) {
  ASSERT_EQ(mkdir(Path("cdrive").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(WorkDir().append("/Existing").c_str(), 0755), 0);
  const struct {
    std::string given;
    std::string file;     // host path of one member afterwards
    std::string absent;   // what must not have been made
  } cases[] = {
      {"out", WorkDir() + "/out/DATA/FILE.TXT", WorkDir() + "/OUT"},
      {"Nested\\Out Dir", WorkDir() + "/Nested/Out Dir/DATA/FILE.TXT", WorkDir() + "/NESTED"},
      {"EXISTING", WorkDir() + "/Existing/DATA/FILE.TXT", WorkDir() + "/EXISTING"},
      {"N:\\Setup\\out", Path("cdrive/Setup/out/DATA/FILE.TXT"), Path("cdrive/SETUP")},  // another drive
  };
  const auto drives = MapDrive('N', Path("cdrive"));
  for (const auto& c : cases) {
    LaunchResult r = Run(package_, {"-d", c.given}, "yes", drives);
    EXPECT_EQ(r.exitCode, 0) << c.given;
    EXPECT_EQ(ReadText(c.file), "payload") << c.given;
    EXPECT_FALSE(HostExists(c.absent)) << c.given;
  }
  EXPECT_FALSE(SetupRan());
}

TEST_F(LauncherSwitches, SwitchWithoutDirectoryExtractsNothingAndEnds) {
  for (const char* arg : {"-d", "-dX"}) {
    LaunchResult r = Run(package_, {arg}, "yes");
    EXPECT_EQ(r.exitCode, 0) << arg;
    EXPECT_TRUE(r.Has("dialog 101 close result=1")) << arg;
    EXPECT_TRUE(r.Lines("messagebox caption=\"Error\"").empty()) << arg;  // no box: nothing was selected
    EXPECT_TRUE(Tree(WorkDir()).empty()) << arg;
  }
  EXPECT_FALSE(SetupRan());
  EXPECT_FALSE(HostExists(DefaultTree()));
}

TEST_F(LauncherSwitches, SwitchGluedToItsDirectoryLosesOneCharacter) {
  ASSERT_EQ(mkdir(Path("cdrive").c_str(), 0755), 0);
  LaunchResult r = Run(package_, {"-dO:\\OUT"}, "yes", MapDrive('O', Path("cdrive")));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(HostExists(Path("cdrive/OUT")));  // the directory is ":\OUT", not "O:\OUT"
  EXPECT_FALSE(SetupRan());
  EXPECT_FALSE(HostExists(DefaultTree()));
}

TEST_F(LauncherSwitches, UpperCaseSwitchIsNotRecognised) {
  LaunchResult r = Run(package_, {"-D", "X"}, "yes");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(SetupRan());  // the ordinary run: started and cleaned up
  EXPECT_FALSE(HostExists(WorkDir() + "/X"));
  EXPECT_FALSE(HostExists(DefaultTree()));
}

}  // namespace
}  // namespace stub16::test
