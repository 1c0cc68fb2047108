// The two switches: the usage switch only as the whole line, and "-d" found
// anywhere, case-sensitively, with one separator character always skipped.
#include <gtest/gtest.h>

#include <string>

#include "launcher/command_line.h"
#include "launcher/package_info.h"

namespace stub16 {
namespace {

TEST(LauncherCommandLine, UsageOnlyForTheWholeLineInAnyCase) {
  for (const char* line : {"-h", "/h", "-H", "/H"}) {
    PackageInfo p;
    EXPECT_EQ(ParseCommandLine(line, p), 1) << line;
    EXPECT_EQ(p.extractOnly, 0) << line;
  }
  for (const char* line : {"-h ", " -h", "-hh", "h", "", "--h"}) {
    PackageInfo p;
    EXPECT_EQ(ParseCommandLine(line, p), 0) << line;
    EXPECT_EQ(p.extractOnly, 0) << line;
  }
  PackageInfo p;
  EXPECT_EQ(ParseCommandLine(nullptr, p), 0);
}

TEST(LauncherCommandLine, DirectoryStartsThreeCharactersBehindTheSwitch) {
  struct Case {
    const char* line;
    int extractOnly;
    const char* directory;  // null: the holder stays empty
  };
  const Case cases[] = {
      {"-d C:\\OUT", 1, "C:\\OUT"},
      {"/d C:\\OUT", 1, "C:\\OUT"},
      {"-dC:\\OUT", 1, ":\\OUT"},  // one character after the switch is always skipped
      {"-d", 1, nullptr},
      {"-dX", 1, nullptr},
      {"-d X", 1, "X"},
      {"-d  two  blanks ", 1, " two  blanks "},
      {"/d A -d B", 1, "B"},  // the first "-d" wins over an earlier "/d"
      {"my-dir", 1, "r"},     // found inside a word
      {"-D X", 0, nullptr},   // case-sensitive
      {"/D X", 0, nullptr},
      {"plain words", 0, nullptr},
  };
  for (const Case& c : cases) {
    PackageInfo p;
    EXPECT_EQ(ParseCommandLine(c.line, p), 0) << c.line;
    EXPECT_EQ(p.extractOnly, c.extractOnly) << c.line;
    if (c.directory == nullptr) {
      EXPECT_EQ(p.extractionDirectory.Get(), nullptr) << c.line;
    } else {
      EXPECT_STREQ(p.extractionDirectory.Text(), c.directory) << c.line;
    }
  }
}

}  // namespace
}  // namespace stub16
