// The end of the wait: the setup program's protocol can be over while the
// program is still running or on its way out, and its own file cannot be
// deleted until it has ended. The launcher once cleaned up at once, removed
// what it could under the running program and left the tree behind.
#include <string>
#include <vector>

#include "tests/scenario/scenario_support.h"

namespace stub16::test {
namespace {

class LauncherProgramEnd : public LauncherScenario {};

TEST_F(LauncherProgramEnd, TreeGoesOnceTheSetupProgramHasEndedAfterItsDirectory) {
  PreambleFields f;
  f.enable = "false";
  // No DISK1\_ISDEL.EXE: the protocol is over as soon as the directory goes,
  // and the program works on for a second after that.
  f.arguments = "--report " + Path("report.txt") + " --hold 300 --after 1000";
  const std::string package = MakePackage(
      f, {SetupMember(), FileMember("DISK1/VIVIVIZ.INI", "[INSTALL]\r\n"), FileMember("DISK2/DATA.DAT", "data")});
  LaunchResult r = Run(package, {}, "", {}, 60);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string report = ReadText(Path("report.txt"));
  EXPECT_NE(report.find("at-exit=tree"), std::string::npos) << report;  // nothing removed under it
  EXPECT_FALSE(HostExists(DefaultTree()));
}

}  // namespace
}  // namespace stub16::test
