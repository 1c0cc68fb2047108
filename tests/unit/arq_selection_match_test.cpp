// The matcher behind the patterns users type to arq: a shell's rules, with
// letter case ignored, where the engine's own matcher would surprise.
#include "tools/arq/selection_match.h"

#include <gtest/gtest.h>

namespace stub16::arq {
namespace {

struct Case {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(ArqSelectionMatch, FollowsTheShellsRules) {
  const Case cases[] = {
      // "*" backtracks: the engine takes the first "." and gives up.
      {"*.GZ", "CHANGELOG.DEBIAN.GZ", true},
      {"*A", "BAXA", true},
      {"*?.TXT", "AB.TXT", true},
      {"*.*", "README", false},
      {"*", "", true},
      {"A*", "A", true},
      {"*X*Y*", "AXBXCY", true},
      {"*X*Y", "AXBXCYZ", false},
      // "+" is a character like any other.
      {"G++", "G++", true},
      {"G++", "GCC", false},
      {"+.EXE", "A.EXE", false},
      // "?" takes exactly one character.
      {"S?TUP.*", "SETUP.EXE", true},
      {"?", "", false},
      {"??", "A", false},
      // Letter case is ignored, in literals and in ranges.
      {"readme.TXT", "README.txt", true},
      {"[a-c]*", "BETA", true},
      {"[A-C]*", "beta", true},
      {"[a-c]*", "DELTA", false},
      // Sets: negation, a "]" first is a member, "-" at an end is itself.
      {"[!A-C]*", "DELTA", true},
      {"[^A-C]*", "BETA", false},
      {"[]]X", "]X", true},
      {"[!]]X", "]X", false},
      {"[A-]", "-", true},
      {"[-A]", "-", true},
      {"*[XY]", "ABX", true},
      {"X[0-9][0-9]", "X42", true},
      {"X[0-9][0-9]", "X4", false},
      // Bytes above 127 are themselves, compared exactly.
      {"\xe9*", "\xe9T", true},
      {"\xe9*", "\xc9T", false},
      // Everything else is literal, a backslash included.
      {"A\\B", "A\\B", true},
      {"A.B", "AXB", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShellMatch(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

TEST(ArqSelectionMatch, RefusesSetsThatAreNotClosed) {
  EXPECT_FALSE(ShellPatternValid("[A-"));
  EXPECT_FALSE(ShellPatternValid("A["));
  EXPECT_FALSE(ShellPatternValid("[]"));  // "]" right after "[" is a member
  EXPECT_TRUE(ShellPatternValid("[]]"));
  EXPECT_TRUE(ShellPatternValid("[!A-Z]*"));
  EXPECT_TRUE(ShellPatternValid("A]"));
}

TEST(ArqSelectionMatch, StarsDoNotBlowUp) {
  // Backtracking to the last star only keeps this linear per star.
  const std::string name(4000, 'A');
  EXPECT_FALSE(ShellMatch("*A*A*A*A*A*A*A*A*B", name));
  EXPECT_TRUE(ShellMatch("*A*A*A*A*A*A*A*A*", name));
}

}  // namespace
}  // namespace stub16::arq
