// Real packages: the independent writer's sample payload behind our
// launcher, and the demo package with its setup program.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scenario/scenario_support.h"

namespace stub16::test {
namespace {

class LauncherPackages : public LauncherScenario {};

// Expands an independently written payload into OUT and compares the result with a stored tree,
// file by file.
TEST_F(LauncherPackages, SamplePayloadExpandsToExactlyItsExpectedTree) {
  const std::string package = MakePackage("SAMPLE.EXE", ReadHostFile(VectorFile("package-basic.exe.payload")), {});
  LaunchResult r = Run(package, {"-d", "OUT"}, "yes");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.transcript.at(0),
            "messagebox caption=\"Sample Tools Setup\" text=\"This installs the sample tools on your "
            "computer.\\n\\nContinue?\" buttons=yes,no answer=yes");
  EXPECT_TRUE(r.Has("text 1001 \"Preparing to run App\\\\install.exe\""));
  EXPECT_TRUE(r.Has("gauge 1000 percent=100"));
  const auto got = Tree(WorkDir() + "/OUT");
  const auto want = Tree(VectorPath("expect/package-basic"));
  // An empty expected tree would leave the loop below with nothing to check.
  ASSERT_FALSE(want.empty());
  // Equal counts, together with every expected name being found below, also rule out extra files
  // in the output.
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    ASSERT_NE(it, got.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name;
  }
  // With "-d" the files belong in OUT, so the default tree must not be there afterwards.
  EXPECT_FALSE(HostExists(DefaultTree()));
}

TEST_F(LauncherPackages, DemoPackageRunsItsSetupProgram) {
  if (!HostExists(STUB16_DEMO_SETUP)) GTEST_SKIP() << "demo-setup is not built";
  namespace fs = std::filesystem;
  const std::string demo = std::string(STUB16_EXAMPLES_DIR) + "/demo";
  std::vector<TestMember> members;
  std::uint32_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(demo)) {
    if (!entry.is_regular_file()) continue;
    // The generic form puts forward slashes between the parts on every host, which the name
    // comparisons below count on.
    std::string name = fs::relative(entry.path(), demo).generic_string();
    if (name == "package.json" || name == "README.md") continue;
    TestMember m;
    m.name = name;
    // The placeholder becomes the native demo program when packaged.
    m.data = ReadHostFile(name == "Disk1/setup.exe" ? std::string(STUB16_DEMO_SETUP) : entry.path().string());
    // This differs from the 0x81B6 of a plain data file in the three execute bits alone.
    if (name == "Disk1/setup.exe") m.mode = 0x81FF;
    // The gauge is measured against this sum of expanded sizes, so it has to match the members for
    // the run to end at exactly 100 percent.
    total += static_cast<std::uint32_t>(m.data.size());
    members.push_back(m);
  }
  PreambleFields f;
  f.total = total;
  f.product = "Kyrrel Demo 1.0";
  f.title = "Kyrrel Demo Setup";
  f.text = "This installs the Kyrrel demo.\n\nContinue?";
  f.arguments = "--pace 50";
  LaunchResult r = Run(MakePackage(f, members), {}, "yes");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("marker: ViViviz=TRUE"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("installing DISK2\\DATA.DAT"), std::string::npos) << r.output;
  EXPECT_TRUE(r.Has("gauge 1000 percent=100"));
  EXPECT_FALSE(HostExists(DefaultTree()));
  // The wait protocol's directory must be gone as well, or the setup program did not finish its
  // part.
  EXPECT_FALSE(HostExists(PrivateDir() + "/_ISTMP0.DIR"));
}

}  // namespace
}  // namespace stub16::test
