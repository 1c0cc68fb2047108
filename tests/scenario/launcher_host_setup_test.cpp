// Setup programs of this host in packages made where execute permission
// is not kept (the member's mode without the execute bit): an ELF program
// or a "#!" script of the launcher's own expanded tree still starts, and
// nothing outside that tree has its permissions changed.
#include <sys/stat.h>

#include <string>

#include "tests/scenario/scenario_support.h"

namespace stub16::test {
namespace {

class LauncherHostSetup : public LauncherScenario {
 protected:
  // A run of a package whose only member is `program` under `name`,
  // stored with the mode of a plain data file.
  LaunchResult RunPlain(const std::string& name, const std::vector<std::uint8_t>& program, const std::string& setup,
                        const std::string& arguments) {
    TestMember m;
    m.name = name;
    m.data = program;
    m.mode = 0x81B6;
    PreambleFields f;
    f.total = static_cast<std::uint32_t>(program.size());
    f.enable = "FALSE";
    f.program = setup;
    f.arguments = arguments;
    return Run(MakePackage(f, {m}), {}, "");
  }
};

TEST_F(LauncherHostSetup, ElfProgramWithoutExecuteBitIsStarted) {
  struct Case {
    const char* member;
    const char* setup;
  } cases[] = {{"DISK1/SETUP", "Disk1\\setup"}, {"DISK1/SETUP.EXE", "Disk1\\setup.exe"}, {"DISK1/SETUP.EXE", "Disk1\\setup"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    const std::string report = Path(std::string("report-") + std::to_string(&c - cases));
    LaunchResult r = RunPlain(c.member, ReadHostFile(STUB16_FAKE_SETUP), c.setup, "--no-busy --report " + report);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.Lines("messagebox").empty()) << r.output;
    EXPECT_TRUE(HostExists(report));
    EXPECT_FALSE(HostExists(DefaultTree()));
  }
}

TEST_F(LauncherHostSetup, ScriptWithoutExecuteBitIsStarted) {
  const std::string mark = Path("script-ran");
  LaunchResult r = RunPlain("DISK1/SETUP.SH", Bytes("#!/bin/sh\necho ran > \"$1\"\n"), "Disk1\\setup.sh", mark);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadText(mark), "ran\n");
}

TEST_F(LauncherHostSetup, ProgramOutsideTheTreeKeepsItsMode) {
  // "..\" leads from the expanded tree into the private directory, which
  // the launcher does not own file by file.
  const std::string outside = PrivateDir() + "/OUTSIDE";
  ASSERT_EQ(mkdir(PrivateDir().c_str(), 0700), 0);
  WriteHostFile(outside, ReadHostFile(STUB16_FAKE_SETUP));
  ASSERT_EQ(chmod(outside.c_str(), 0644), 0);
  LaunchResult r = RunPlain("DISK1/README.TXT", Bytes("text"), "..\\OUTSIDE", "--no-busy");
  EXPECT_FALSE(r.Lines("messagebox caption=\"Error\" text=\"Failed to launch").empty()) << r.output;
  struct stat st {};
  ASSERT_EQ(stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace stub16::test
