// Running the real launcher on real packages: each test gets a scratch
// directory with its own temporary directory (TMPDIR), a working directory,
// a transcript file, and packages built as launcher image + preamble +
// archive.
//
// The same tests run the Win64 launcher under Wine when the environment
// names it (STUB16_SCENARIO_LAUNCHER, with STUB16_SCENARIO_SETUP, the Wine
// loader STUB16_SCENARIO_WINE and the helper STUB16_SCENARIO_WINE_RUN that
// starts a package with its temporary directory): the packages carry that
// launcher and the setup program built for Windows, and the launcher sees
// every host path as a path on drive Z:.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/unit/launcher_package_fixture.h"

namespace stub16::test {

struct LaunchResult {
  int exitCode = -1;  // -1 when it did not exit
  int signal = 0;     // the signal that ended it
  bool timedOut = false;
  std::string output;                   // what the launcher and its setup program printed
  std::vector<std::string> transcript;  // lines of STUB16_TRANSCRIPT
  // Transcript lines that start with `prefix`.
  std::vector<std::string> Lines(const std::string& prefix) const;
  bool Has(const std::string& line) const;
};

// Whether the runs go to the Win64 launcher under Wine.
bool UnderWine();
// A host path as the launcher names it: on drive Z:, the host's root.
std::string DosPath(const std::string& hostPath);
// A host path as the launcher takes it on its command line: the DOS path
// under Wine, the path itself here.
std::string ForLauncher(const std::string& hostPath);
// A DOS path as the transcript quotes it (each backslash written twice).
std::string Quoted(const std::string& dosPath);

class LauncherScenario : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Host paths below the scratch directory.
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  // TMPDIR of the runs (TEMP under Wine), and the launcher's private
  // directory in it: of a fixed name here, of a name made up by each run on
  // Windows (the directory that run made: none when it has gone again).
  std::string TempDir() const { return root_ + "/tmp"; }
  std::string PrivateDir() const;
  std::string WorkDir() const { return root_ + "/work"; }
  // Whether `line` is `before`, the private directory as the transcript
  // quotes it, then `after`. Under Wine each run makes up the directory's
  // own name: any name stands for it.
  bool WithPrivateDir(const std::string& line, const std::string& before, const std::string& after) const;
  // Where the launcher expands without "-d" (upper-cased, as the engine
  // names the directories it creates).
  std::string DefaultTree() const { return PrivateDir() + "/VIVIVIZ"; }

  // The launcher image followed by the preamble and the archive, as an
  // executable file `name` in the scratch directory; its host path.
  std::string MakePackage(const std::string& name, const std::vector<std::uint8_t>& preamble,
                          const std::vector<std::uint8_t>& archive);
  std::string MakePackage(const PreambleFields& fields, const std::vector<TestMember>& members);

  // Makes drive `letter` the host directory `hostDir` for this test's runs:
  // the settings to run with (the stand-in's drive table), or under Wine a
  // drive of the Wine prefix, removed again when the test ends. Tests that
  // run side by side take letters of their own.
  std::map<std::string, std::string> MapDrive(char letter, const std::string& hostDir);

  // The fake setup program as a packaged member (DISK1/SETUP.EXE), built
  // for the host the launcher runs on.
  static TestMember SetupMember();
  static TestMember FileMember(const std::string& name, const std::string& text, std::uint16_t mode = 0x81B6);

  // Runs the package with these arguments and answers (STUB16_ANSWERS),
  // at most `timeoutSeconds`; `env` adds or (with an empty value) removes
  // environment settings.
  LaunchResult Run(const std::string& package, const std::vector<std::string>& args, const std::string& answers,
                   const std::map<std::string, std::string>& env = {}, int timeoutSeconds = 120);

  // Starts a run without waiting for it; Finish collects it.
  int Start(const std::string& package, const std::vector<std::string>& args, const std::string& answers,
            const std::map<std::string, std::string>& env, const std::string& transcript,
            const std::string& output);
  LaunchResult Finish(int pid, const std::string& transcript, const std::string& output, int timeoutSeconds);

  // Every regular file below `dir`, relative with "/", with its bytes.
  static std::map<std::string, std::vector<std::uint8_t>> Tree(const std::string& dir);
  static std::string ReadText(const std::string& hostPath);

  std::string root_;
  std::vector<std::string> drives_;  // Wine prefix drives to remove
};

}  // namespace stub16::test
