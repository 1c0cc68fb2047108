// Fixture of the Windows API stand-in's tests: a scratch drive C:, a private
// temporary directory inside it, the stand-in and its settings reset, and
// helpers to read the presenter's transcript.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/stand_in.h"
#include "platform/win/windows.h"
#include "tests/support/test_support.h"

namespace stub16::test {

class WinTest : public ScratchTest {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    hadTmp_ = tmp != nullptr;
    savedTmp_ = tmp ? tmp : "";
    ScratchTest::SetUp();
    for (const char* name : {"STUB16_ANSWERS", "STUB16_RUNNER", "STUB16_TRANSCRIPT"}) unsetenv(name);
    WriteHostFile(Host("tmp/.keep"), std::string());
    setenv("TMPDIR", Host("tmp").c_str(), 1);
    setenv("STUB16_TRANSCRIPT", Host("transcript.txt").c_str(), 1);
    win::ResetStandIn();
    win::PresentFromScript();
  }
  void TearDown() override {
    win::ResetStandIn();
    if (hadTmp_) {
      setenv("TMPDIR", savedTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    ScratchTest::TearDown();
  }

  void Answers(const char* list) { setenv("STUB16_ANSWERS", list, 1); }

  std::vector<std::string> Transcript() const {
    std::ifstream in(Host("transcript.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  bool hadTmp_ = false;
  std::string savedTmp_;
};

}  // namespace stub16::test
