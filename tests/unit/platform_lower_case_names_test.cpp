// New names in lower case: what does not exist yet is made with lower-case
// ASCII letters, while what exists is still found in any letter case, so a
// name that differs only in case is the same file and never a second one.
#include <gtest/gtest.h>

#include <string>

#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class PlatformLowerCaseNames : public test::ScratchTest {
 protected:
  void TearDown() override {
    host::SetLowerCaseNewNames(false);
    ScratchTest::TearDown();
  }
  static std::string Text(const std::string& host) {
    const auto bytes = test::ReadHostFile(host);
    return std::string(bytes.begin(), bytes.end());
  }
  std::string Resolve(const std::string& dos) {
    std::string out;
    EXPECT_TRUE(host::ToHostPath(dos.c_str(), out)) << dos;
    return out;
  }
};

TEST_F(PlatformLowerCaseNames, OnlyMissingComponentsTurnLowerCase) {
  test::WriteHostFile(Host("Sub/Keep.TXT"), "x");
  test::WriteHostFile(Host("UP/FILE.TXT"), "x");
  host::SetLowerCaseNewNames(true);
  const struct {
    const char* dos;
    std::string host;
  } cases[] = {
      {"C:\\SUB\\KEEP.TXT", Host("Sub/Keep.TXT")},          // exists: as on the host
      {"C:\\UP\\FILE.TXT", Host("UP/FILE.TXT")},            // exists spelt exactly
      {"C:\\SUB\\NEW\\FILE.TXT", Host("Sub/new/file.txt")},  // below an existing directory
      {"C:\\NEW\\DEEP\\NAME.TXT", Host("new/deep/name.txt")},
      {"C:\\SUB\\KEEP.TXT\\X", Host("Sub/Keep.TXT/x")},      // below a file
      // Only ASCII letters: the bytes of other characters stay as they are.
      {"C:\\GR\xc3\x9c\xc3\x9f" "E\\NA\xc3\x8fVE.TXT", Host("gr\xc3\x9c\xc3\x9f" "e/na\xc3\x8fve.txt")},
  };
  for (const auto& c : cases) EXPECT_EQ(Resolve(c.dos), c.host) << c.dos;

  host::SetLowerCaseNewNames(false);
  EXPECT_EQ(Resolve("C:\\SUB\\NEW\\FILE.TXT"), Host("Sub/NEW/FILE.TXT"));
}

TEST_F(PlatformLowerCaseNames, WhatIsMadeGetsLowerCaseAndExistingNamesStayOneFile) {
  test::WriteHostFile(Host("readme.txt"), "old");
  host::SetLowerCaseNewNames(true);
  ASSERT_EQ(host::MakeDirectory("C:\\DOCS"), 0);
  ASSERT_EQ(host::MakeDirectory("C:\\DOCS\\SUB"), 0);
  host::Stream* s = host::Open("C:\\DOCS\\SUB\\NOTE.TXT", "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(host::Close(s), 0);
  EXPECT_TRUE(test::HostEntrySpelt(Host("docs")));
  EXPECT_TRUE(test::HostEntrySpelt(Host("docs/sub")));
  EXPECT_TRUE(test::HostEntrySpelt(Host("docs/sub/note.txt")));
  EXPECT_FALSE(test::HostEntrySpelt(Host("DOCS")));

  // The upper-case name is the file that exists: it is found, never made anew.
  host::Stat found;
  EXPECT_EQ(host::StatPath("C:\\README.TXT", &found), 0);
  s = host::Open("C:\\TEMP.$$$", "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(host::Close(s), 0);
  EXPECT_EQ(host::Rename("C:\\TEMP.$$$", "C:\\README.TXT"), -1);
  EXPECT_EQ(Text(Host("readme.txt")), "old");
  EXPECT_EQ(host::Replace("C:\\TEMP.$$$", "C:\\README.TXT"), 0);
  EXPECT_EQ(Text(Host("readme.txt")), "");
  EXPECT_TRUE(test::HostEntrySpelt(Host("readme.txt")));
  EXPECT_FALSE(test::HostEntrySpelt(Host("README.TXT")));
}

}  // namespace
}  // namespace stub16
