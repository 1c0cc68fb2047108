// The current directory held while files are named: relative paths are
// measured from the directory of the first hold, whatever the process does
// meanwhile, and from the current one again once the last hold ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "building/add_internal.h"
#include "building/add_phase_internal.h"
#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class HeldDirectory : public test::ScratchTest {
 protected:
  void SetUp() override {
    test::ScratchTest::SetUp();
    saved_ = std::filesystem::current_path();
    std::filesystem::create_directories(Host("one"));
    std::filesystem::create_directories(Host("two"));
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    test::ScratchTest::TearDown();
  }

  // The absolute form AbsolutePath gives for a relative name.
  static std::string Absolute(const char* relative) {
    char out[kBuildPathMax];
    EXPECT_TRUE(AbsolutePath(relative, out, sizeof out));
    return out;
  }
  // The absolute form of a name in the current directory, as the engine
  // spells it.
  static std::string Here(const char* name) {
    std::string dos;
    EXPECT_TRUE(host::CurrentDirectory(host::CurrentDrive(), dos));
    std::string upper = dos + "\\" + name;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper;
  }

  std::filesystem::path saved_;
};

TEST_F(HeldDirectory, NamesAreMeasuredFromTheDirectoryOfTheFirstHold) {
  std::filesystem::current_path(Host("one"));
  const std::string inOne = Here("A.TXT");
  std::filesystem::current_path(Host("two"));
  const std::string inTwo = Here("A.TXT");
  ASSERT_NE(inOne, inTwo);

  std::filesystem::current_path(Host("one"));
  {
    const host::CurrentDirectoryHold outer;
    std::filesystem::current_path(Host("two"));
    EXPECT_EQ(Absolute("a.txt"), inOne);
    {
      const host::CurrentDirectoryHold inner;  // nested: still the first one's
      EXPECT_EQ(Absolute("a.txt"), inOne);
    }
    EXPECT_EQ(Absolute("a.txt"), inOne);
  }
  EXPECT_EQ(Absolute("a.txt"), inTwo);
  // The add phase's span holds it too.
  BeginMemberTable();
  std::filesystem::current_path(Host("one"));
  EXPECT_EQ(Absolute("a.txt"), inTwo);
  EndMemberTable();
  EXPECT_EQ(Absolute("a.txt"), inOne);
  EndMemberTable();  // a second end releases nothing more
  EXPECT_EQ(Absolute("a.txt"), inOne);
}

}  // namespace
}  // namespace stub16
