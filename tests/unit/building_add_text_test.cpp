// TestTextFile: the limits scale with the length, and each is exact.
#include <gtest/gtest.h>

#include <string>

#include "building/add.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

// `length` bytes of printable text holding the given counts of line feeds,
// NULs, carriage returns and bytes above 127.
std::string Content(std::size_t length, int lineFeeds, int nuls, int returns, int high) {
  std::string text(length, 'a');
  std::size_t at = 0;
  auto put = [&](int count, char c) {
    for (int i = 0; i < count; ++i) text[at++] = c;
  };
  put(lineFeeds, '\n');
  put(nuls, '\0');
  put(returns, '\r');
  put(high, static_cast<char>(0xE9));
  return text;
}

struct TextCase {
  const char* what;
  std::size_t length;
  int lineFeeds, nuls, returns, high;
  std::int16_t expected;
};

class TextTest : public test::ScratchTest {};

TEST_F(TextTest, LimitsScaleWithLengthAndAreInclusive) {
  // 1000 bytes: 21 NULs, 101 odd bytes, 3 lines; 100 bytes: 11 odd bytes, 1 line.
  const TextCase cases[] = {
      {"printable with 3 lines and 21 NULs", 1000, 3, 21, 0, 0, -1},
      {"22 NULs", 1000, 3, 22, 0, 0, 0},
      {"101 bytes above 127", 1000, 3, 0, 0, 101, -1},
      {"102 bytes above 127", 1000, 3, 0, 0, 102, 0},
      {"2 lines only", 1000, 2, 0, 0, 0, 0},
      {"no line feed at all", 1000, 0, 0, 0, 0, 0},
      {"11 carriage returns, 11 line feeds", 100, 11, 0, 11, 0, -1},
      {"12 carriage returns", 100, 11, 0, 12, 0, 0},
      {"a single line feed", 1, 1, 0, 0, 0, -1},
  };
  for (const TextCase& c : cases) {
    test::WriteHostFile(Host("F.TXT"), Content(c.length, c.lineFeeds, c.nuls, c.returns, c.high));
    EXPECT_EQ(TestTextFile(Dos("F.TXT").c_str()), c.expected) << c.what;
  }
}

TEST_F(TextTest, TabsAreNotOddBytes) {
  std::string text(100, '\t');
  text[0] = '\n';
  test::WriteHostFile(Host("TABS.TXT"), text);
  EXPECT_EQ(TestTextFile(Dos("TABS.TXT").c_str()), -1);
}

TEST_F(TextTest, EmptyOrMissingFileIsNeither) {
  test::WriteHostFile(Host("EMPTY"), std::string());
  EXPECT_EQ(TestTextFile(Dos("EMPTY").c_str()), kErrBadHandle);
  EXPECT_EQ(TestTextFile(Dos("MISSING").c_str()), kErrBadHandle);
  EXPECT_EQ(TestTextFile(nullptr), kErrBadArgument);
}

}  // namespace
}  // namespace stub16
