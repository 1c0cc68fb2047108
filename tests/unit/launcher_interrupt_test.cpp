// An interrupt (Ctrl-C, a hang-up, a request to terminate) while a member
// was being written once killed the launcher with the member's temporary
// file half-written in the tree, where the next run's setup program found
// it. Now the member being written is dropped, the run stops there and ends
// with an error, and without "-d" the tree goes.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "launcher/app.h"
#include "launcher/extract_internal.h"
#include "platform/host.h"
#include "tests/unit/launcher_package_fixture.h"
#include "tests/unit/win_fixture.h"

namespace stub16::test {
namespace {

std::string g_halfWritten;

// The signal arrives while the first temporary file of a member is being
// written.
int InterruptWhileWriting(host::IoCall call, const char* hostPath, std::size_t*) {
  if (call == host::IoCall::Write && g_halfWritten.empty() && std::strstr(hostPath, ".$$$") != nullptr) {
    g_halfWritten = hostPath;
    win::SimulateInterrupt(SIGINT);
  }
  return 0;
}

class LauncherInterrupt : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    ResetExtractionForTests();
    g_halfWritten.clear();
    PreambleFields f;
    f.enable = "false";
    auto member = [](const char* name, const std::string& text) {
      TestMember m;
      m.name = name;
      m.data = Bytes(text);
      return m;
    };
    const std::vector<TestMember> members = {member("A.DAT", std::string(100, 'a')),
                                             member("DISK2/BIG.DAT", std::string(200000, 'b')),
                                             member("DISK2/Z.DAT", "z")};
    WriteHostFile(Host("pkg.exe"), Concat({Bytes("program image"), PreambleBytes(f), MakeArchive(members)}));
    win::OverrideModulePath(Host("pkg.exe").c_str());
    host::SetIoHook(InterruptWhileWriting);
  }
  void TearDown() override {
    host::SetIoHook(nullptr);
    ResetExtractionForTests();
    WinTest::TearDown();
  }
  int Launch(const std::string& commandLine) {
    std::string line = commandLine;
    return LauncherMain(win::ThisInstance(), NULL, line.data());
  }
  std::string Tree() const { return Host("tmp/stub16-" + std::to_string(geteuid()) + "/VIVIVIZ"); }
};

TEST_F(LauncherInterrupt, ExtractOnlyKeepsTheFinishedMembersAndDropsTheOneBeingWritten) {
  EXPECT_EQ(Launch("-d " + Dos("out")), kExitFailed);
  ASSERT_FALSE(g_halfWritten.empty());
  EXPECT_FALSE(HostExists(g_halfWritten));
  EXPECT_EQ(ReadHostFile(Host("out/A.DAT")), Bytes(std::string(100, 'a')));
  EXPECT_FALSE(HostExists(Host("out/DISK2/BIG.DAT")));
  EXPECT_FALSE(HostExists(Host("out/DISK2/Z.DAT")));  // the run stopped there
  for (const std::string& line : Transcript()) {
    EXPECT_EQ(line.find("messagebox"), std::string::npos) << "an interrupt is no failure to report: " << line;
  }
}

TEST_F(LauncherInterrupt, DefaultRunRemovesTheTreeAndStartsNothing) {
  EXPECT_EQ(Launch(""), kExitFailed);
  ASSERT_FALSE(g_halfWritten.empty());
  EXPECT_FALSE(HostExists(g_halfWritten));
  EXPECT_FALSE(HostExists(Tree()));
  for (const std::string& line : Transcript()) {
    EXPECT_EQ(line.find("Failed to launch"), std::string::npos) << line;
  }
}

TEST_F(LauncherInterrupt, InterruptBeforeTheExtractionEndsTheRunWithoutExpanding) {
  win::SimulateInterrupt(SIGTERM);
  EXPECT_EQ(Launch("-d " + Dos("out")), kExitFailed);
  EXPECT_FALSE(HostExists(Host("out")));
  EXPECT_TRUE(Transcript().empty());
}

}  // namespace
}  // namespace stub16::test
