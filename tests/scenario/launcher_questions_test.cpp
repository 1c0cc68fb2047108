// "File Exists": Yes overwrites, No keeps, All overwrites this and every
// later file without asking, Cancel keeps it and stops after it; the chain
// goes on in every case.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/scenario/scenario_support.h"

namespace stub16::test {
namespace {

class LauncherQuestions : public LauncherScenario {
 protected:
  std::string Question(const std::string& name) const {
    return "text 1001 \"OUT\\\\" + name + " already exists.  Overwrite?\"";
  }
  void Existing(const std::string& root, const std::vector<std::string>& names) {
    for (const std::string& n : names) WriteHostFile(root + "/" + n, std::string("old"));
  }
};

TEST_F(LauncherQuestions, YesNoAndAllDecideEachExistingFile) {
  Existing(WorkDir() + "/OUT", {"A.TXT", "B.TXT", "C.TXT", "D.TXT"});
  PreambleFields f;
  f.enable = "false";
  const std::string package = MakePackage(f, {FileMember("A.TXT", "new"), FileMember("B.TXT", "new"),
                                              FileMember("C.TXT", "new"), FileMember("D.TXT", "new"),
                                              FileMember("E.TXT", "new")});
  LaunchResult r = Run(package, {"-d", "OUT"}, "yes,no,all");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadText(WorkDir() + "/OUT/A.TXT"), "new");
  EXPECT_EQ(ReadText(WorkDir() + "/OUT/B.TXT"), "old");
  EXPECT_EQ(ReadText(WorkDir() + "/OUT/C.TXT"), "new");
  EXPECT_EQ(ReadText(WorkDir() + "/OUT/D.TXT"), "new");  // after All: no question
  EXPECT_EQ(ReadText(WorkDir() + "/OUT/E.TXT"), "new");
  EXPECT_EQ(r.Lines("dialog 102 buttons"),
            (std::vector<std::string>{"dialog 102 buttons=yes,no,all,cancel answer=yes",
                                      "dialog 102 buttons=yes,no,all,cancel answer=no",
                                      "dialog 102 buttons=yes,no,all,cancel answer=all"}));
  EXPECT_TRUE(r.Has(Question("A.TXT")));
  EXPECT_TRUE(r.Has(Question("C.TXT")));
  EXPECT_FALSE(r.Has(Question("D.TXT")));
  EXPECT_TRUE(r.Has("dialog 102 open caption=\"File Exists\""));
}

TEST_F(LauncherQuestions, CancelKeepsTheFileStopsTheRestAndTheSetupStillRuns) {
  PreambleFields f;
  f.enable = "false";
  f.total = 100000;
  f.arguments = "--report " + Path("report.txt") + " --list";
  // The tree starts empty, so only a name the package holds twice is asked about.
  const std::string package =
      MakePackage(f, {SetupMember(), FileMember("DISK1/VIVIVIZ.INI", "[INSTALL]\r\n"),
                      FileMember("DISK2/DATA.DAT", "first"), FileMember("DISK2/DATA.DAT", "second"),
                      FileMember("DISK2/LATER.DAT", "later")});
  LaunchResult r = Run(package, {}, "cancel");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Lines("dialog 102 buttons"),
            std::vector<std::string>{"dialog 102 buttons=yes,no,all,cancel answer=cancel"});
  const auto texts = r.Lines("text 1001 ");
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& line) {
    return WithPrivateDir(line, "text 1001 \"", "\\\\VIVIVIZ\\\\DISK2\\\\DATA.DAT already exists.  Overwrite?\"");
  })) << ::testing::PrintToString(texts);
  EXPECT_TRUE(r.Lines("messagebox").empty());  // a stop is no failure
  EXPECT_TRUE(r.Has("dialog 101 close result=1"));
  // The setup program was started from what had been expanded: the first
  // file kept, the member behind it never written.
  const std::string report = ReadText(Path("report.txt"));
  EXPECT_NE(report.find("ViViviz=TRUE"), std::string::npos);
  EXPECT_NE(report.find("file=DISK2/DATA.DAT first\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("LATER.DAT"), std::string::npos) << report;
  EXPECT_FALSE(HostExists(DefaultTree()));
}

TEST_F(LauncherQuestions, CancelWithExtractOnlyLeavesWhatWasThere) {
  Existing(WorkDir() + "/OUT", {"B.TXT"});
  PreambleFields f;
  f.enable = "false";
  const std::string package =
      MakePackage(f, {FileMember("A.TXT", "new"), FileMember("B.TXT", "new"), FileMember("C.TXT", "new")});
  LaunchResult r = Run(package, {"-d", "OUT"}, "cancel");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadText(WorkDir() + "/OUT/A.TXT"), "new");
  EXPECT_EQ(ReadText(WorkDir() + "/OUT/B.TXT"), "old");
  EXPECT_FALSE(HostExists(WorkDir() + "/OUT/C.TXT"));
}

// The texts were once formatted into 256-character buffers whatever the
// length of the names put into them.
TEST_F(LauncherQuestions, LongNamesAreCutToTheDialogTexts) {
  const std::string deep = std::string(60, 'A') + "/" + std::string(60, 'B') + "/" + std::string(60, 'C') + "/" +
                           std::string(60, 'D') + ".TXT";
  Existing(WorkDir() + "/OUT", {deep});
  PreambleFields f;
  f.enable = "false";
  f.program = std::string(300, 'P');
  LaunchResult r = Run(MakePackage(f, {FileMember(deep, "new")}), {"-d", "OUT"}, "no");
  EXPECT_EQ(r.exitCode, 0);
  const auto texts = r.Lines("text 1001 ");
  ASSERT_EQ(texts.size(), 2u);
  // text 1001 "<255 characters, each backslash written twice>"
  auto shown = [](std::string line) {
    line = line.substr(std::string("text 1001 \"").size());
    line.pop_back();
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\') ++i;
      out += line[i];
    }
    return out;
  };
  EXPECT_EQ(shown(texts[0]), "Preparing to run " + std::string(238, 'P'));
  const std::string question = shown(texts[1]);
  EXPECT_EQ(question.size(), 255u);
  EXPECT_EQ(question.rfind("OUT\\" + std::string(60, 'A'), 0), 0u) << question;
  EXPECT_EQ(ReadText(WorkDir() + "/OUT/" + deep), "old");
}

}  // namespace
}  // namespace stub16::test
