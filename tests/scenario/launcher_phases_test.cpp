// Every row of the phase chain, run through the real launcher: read the
// package, ask, extract, start the setup program and wait, clean up, close.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/scenario/scenario_support.h"

namespace stub16::test {
namespace {

// Builds the package the tests start from; each test changes the one field or member it is about.
// The setup program writes report.txt, which later shows whether it ran and what it found.
class LauncherPhases : public LauncherScenario {
 protected:
  PreambleFields Fields() {
    PreambleFields f;
    // Tests that check the gauge put a real total here.
    f.total = 0;
    f.arguments = "--report " + Path("report.txt");
    return f;
  }
  // The marker file holds only its section line, so a "ViViviz=TRUE" in the report was added by
  // the launcher. The setup program keeps _ISDEL.EXE open until it ends, which gives the
  // launcher's wait something to watch.
  std::vector<TestMember> Members() {
    return {SetupMember(), FileMember("DISK1/VIVIVIZ.INI", "[INSTALL]\r\n"),
            FileMember("DISK1/_ISDEL.EXE", "leftover"), FileMember("DISK2/DATA.DAT", std::string(3000, 'd'))};
  }
  // Adds up the expanded sizes, which is what the gauge counts against.
  std::uint32_t TotalOf(const std::vector<TestMember>& members) {
    std::uint32_t total = 0;
    for (const TestMember& m : members) total += static_cast<std::uint32_t>(m.data.size());
    return total;
  }
};

// One run through the whole chain, checked from three sides: the transcript for what the user
// sees, the report for what the setup program found, and the disk for what is left behind.
TEST_F(LauncherPhases, FullChainExtractsStartsWaitsAndCleansUp) {
  auto members = Members();
  PreambleFields f = Fields();
  f.total = TotalOf(members);
  const std::string package = MakePackage(f, members);
  LaunchResult r = Run(package, {}, "yes");
  EXPECT_EQ(r.exitCode, 0);
  // The order of what the user sees.
  const std::vector<std::string> expected = {
      "messagebox caption=\"Sample Setup\" text=\"Install the sample?\" buttons=yes,no answer=yes",
      "dialog 101 open caption=\"Kyrrel Setup\"",
      "text 1001 \"Preparing to run Disk1\\\\setup.exe\"",
  };
  // Stops the test here if lines are missing, as the loop below indexes the transcript without a
  // check of its own.
  ASSERT_GE(r.transcript.size(), expected.size()) << r.output;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(r.transcript[i], expected[i]);
  EXPECT_TRUE(r.Has("gauge 1000 percent=100"));
  // The progress dialog closes last, so nothing more is shown to the user after it.
  EXPECT_EQ(r.transcript.back(), "dialog 101 close result=1");
  // The setup program ran from the expanded tree and found the marker.
  const std::string report = ReadText(Path("report.txt"));
  EXPECT_NE(report.find("args=--report " + Path("report.txt")), std::string::npos) << report;
  EXPECT_NE(report.find("ViViviz=TRUE"), std::string::npos) << report;
  EXPECT_NE(report.find("isdel=yes"), std::string::npos) << report;
  // Clean-up removed the tree and its directory; nothing else is left in
  // the temporary directory but the instance lock (where there is one).
  EXPECT_FALSE(HostExists(DefaultTree()));
  std::error_code ec;
  // If the private directory is gone altogether, the iterator sets `ec` and the loop does not run,
  // which passes as well: a host without a lock file need not keep the directory.
  for (std::filesystem::directory_iterator it(PrivateDir(), ec), end; !ec && it != end; it.increment(ec)) {
    EXPECT_EQ(it->path().extension(), ".lock") << it->path();
  }
}

// The sizes are picked to give round steps of the total of 1000: 250 makes 25 percent, 500 makes
// 50 and 1000 makes 100. The whole list is compared, so a repeated or an in-between value fails
// the test too.
TEST_F(LauncherPhases, GaugeFollowsEachFinishedMember) {
  std::vector<TestMember> members = {FileMember("A.DAT", std::string(250, 'a')),
                                     FileMember("B.DAT", std::string(250, 'b')),
                                     FileMember("C.DAT", std::string(500, 'c'))};
  PreambleFields f = Fields();
  f.total = 1000;
  f.enable = "false";
  LaunchResult r = Run(MakePackage(f, members), {"-d", "OUT"}, "");
  EXPECT_EQ(r.Lines("gauge"),
            (std::vector<std::string>{"gauge 1000 percent=0", "gauge 1000 percent=25", "gauge 1000 percent=50",
                                      "gauge 1000 percent=100"}));
}

TEST_F(LauncherPhases, PreambleThatCannotBeReadEndsWithItsReason) {
  struct Case {
    // A pointer to a member lets the loop below blank a different field in each round.
    std::string PreambleFields::*field;
    const char* message;
  };
  const Case cases[] = {
      {&PreambleFields::product, "Failed to read product from preamble"},
      {&PreambleFields::enable, "Failed to read enable dlg info from preamble"},
      {&PreambleFields::title, "Failed to read dialog title from preamble"},
      {&PreambleFields::text, "Failed to read dialog text from preamble"},
      {&PreambleFields::program, "Failed to read exe from preamble"},
  };
  for (const Case& c : cases) {
    PreambleFields f = Fields();
    // An empty field counts as unreadable, not as an empty value. The fields are read in a fixed
    // order and the others are intact, so the message names exactly the blanked one.
    f.*c.field = "";
    LaunchResult r = Run(MakePackage(f, Members()), {}, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.transcript, (std::vector<std::string>{"messagebox caption=\"Kyrrel Setup\" text=\"Invalid Preamble: " +
                                                      std::string(c.message) + "\" buttons=ok answer=ok"}));
    // Without a terminal the box is on stderr too, for runs that keep no transcript.
    EXPECT_EQ(r.output, "== Kyrrel Setup ==\nInvalid Preamble: " + std::string(c.message) + "\n");
  }
  // No preamble at all, and a total size cut off by the end of the file.
  const std::string message = "messagebox caption=\"Kyrrel Setup\" text=\"Invalid Preamble: ";
  // The same package runs twice: here with the transcript variable overridden, to check the text
  // on stderr, and then with the usual transcript.
  LaunchResult none = Run(MakePackage("NONE.EXE", {}, MakeArchive(Members())), {}, "", {{"STUB16_TRANSCRIPT", ""}});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.output, "== Kyrrel Setup ==\nInvalid Preamble: Failed to locate archive preamble\n");
  none = Run(MakePackage("NONE.EXE", {}, MakeArchive(Members())), {}, "");
  EXPECT_EQ(none.transcript,
            (std::vector<std::string>{message + "Failed to locate archive preamble\" buttons=ok answer=ok"}));
  // The mark and a single byte go behind the archive, at the very end of the file. The total size
  // needs four bytes, so the reader finds the preamble but runs out of file inside the number.
  std::vector<std::uint8_t> cut = kPreambleMark;
  cut.push_back(1);
  LaunchResult size = Run(MakePackage("CUT.EXE", MakeArchive(Members()), cut), {}, "");
  EXPECT_EQ(size.transcript,
            (std::vector<std::string>{message + "Failed to read archive size from preamble\" buttons=ok answer=ok"}));
  // None of the runs above may have got as far as extracting.
  EXPECT_FALSE(HostExists(DefaultTree()));
}

// Declining is no error, hence exit code 0. The question is the only transcript line, so the
// progress dialog was never opened.
TEST_F(LauncherPhases, AnswerNoEndsWithoutExtracting) {
  LaunchResult r = Run(MakePackage(Fields(), Members()), {}, "no");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.transcript, (std::vector<std::string>{"messagebox caption=\"Sample Setup\" text=\"Install the sample?\" "
                                                    "buttons=yes,no answer=no"}));
  EXPECT_FALSE(HostExists(DefaultTree()));
}

TEST_F(LauncherPhases, PromptFlagOffExtractsWithoutAsking) {
  PreambleFields f = Fields();
  // Upper case here and lower case in other tests: the flag is matched without regard to case.
  f.enable = "FALSE";
  LaunchResult r = Run(MakePackage(f, Members()), {}, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.Lines("messagebox").empty());
  ASSERT_FALSE(r.transcript.empty());
  // The dialog is the first thing shown, so no question came before it.
  EXPECT_EQ(r.transcript[0], "dialog 101 open caption=\"Kyrrel Setup\"");
  EXPECT_NE(ReadText(Path("report.txt")).find("ViViviz=TRUE"), std::string::npos);
}

TEST_F(LauncherPhases, FailedLaunchIsReportedAndTheTreeStillGoes) {
  PreambleFields f = Fields();
  f.enable = "false";
  // The members expand without trouble, but none has this name, so the failure comes only when the
  // program is to be started.
  f.program = "Disk1\\missing.exe";
  f.arguments = "/S";
  LaunchResult r = Run(MakePackage(f, Members()), {}, "");
  EXPECT_EQ(r.exitCode, 1);
  // As the transcript writes it: the DOS path of the tree, backslashes doubled.
  ASSERT_FALSE(r.transcript.empty());
  // The private directory's path depends on the run, so only the text before and after it is given
  // here.
  EXPECT_TRUE(WithPrivateDir(r.transcript.back(), "messagebox caption=\"Error\" text=\"Failed to launch ",
                             "\\\\ViViviz\\\\Disk1\\\\missing.exe /S\" buttons=ok answer=ok"))
      << r.transcript.back();
  EXPECT_FALSE(HostExists(DefaultTree()));
}

// A member that could not be expanded once left a tree with a file missing,
// and the setup program was started on it all the same.
TEST_F(LauncherPhases, MemberThatCannotBeExpandedFailsTheRunAndNothingIsStarted) {
  PreambleFields f = Fields();
  f.enable = "false";
  TestMember damaged = FileMember("DISK2/BAD.DAT", "damaged");
  // A fixed checksum in place of the computed one, so the content no longer matches its header.
  damaged.checksum = 0x12345678;
  TestMember unknownMethod = FileMember("DISK2/ODD.DAT", "odd");
  unknownMethod.method = 9;
  // Three ways for a member to fail: its data, its path and its method. In the path, the first
  // ".." cancels DISK2 and the second one leads out of the tree.
  const struct {
    const char* what;
    TestMember member;
  } cases[] = {
      {"a damaged member", damaged},
      {"a member whose name leads out of the tree", FileMember("DISK2/../../OUTSIDE.DAT", "out")},
      {"a method the engine cannot expand", unknownMethod},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The bad member stands between good ones, and the setup program comes first. It could
    // therefore have been started from the incomplete tree, which gives the missing report its
    // meaning.
    LaunchResult r = Run(MakePackage(f, {SetupMember(), FileMember("DISK1/VIVIVIZ.INI", "[INSTALL]\r\n"), c.member,
                                         FileMember("DISK2/AFTER.DAT", "after")}),
                         {}, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.Has("messagebox caption=\"Error\" text=\"Failed to process archive\" buttons=ok answer=ok"));
    EXPECT_EQ(r.output, "== Error ==\nFailed to process archive\n");
    EXPECT_TRUE(r.Has("dialog 101 close result=1"));
    EXPECT_FALSE(HostExists(Path("report.txt")));  // not started
    EXPECT_FALSE(HostExists(DefaultTree()));       // and the incomplete tree is gone
  }
}

// Drive A: is mapped to a directory with 4K free. The 5 bytes of SMALL.DAT fit, but the 6000 of
// BIG.DAT are more than the 4096 there are.
TEST_F(LauncherPhases, MemberThatDoesNotFitTheDiskFailsTheExtraction) {
  ASSERT_EQ(mkdir(Path("floppy").c_str(), 0755), 0);
  PreambleFields f = Fields();
  f.enable = "false";
  const std::string package =
      MakePackage(f, {FileMember("SMALL.DAT", "small"), FileMember("BIG.DAT", std::string(6000, 'b'))});
  LaunchResult r = Run(package, {"-d", "A:\\"}, "", {{"STUB16_DRIVES", "A=" + Path("floppy") + ",removable,free=4K"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "== Error ==\nFailed to process archive\n");
  // A member finished before the failure stays in the directory given with "-d", while the one
  // that did not fit leaves no partial file.
  EXPECT_EQ(ReadText(Path("floppy/SMALL.DAT")), "small");
  EXPECT_FALSE(HostExists(Path("floppy/BIG.DAT")));
}

// The launcher adds its line to a marker file the package brings, but must not create one. With
// the setup program as the only member, the report has to say that there is none.
TEST_F(LauncherPhases, PackageWithoutMarkerFileGetsNone) {
  PreambleFields f = Fields();
  f.enable = "false";
  LaunchResult r = Run(MakePackage(f, {SetupMember()}), {}, "");
  EXPECT_EQ(r.exitCode, 0);
  const std::string report = ReadText(Path("report.txt"));
  EXPECT_NE(report.find("ini=(none)"), std::string::npos) << report;
  EXPECT_NE(report.find("isdel=no"), std::string::npos) << report;  // and the wait still ended
  EXPECT_FALSE(HostExists(DefaultTree()));
}

}  // namespace
}  // namespace stub16::test
