// A package whose path goes beyond ASCII (a folder named "Café") is found
// and read by the launcher as by the engine: on Windows the launcher's own
// calls and the engine's file names must be of one encoding.
#include <filesystem>
#include <string>

#include "tests/scenario/scenario_support.h"

namespace stub16::test {
namespace {

class LauncherNamesBeyondAscii : public LauncherScenario {};

TEST_F(LauncherNamesBeyondAscii, PackageInAFolderNamedBeyondAsciiExpands) {
  PreambleFields f;
  f.enable = "false";
  const std::string built = MakePackage(f, {SetupMember(), FileMember("DATA/FILE.TXT", "payload")});
  const std::string folder = Path("Caf\xC3\xA9");  // UTF-8, as names are on Linux and to the engine
  std::filesystem::create_directory(folder);
  const std::string package = folder + "/PKG.EXE";
  std::filesystem::rename(built, package);

  LaunchResult r = Run(package, {"-d", "OUT"}, "");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(r.Lines("messagebox").empty()) << r.output;
  EXPECT_EQ(ReadText(WorkDir() + "/OUT/DATA/FILE.TXT"), "payload");
}

}  // namespace
}  // namespace stub16::test
