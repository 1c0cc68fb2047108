// Pattern syntax, the single-pass matcher and the selection match.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/engine_state.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class PatternTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ResetAll(); }
  void TearDown() override { test::ResetAll(); }
};

struct SyntaxCase {
  const char* pattern;
  std::int16_t expected;
};

TEST_F(PatternTest, MalformedPatternsAreRefusedWithTheirReason) {
  const SyntaxCase cases[] = {
      {"", 0},
      {"*.TXT", 0},
      {"A[B", -3},        // set never closed
      {"[A-]", -2},       // range without an upper end
      {"[A-", -2},
      {"AB\\", -1},       // lone trailing backslash
      {"\\", -1},
      {"[]", 0},          // an empty set is valid
      {"[!A-Z]", 0},
      {"A\\*", 0},        // escaped star
      {"\\\\", 0},
      {"[\\]]", 0},       // escaped bracket inside a set
      {"[\\", -3},        // backslash last inside a set
      {"[A\\", -3},
      {"[A-\\", -3},      // escaped upper end missing its character
      {"[A-\\]]", 0},
      {"[A-C]*[X]", 0},
      {"[A-C][X", -3},
      {"]", 0},
      {"[--]", -2},       // "-" then "-" opens a range that "]" cannot end
      {"[---]", 0},
  };
  for (const SyntaxCase& c : cases) {
    EXPECT_EQ(CheckPattern(c.pattern), c.expected) << c.pattern;
  }
}

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

std::int16_t Match(const char* pattern, const char* name) {
  std::string p = pattern;
  std::string n = name;
  return MatchPattern(p.data(), n.data());
}

TEST_F(PatternTest, SinglePassMatcherKeepsItsContract) {
  const MatchCase cases[] = {
      {"*", "", true},
      {"*", "ANYTHING.AT.ALL", true},
      {"*.*", "README", true},  // "*.*" is "*"
      {"*.*", "", true},
      {"*.TXT", "DISK1\\SITE.TXT", true},  // "*" runs across separators
      {"SITE.TXT", "DISK1\\SITE.TXT", false},
      {"S?TUP.*", "SETUP.EXE", true},
      {"S?TUP.*", "STUP.EXE", false},
      {"+.EXE", "A.EXE", true},
      {"+.EXE", ".EXE", false},  // plus needs at least one character
      {"+", "", false},
      {"+", "X", true},
      {"*?.TXT", "AB.TXT", false},  // "*?" is a lone "?"
      {"*?.TXT", "A.TXT", true},
      {"*A", "BAXA", false},  // first A taken, never retried
      {"*A", "BA", true},
      {"A*", "A", true},
      {"A*B", "A", false},
      {"?", "", false},
      {"", "", true},
      {"", "A", false},
      {"ABC", "AB", false},
      {"AB", "ABC", false},
      {"[A-C]*", "BETA", true},
      {"[A-C]*", "DELTA", false},
      {"[!A-C]*", "DELTA", true},
      {"[^A-C]*", "BETA", false},
      {"*[XY]", "ABX", true},
      {"*[XY]", "ABXZ", false},
      {"*[XY]", "AB", false},
      {"[]", "A", false},  // an empty set accepts nothing
      {"[!]", "A", true},
      {"[AB]C", "BC", true},
      {"[A-CX-Z]", "Y", true},
      {"A\\B", "A\\B", true},  // backslash is an ordinary character
      {"A/B", "A/B", true},
      {"*.TXT*", "A.TXT", true},  // trailing stars after the name ended
      {"**X", "ABX", true},
      {"*+", "", false},
      {"readme.*", "README.TXT", true},  // both sides upper-cased
      {"README.TXT", "readme.txt", true},
      {"[a-c]X", "BX", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(Match(c.pattern, c.name), c.matches ? 0 : -1) << c.pattern << " vs " << c.name;
  }
}

TEST_F(PatternTest, MatcherRewritesBothStringsInPlace) {
  char pattern[] = "*.*";
  char name[] = "readme";
  EXPECT_EQ(MatchPattern(pattern, name), 0);
  EXPECT_STREQ(pattern, "*");
  EXPECT_STREQ(name, "README");

  char lower[] = "s?tup.exe";
  char setup[] = "Setup.Exe";
  EXPECT_EQ(MatchPattern(lower, setup), 0);
  EXPECT_STREQ(lower, "S?TUP.EXE");
  EXPECT_STREQ(setup, "SETUP.EXE");
}

TEST_F(PatternTest, SetRangesCompareAsSignedBytes) {
  // 0x80..0xFF are negative as signed bytes: they fall below "A".
  EXPECT_EQ(MatchSet("[\x01-A]", static_cast<char>(0xE9)), 1);
  EXPECT_EQ(MatchSet("[\x80-A]", static_cast<char>(0xE9)), 0);
  EXPECT_EQ(MatchSet("[\x80-A]", 'B'), 1);
  EXPECT_EQ(MatchSet("[\x80-\xFF]", static_cast<char>(0xC0)), 0);
  EXPECT_EQ(MatchSet("[\x80-\xFF]", 'A'), 1);

  EXPECT_EQ(MatchSet("[AB]", 'B'), 0);
  EXPECT_EQ(MatchSet("[!AB]", 'B'), 1);
  EXPECT_EQ(MatchSet("[^AB]", 'C'), 0);
  EXPECT_EQ(MatchSet("[\\]", '\\'), 0);  // backslash is a member here
  EXPECT_EQ(MatchSet("[-]", '-'), 0);
  EXPECT_EQ(MatchSet("[A-]", 'B'), 0);  // a range up to "]"
  EXPECT_EQ(MatchSet("[A-", 'B'), 1);   // an unclosed set stops at its end
  EXPECT_EQ(MatchSet("[A-", '-'), 0);
}

struct SelectionCase {
  const char* pattern;
  const char* member;
  bool recursive;
  bool claims;
};

TEST_F(PatternTest, SelectionMatchUsesOnlyTheLastPatternComponent) {
  const SelectionCase cases[] = {
      {"SITE.TXT", "DISK1\\SITE.TXT", false, false},
      {"SITE.TXT", "DISK1\\SITE.TXT", true, true},
      {"*.TXT", "DISK1\\SITE.TXT", false, true},
      {"*.TXT", "DISK1\\SITE.TXT", true, true},
      {"DISK1\\*", "DISK1\\SITE.TXT", false, true},
      {"C:\\DATA\\*.TXT", "README.TXT", false, true},   // directory takes no part
      {"C:\\DATA\\*.TXT", "DATA\\README.EXE", true, false},
      {"C:\\DATA\\*.TXT", "OTHER\\README.TXT", true, true},
      {"C:SITE.TXT", "SITE.TXT", false, true},
      {".\\SETUP.EXE", "SETUP.EXE", false, true},
      {"..\\SETUP.EXE", "SETUP.EXE", false, true},
      {"setup.exe", "setup.exe", false, true},  // both upper-cased
      {"*", "", false, true},
      {"*", "A\\B\\C", true, true},
      {"DATA\\", "DATA\\X", true, false},  // empty last component matches empty names only
      {"S?TUP.*", "DISK1\\SETUP.EXE", true, true},
      {"S?TUP.*", "DISK1\\SETUP.EXE", false, false},
  };
  for (const SelectionCase& c : cases) {
    EXPECT_EQ(MatchSelection(c.pattern, c.member, c.recursive), c.claims ? 0 : -1)
        << c.pattern << " vs " << c.member << (c.recursive ? " (recursive)" : "");
  }
}

TEST_F(PatternTest, SelectionMatchLeavesEntryAndNameUntouched) {
  const char pattern[] = "c:\\data\\*.*";
  const char member[] = "disk1\\readme";
  char patternCopy[sizeof pattern];
  char memberCopy[sizeof member];
  std::memcpy(patternCopy, pattern, sizeof pattern);
  std::memcpy(memberCopy, member, sizeof member);
  EXPECT_EQ(MatchSelection(patternCopy, memberCopy, true), 0);
  EXPECT_STREQ(patternCopy, pattern);
  EXPECT_STREQ(memberCopy, member);
}

TEST_F(PatternTest, OverlongSelectionInputsDoNotMatchOrOverflow) {
  const std::string longName(300, 'A');
  EXPECT_EQ(MatchSelection("*", longName.c_str(), false), -1);
  const std::string longPattern = std::string(300, '*');
  EXPECT_EQ(MatchSelection(longPattern.c_str(), "A", false), -1);
  // The largest inputs that fit still match.
  const std::string fitting(kNameField - 1, 'B');
  EXPECT_EQ(MatchSelection("B*", fitting.c_str(), false), 0);
  EXPECT_EQ(MatchSelection(fitting.c_str(), fitting.c_str(), true), 0);
}

TEST_F(PatternTest, OnlyStarQuestionAndBracketMakeAPatternWild) {
  const struct {
    const char* pattern;
    bool literal;
  } cases[] = {
      {"SETUP.INI", true}, {"+.EXE", true},  {"A\\B", true},  {"", true},
      {"*.INI", false},    {"SETUP.?", false}, {"[AB]", false}, {"X]", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLiteralPattern(c.pattern), c.literal) << c.pattern;
}

}  // namespace
}  // namespace stub16
