// OwnedString: ownership through every replacing operation, the size that
// must never call a long text empty, and the case-blind search the preamble
// reader relies on for its prompt flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/owned_string.h"
#include "platform/host.h"

namespace stub16 {
namespace {

class OwnedStringTest : public ::testing::Test {
 protected:
  void TearDown() override { host::FailAllocations(0, 0); }
};

TEST_F(OwnedStringTest, AssignNullReleasesTheBlockAndReadsAsEmpty) {
  OwnedString s;
  ASSERT_NE(s.Assign("text"), nullptr);
  EXPECT_EQ(s.Assign(nullptr), nullptr);
  EXPECT_EQ(s.Get(), nullptr);
  EXPECT_STREQ(s.Text(), "");
  EXPECT_EQ(s.Size(), 0);
}

TEST_F(OwnedStringTest, AppendBuildsAFreshBlockFromOldTextAndSource) {
  OwnedString s;
  s.Append("abc");  // to an empty holder: a copy of the source
  EXPECT_STREQ(s.Text(), "abc");
  const char* before = s.Get();
  s.Append("");
  EXPECT_STREQ(s.Text(), "abc");
  EXPECT_NE(s.Get(), before);  // a new block, the old one released
  s.Append("\\def");
  EXPECT_STREQ(s.Text(), "abc\\def");
}

TEST_F(OwnedStringTest, SizeOfAnEmptyTextIsZeroAndAHugeTextIsNeverZero) {
  OwnedString s;
  EXPECT_EQ(s.Size(), 0);
  s.Assign("");
  EXPECT_EQ(s.Size(), 0);  // held but empty: 0, not 1
  s.Assign("TRUE");
  EXPECT_EQ(s.Size(), 5);
  // 65535 characters and the terminator do not fit 16 bits; the size must
  // not wrap to 0, which callers read as "no text".
  std::string big(65535, 'x');
  s.Assign(big.c_str());
  EXPECT_EQ(s.Size(), 0xFFFF);
  EXPECT_FALSE(s.Empty());
}

TEST_F(OwnedStringTest, ReserveGivesZeroBytesForTheCountAndItsTerminator) {
  OwnedString s;
  s.Reserve(256);
  ASSERT_NE(s.Get(), nullptr);
  for (int i = 0; i <= 256; ++i) ASSERT_EQ(s.Get()[i], 0) << i;
  EXPECT_EQ(s.Size(), 0);
}

// A preamble string of 65535 bytes asks for 65536 + 1 bytes; a buffer sized
// from the low 16 bits of the count would hold one byte.
TEST_F(OwnedStringTest, ReserveReplaceSizesFromTheFullCountBeyond16Bits) {
  OwnedString s;
  s.Assign("old");
  s.ReserveReplace(65536);
  ASSERT_NE(s.Get(), nullptr);
  std::memset(s.Get(), 'y', 65535);  // the sanitizer build checks the extent
  EXPECT_EQ(s.Get()[65535], 0);
  EXPECT_EQ(s.Get()[65536], 0);
}

TEST_F(OwnedStringTest, ContainsNoCaseMatchesAsciiLettersWithoutRegardToCase) {
  struct Case {
    const char* held;
    const char* needle;
    int expected;
  };
  const Case cases[] = {
      {"FALSE", "false", 1}, {"False", "false", 1}, {"is false", "false", 1}, {"xfalsex", "false", 1},
      {"TRUE", "false", 0},  {"no", "false", 0},    {"fals", "false", 0},     {"fafalse", "false", 1},
      {"abc", "", 1},        {"", "", 1},           {"", "a", 0},
  };
  for (const Case& c : cases) {
    OwnedString s;
    s.Assign(c.held);
    EXPECT_EQ(s.ContainsNoCase(c.needle), c.expected) << c.held << " / " << c.needle;
    EXPECT_STREQ(s.Text(), c.held);  // the held text never changes
  }
  OwnedString none;
  EXPECT_EQ(none.ContainsNoCase("false"), 0);
  EXPECT_EQ(none.ContainsNoCase(""), 0);
}

TEST_F(OwnedStringTest, ToUpperChangesOnlyAsciiLetters) {
  OwnedString s;
  s.Assign("a1\xE9z[`{");
  s.ToUpper();
  EXPECT_STREQ(s.Text(), "A1\xE9Z[`{");
  OwnedString none;
  none.ToUpper();
  EXPECT_EQ(none.Get(), nullptr);
}

TEST_F(OwnedStringTest, OutOfMemoryLeavesEveryHolderValid) {
  OwnedString s;
  s.Assign("keep");
  host::FailAllocations(1);
  s.Append(" more");
  EXPECT_STREQ(s.Text(), "keep");  // unchanged
  host::FailAllocations(1);
  EXPECT_EQ(s.Assign("new"), nullptr);
  EXPECT_EQ(s.Get(), nullptr);  // empty, not dangling
  host::FailAllocations(1);
  OwnedString r;
  r.Reserve(10);
  EXPECT_EQ(r.Get(), nullptr);
  host::FailAllocations(1);
  s.Assign(nullptr);
  s.ReserveReplace(10);
  EXPECT_EQ(s.Get(), nullptr);
}

}  // namespace
}  // namespace stub16
