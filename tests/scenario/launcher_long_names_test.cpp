// Names as long as a member may have (254 characters) expand through the
// launcher wherever its directory lies. The engine builds each output path
// as its destination and the name in a field of limited size, so a long
// destination (a deep TMPDIR, a deep "-d" directory) once left too little
// room, and such members were skipped.
#include <string>
#include <vector>

#include "tests/scenario/scenario_support.h"

namespace stub16::test {
namespace {

class LauncherLongNames : public LauncherScenario {
 protected:
  // A name of 254 characters in directories no other member makes, and one
  // at the top.
  const std::string inDirectory = "NEW/DEEPER/" + std::string(239, 'L') + ".DAT";
  const std::string atTop = std::string(250, 'T') + ".DAT";

  std::string Package() {
    PreambleFields f;
    f.enable = "false";
    f.arguments = "--report " + Path("report.txt") + " --list";
    return MakePackage(f, {SetupMember(), FileMember("DISK2/SHORT.DAT", "short"), FileMember(inDirectory, "long"),
                           FileMember(atTop, "top")});
  }
  // A directory some 300 characters deep below the scratch directory.
  std::string DeepDirectory() const {
    std::string dir = Path("DEEP");
    for (int i = 0; i < 5; ++i) dir += "/" + std::string(60, static_cast<char>('A' + i));
    return dir;
  }
};

TEST_F(LauncherLongNames, LongestNamesExpandIntoTheTemporaryDirectory) {
  ASSERT_EQ(inDirectory.size(), 254u);
  ASSERT_EQ(atTop.size(), 254u);
  // A deep TMPDIR makes the destination longer still.
  const std::string deepTmp = DeepDirectory();
  WriteHostFile(deepTmp + "/.keep", std::string());
  LaunchResult r = Run(Package(), {}, "", {{"TMPDIR", deepTmp}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(r.Lines("messagebox").empty());
  const std::string report = ReadText(Path("report.txt"));
  EXPECT_NE(report.find("file=" + inDirectory + " long\n"), std::string::npos) << report;
  EXPECT_NE(report.find("file=" + atTop + " top\n"), std::string::npos) << report;
}

// Below the temporary directory the runs have anyway, the longest names
// already lead past the 260 characters of a Windows path; the clean-up
// after the setup program removes them too.
TEST_F(LauncherLongNames, LongestNamesExpandAndGoAgainBelowTheTemporaryDirectory) {
  LaunchResult r = Run(Package(), {}, "");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(r.Lines("messagebox").empty());
  const std::string report = ReadText(Path("report.txt"));
  EXPECT_NE(report.find("file=" + inDirectory + " long\n"), std::string::npos) << report;
  EXPECT_NE(report.find("file=" + atTop + " top\n"), std::string::npos) << report;
  EXPECT_FALSE(HostExists(DefaultTree()));
}

TEST_F(LauncherLongNames, LongestNamesExpandIntoADeepDirectoryGivenWithTheSwitch) {
  const std::string deep = DeepDirectory();
  // Relative to the working directory, and as a full path; neither exists yet.
  for (const std::string& dir : {std::string("rel/") + std::string(250, 'R'), deep}) {
    LaunchResult r = Run(Package(), {"-d", dir[0] == '/' ? ForLauncher(dir) : dir}, "");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string made = dir[0] == '/' ? dir : WorkDir() + "/rel/" + std::string(250, 'R');
    EXPECT_EQ(ReadText(made + "/" + inDirectory), "long") << dir.substr(0, 40);
    EXPECT_EQ(ReadText(made + "/" + atTop), "top");
    EXPECT_EQ(ReadText(made + "/DISK2/SHORT.DAT"), "short");
  }
}

}  // namespace
}  // namespace stub16::test
