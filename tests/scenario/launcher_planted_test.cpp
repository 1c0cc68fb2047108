// What others plant where the launcher works: a link in the expanded tree
// that leads out of it, and libraries under the names a Windows program
// looks for, beside the package, in the current directory and in the tree.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/scenario/scenario_support.h"

namespace stub16::test {
namespace {

namespace fs = std::filesystem;

class LauncherPlanted : public LauncherScenario {
 protected:
  std::string Report() const { return ReadText(Path("report.txt")); }
  // Starts the package and returns once its setup program has reported
  // (it then waits while the test changes the tree).
  int StartHeld(const std::string& package) {
    const int pid = Start(package, {}, "", {}, Path("held.txt"), Path("held.out"));
    for (int i = 0; i < 1200 && Report().find("isdel=") == std::string::npos; ++i) usleep(50000);
    return pid;
  }
  // The whole chain, with a setup program that waits for "go" once it has
  // reported.
  std::string HeldPackage() {
    PreambleFields f;
    f.enable = "false";
    f.arguments = "--report " + Path("report.txt") + " --wait-for " + Path("go");
    return MakePackage(f, {SetupMember(), FileMember("DISK1/VIVIVIZ.INI", "[INSTALL]\r\n"),
                           FileMember("DISK2/DATA.DAT", "data")});
  }
  LaunchResult FinishHeld(int pid) {
    WriteHostFile(Path("go"), std::string());
    return Finish(pid, Path("held.txt"), Path("held.out"), 120);
  }
};

// Clean-up removes everything of the tree it made; a link someone put there
// leads elsewhere, and what it leads to must stay whole.
TEST_F(LauncherPlanted, LinkPlantedInTheTreeLeavesWhatItLeadsToWhole) {
  WriteHostFile(Path("outside/KEEP.TXT"), std::string("keep"));
  WriteHostFile(Path("outside/SUB/DEEP.TXT"), std::string("deep"));
  const int pid = StartHeld(HeldPackage());
  ASSERT_GT(pid, 0);
  ASSERT_NE(Report().find("isdel="), std::string::npos) << "the setup program did not start";
  // Wine shows a directory's symbolic link to a Windows program as a
  // reparse point, as a junction is on Windows.
  const std::string link = DefaultTree() + "/DISK2/OUTSIDE";
  ASSERT_EQ(symlink(Path("outside").c_str(), link.c_str()), 0) << link;
  LaunchResult r = FinishHeld(pid);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadText(Path("outside/KEEP.TXT")), "keep");
  EXPECT_EQ(ReadText(Path("outside/SUB/DEEP.TXT")), "deep");
  EXPECT_FALSE(HostExists(DefaultTree() + "/DISK2/DATA.DAT"));
  std::error_code ec;
  // Wine 8 cannot remove a directory's symbolic link from a Windows program
  // (it takes the link for the directory it leads to), so there the link
  // and the directories above it stay.
  if (!UnderWine()) {
    EXPECT_FALSE(fs::is_symlink(link, ec));
    EXPECT_FALSE(HostExists(DefaultTree()));
  }
}

// The same for a link to a file. Wine shows a Windows program the file it
// leads to, and deleting the link's name deletes that file.
TEST_F(LauncherPlanted, LinkToAFilePlantedInTheTreeLeavesTheFileWhole) {
  WriteHostFile(Path("outside/KEEP.TXT"), std::string("keep"));
  const int pid = StartHeld(HeldPackage());
  ASSERT_GT(pid, 0);
  ASSERT_NE(Report().find("isdel="), std::string::npos) << "the setup program did not start";
  const std::string link = DefaultTree() + "/DISK2/KEEP.TXT";
  ASSERT_EQ(symlink(Path("outside/KEEP.TXT").c_str(), link.c_str()), 0) << link;
  LaunchResult r = FinishHeld(pid);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadText(Path("outside/KEEP.TXT")), "keep");
  EXPECT_FALSE(HostExists(DefaultTree() + "/DISK2/DATA.DAT"));
}

// A library the launcher or the system loads by its bare name was taken
// from the package's directory or the current one before the system's: a
// file planted beside a downloaded package ran inside the launcher.
TEST_F(LauncherPlanted, LibrariesPlantedBesideThePackageAndInTheTreeAreNeverLoaded) {
  if (!UnderWine()) GTEST_SKIP() << "no libraries are loaded on this host";
  const std::vector<std::uint8_t> canary = ReadHostFile(std::getenv("STUB16_SCENARIO_CANARY"));
  // The launcher's own 3D-controls library and two the system loads while
  // it runs. (Not version.dll or imm32.dll: Wine's own system libraries
  // import those while the process starts, before any code of the launcher
  // runs, where Windows takes them from its system directory.)
  const std::vector<std::string> names = {"ctl3d.dll", "uxtheme.dll", "dwmapi.dll"};
  PreambleFields f;
  f.enable = "TRUE";
  f.arguments = "--report " + Path("report.txt");
  std::vector<TestMember> members = {SetupMember(), FileMember("DISK1/VIVIVIZ.INI", "[INSTALL]\r\n")};
  for (const std::string& name : names) {
    WriteHostFile(Path(name), canary);              // beside the package
    WriteHostFile(WorkDir() + "/" + name, canary);  // in the current directory
    TestMember m;                                   // in the expanded tree
    m.name = "DISK1/" + name;
    m.data = canary;
    members.push_back(m);
  }
  const std::string package = MakePackage(f, members);
  ASSERT_EQ(mkdir(Path("marks").c_str(), 0755), 0);
  // Wine would take each of these from a program's directory before its own.
  const std::map<std::string, std::string> env = {{"STUB16_CANARY_DIR", DosPath(Path("marks"))},
                                                  {"WINEDLLOVERRIDES", "ctl3d,uxtheme,dwmapi=n,b;winedbg.exe=d"}};
  // Who loaded each one, in one letter case as Windows compares paths.
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  auto loadedBy = [&](const std::string& name) { return lower(ReadText(Path("marks/" + name + ".loaded"))); };

  LaunchResult r = Run(package, {}, "yes", env);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Report().find("ViViviz=TRUE"), std::string::npos);  // the whole chain ran
  LaunchResult expanded = Run(package, {"-d", "OUT"}, "yes", env);
  EXPECT_EQ(expanded.exitCode, 0) << expanded.output;
  for (const std::string& name : names) {
    EXPECT_EQ(loadedBy(name).find(lower(DosPath(package))), std::string::npos)
        << name << " loaded by " << loadedBy(name);
  }

  // The control: a program loading the same names in the ordinary way, from
  // the package's directory, picks every planted file.
  const std::string control = Path("control.exe");
  WriteHostFile(control, ReadHostFile(std::getenv("STUB16_SCENARIO_LOAD_LIBRARY")));
  LaunchResult c = Run(control, names, "", env);
  EXPECT_EQ(c.exitCode, 0) << c.output;
  for (const std::string& name : names) {
    EXPECT_NE(loadedBy(name).find(lower(DosPath(control))), std::string::npos) << name << ": " << loadedBy(name);
  }
}

}  // namespace
}  // namespace stub16::test
