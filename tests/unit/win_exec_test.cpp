// WinExec of the stand-in, and the guard that refuses deleting a file a
// started program uses.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/host.h"
#include "platform/win/win_kernel.h"
#include "tests/unit/win_fixture.h"

namespace stub16::test {
namespace {

// Writes its arguments, each followed by '|', into the file named first.
const char* kRecorder = "#!/bin/sh\nout=$1; shift\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"$out.part\"\nmv \"$out.part\" \"$out\"\n";

class WinExecTest : public WinTest {
 protected:
  void TearDown() override {
    for (pid_t pid : win::StartedPrograms()) kill(-pid, SIGKILL);
    for (int i = 0; i < 500 && win::AnyProgramRunning(); ++i) usleep(10000);
    WinTest::TearDown();
  }

  // The content of a file a started program writes; "" when it never comes.
  std::string AwaitFile(const std::string& host) {
    for (int i = 0; i < 500 && !HostExists(host); ++i) usleep(10000);  // a bound, not a timing
    std::ifstream in(host);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void Executable(const std::string& relative, const std::string& content, mode_t mode = 0644) {
    WriteHostFile(Host(relative), content);
    chmod(Host(relative).c_str(), mode);
  }
};

TEST_F(WinExecTest, UnquotedPathWithBlanksIsTheLongestLeadingPartThatNamesAFile) {
  Executable("My Dir/run", "#!/bin/sh\necho wrong > \"$0.out\"\n");
  Executable("My Dir/run me.sh", kRecorder);  // no execute bit: run through its interpreter
  std::string out = Host("out1");
  EXPECT_GT(WinExec((Dos("MY DIR/RUN ME.SH") + " " + out + " one  two").c_str(), SW_HIDE), 31u);
  EXPECT_EQ(AwaitFile(out), "one|two|");
  EXPECT_FALSE(HostExists(Host("My Dir/run.out")));

  std::string quoted = "\"" + Dos("My Dir/run me.sh") + "\" " + Host("out2") + " \"a b\" c\\\"d";
  EXPECT_GT(WinExec(quoted.c_str(), SW_HIDE), 31u);
  EXPECT_EQ(AwaitFile(Host("out2")), "a b|c\"d|");
}

TEST_F(WinExecTest, FailuresGiveWindowsErrorCodesBelow32) {
  WriteHostFile(Host("readme.txt"), "plain text");
  WriteHostFile(Host("Disk1/setup.exe"), "MZ\x90\x00 a Windows program");
  setenv("STUB16_RUNNER", "", 1);  // no way to run Windows programs
  const struct {
    std::string command;
    UINT code;
  } cases[] = {
      {Dos("nothing.exe"), 2},
      {Dos("nothing"), 2},
      {Dos("nodir/setup.exe /S"), 3},
      {"", 2},
      {Dos("readme.txt"), 11},
      {Dos("DISK1/SETUP.EXE"), 11},
      {Dos("DISK1/SETUP") + " /S", 11},  // found with ".EXE" added, as Windows looks for it
      {std::string(100000, 'x'), 2},      // a command longer than any buffer
      {Dos("Disk1") + std::string(5000, ' ') + "x", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(WinExec(c.command.c_str(), SW_HIDE), c.code) << c.command.substr(0, 80);
  EXPECT_TRUE(win::StartedPrograms().empty());
}

TEST_F(WinExecTest, WindowsProgramGoesThroughTheRunnerWithThePrivateTemporaryDirectory) {
  Executable("bin/myrunner", std::string(kRecorder) + "printf '%s|%s\\n' \"$TMPDIR\" \"$TEMP\" > \"$out.env\"\n",
             0755);
  WriteHostFile(Host("Disk1/setup.exe"), "MZ\x90\x00 a Windows program");
  std::string out = Host("out");
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (Host("bin") + ":" + path).c_str(), 1);
  setenv("STUB16_RUNNER", ("myrunner " + out).c_str(), 1);  // a bare word is looked up on PATH
  EXPECT_GT(WinExec((Dos("DISK1\\SETUP.EXE") + " /S").c_str(), SW_HIDE), 31u);
  EXPECT_EQ(AwaitFile(out), Host("Disk1/setup.exe") + "|/S|");
  std::string temp = Host("tmp") + "/stub16-" + std::to_string(geteuid());
  EXPECT_EQ(AwaitFile(out + ".env"), temp + "|" + host::FromHostPath(temp.c_str()) + "\n");
  setenv("PATH", path.c_str(), 1);
}

TEST_F(WinExecTest, DeletionIsRefusedWhileAStartedProgramOrItsGroupUsesTheFile) {
  namespace fs = std::filesystem;
  const std::string isdel = "DISK1/_ISDEL.EXE";
  enum How { kRuns, kGroupHolds, kInterpreted };
  const struct {
    const char* what;
    How how;
  } cases[] = {{"the started program runs the file", kRuns},
               {"a process of its group holds the file open after the program ended", kGroupHolds},
               {"the file is a script whose interpreter never opens it", kInterpreted}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(Host("DISK1"));
    fs::copy_file("/bin/sleep", Host(isdel), fs::copy_options::overwrite_existing);
    chmod(Host(isdel).c_str(), 0755);
    WriteHostFile(Host("DISK1/other.txt"), "x");
    if (c.how == kInterpreted) {
      // Without the execute bit it goes through its interpreter, which is
      // given its name and (here) never opens it: no process holds the
      // file, yet it is what was started, and a shell would open it by
      // name only some time later.
      Executable(isdel, "#!/usr/bin/env -S sh -c 'sleep 30'\n");
      ASSERT_GT(WinExec(Dos(isdel).c_str(), SW_HIDE), 31u);
    } else if (c.how == kGroupHolds) {
      Executable("start.sh", "#!/bin/sh\n(exec 3<\"$1\"; echo ok > \"$2\"; exec sleep 30) &\n");
      std::string command = Dos("start.sh") + " " + Host(isdel) + " " + Host("ready");
      ASSERT_GT(WinExec(command.c_str(), SW_HIDE), 31u);
      ASSERT_EQ(AwaitFile(Host("ready")), "ok\n");
      pid_t leader = win::StartedPrograms().back();
      for (int i = 0; i < 500 && (win::AnyProgramRunning(), kill(leader, 0) == 0); ++i) usleep(10000);
      ASSERT_NE(kill(leader, 0), 0) << "the started script itself has ended";
    } else {
      ASSERT_GT(WinExec((Dos(isdel) + " 30").c_str(), SW_HIDE), 31u);
      // Until the program image is in place the file is not yet in use.
      for (int i = 0; i < 500 && !win::FileInUseByProgram(Host(isdel).c_str()); ++i) usleep(10000);
    }
    EXPECT_TRUE(win::AnyProgramRunning());
    EXPECT_EQ(host::RemoveFile(Dos(isdel).c_str()), -1);
    EXPECT_FALSE(DeleteFile(Dos(isdel).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(HostExists(Host(isdel)));
    EXPECT_EQ(host::RemoveFile(Dos("DISK1/other.txt").c_str()), 0) << "files nobody uses go as before";

    for (pid_t pid : win::StartedPrograms()) kill(-pid, SIGKILL);
    for (int i = 0; i < 500 && win::AnyProgramRunning(); ++i) usleep(10000);
    ASSERT_FALSE(win::AnyProgramRunning());
    EXPECT_EQ(host::RemoveFile(Dos(isdel).c_str()), 0);
    EXPECT_FALSE(HostExists(Host(isdel)));
  }
}

}  // namespace
}  // namespace stub16::test
