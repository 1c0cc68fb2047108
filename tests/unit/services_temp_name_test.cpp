// Temporary names: layout, the rising process-wide counter, its wrap, the
// length limit of the result buffer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/host.h"
#include "services/services.h"
#include "services/services_internal.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

using test::ScratchTest;

class ServicesTempName : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    test::WriteHostFile(Host("TEMP/.keep"), "");
  }
  // PathTempName's result as a string, released.
  std::string Temp(const char* dir, const char* prefix) {
    char* name = PathTempName(dir, prefix);
    if (name == nullptr) return "(null)";
    std::string out = name;
    MemFree(name);
    return out;
  }
};

TEST_F(ServicesTempName, FirstNameOfTheProcessIsNumberOne) {
  EXPECT_EQ(Temp("C:\\TEMP", "CX"), "C:\\TEMP\\CX00001.$$$");
  EXPECT_EQ(Temp("C:\\TEMP", "CX"), "C:\\TEMP\\CX00002.$$$");  // never reset
}

TEST_F(ServicesTempName, LayoutOfDirectoryAndPrefix) {
  struct Case {
    const char* dir;
    const char* prefix;
    const char* expect;
  } cases[] = {
      {"C:\\TEMP", "CX", "C:\\TEMP\\CX00001.$$$"},
      {"C:\\TEMP\\", "CX", "C:\\TEMP\\CX00001.$$$"},
      {"C:\\TEMP", "", "C:\\TEMP\\CX00001.$$$"},
      {"C:\\TEMP", "ABCDE", "C:\\TEMP\\ABC00001.$$$"},
      {"C:\\TEMP", "Q", "C:\\TEMP\\Q00001.$$$"},
      {"", "CX", "CX00001.$$$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + "|" + c.prefix);
    SetTempCounterForTests(0);
    EXPECT_EQ(Temp(c.dir, c.prefix), c.expect);
  }
  EXPECT_EQ(PathTempName(nullptr, "CX"), nullptr);
  EXPECT_EQ(PathTempName("C:\\TEMP", nullptr), nullptr);
}

TEST_F(ServicesTempName, TakenNamesArePassedOver) {
  test::WriteHostFile(Host("TEMP/CX00001.$$$"), "");
  std::filesystem::create_directory(Host("TEMP/CX00002.$$$"));  // a directory takes the name too
  test::WriteHostFile(Host("TEMP/cx00003.$$$"), "");  // names match without regard to case
  test::WriteHostFile(Host("TEMP/CX00004.$$$"), "");
  chmod(Host("TEMP/CX00004.$$$").c_str(), 0);  // exists even when it cannot be read
  EXPECT_EQ(Temp("C:\\TEMP", "CX"), "C:\\TEMP\\CX00005.$$$");
}

TEST_F(ServicesTempName, FullFileTableDoesNotMakeTakenNamesLookFree) {
  test::WriteHostFile(Host("TEMP/CX00001.$$$"), "");
  test::WriteHostFile(Host("f"), "");
  for (int i = 0; i < kFileSlots; ++i) ASSERT_EQ(FileOpen(Dos("f").c_str(), kOpenRead), i);
  EXPECT_EQ(Temp("C:\\TEMP", "CX"), "C:\\TEMP\\CX00002.$$$");
}

TEST_F(ServicesTempName, CounterWrapsPastTheLastNumber) {
  SetTempCounterForTests(65534);
  EXPECT_EQ(Temp("C:\\TEMP", "CX"), "C:\\TEMP\\CX65535.$$$");
  EXPECT_EQ(Temp("C:\\TEMP", "CX"), "C:\\TEMP\\CX00001.$$$");  // 0 is skipped

  test::WriteHostFile(Host("TEMP/CX65535.$$$"), "");
  test::WriteHostFile(Host("TEMP/CX00001.$$$"), "");
  SetTempCounterForTests(65534);
  EXPECT_EQ(Temp("C:\\TEMP", "CX"), "C:\\TEMP\\CX00002.$$$");
}

TEST_F(ServicesTempName, GivesUpOnlyWhenEveryNumberIsTaken) {
  for (unsigned n = 1; n <= 65535; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/TEMP/CX%05u.$$$", n);
    const int fd = ::open((root_ + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  SetTempCounterForTests(40000);
  EXPECT_EQ(PathTempName("C:\\TEMP", "CX"), nullptr);
  ASSERT_EQ(::unlink(Host("TEMP/CX12345.$$$").c_str()), 0);
  EXPECT_EQ(Temp("C:\\TEMP", "CX"), "C:\\TEMP\\CX12345.$$$");
}

TEST_F(ServicesTempName, ResultLongerThanItsBufferIsRefused) {
  // The directory of a 268-character output path holds up to 267
  // characters with its backslash: with three prefix characters,
  // "nnnnn.$$$" and the NUL that fills the 280 bytes exactly.
  const std::string fits = "C:\\" + std::string(263, 'D');
  const std::string name = Temp(fits.c_str(), "ABC");
  EXPECT_EQ(name.size(), 279u);
  EXPECT_EQ(name.substr(0, 267), fits + "\\");
  EXPECT_EQ(Temp((fits + "E").c_str(), "ABC"), "(null)");
  EXPECT_EQ(Temp((fits + "\\").c_str(), "ABC").size(), 279u);  // no second backslash needed
  EXPECT_EQ(Temp((fits + "E").c_str(), "AB").size(), 279u);
  // A 260-character directory and the engine's "CX": 271 characters.
  EXPECT_EQ(Temp(("C:\\" + std::string(256, 'S') + "\\").c_str(), "CX").size(), 271u);
}

TEST_F(ServicesTempName, OutOfMemoryGivesNull) {
  host::FailAllocations(1);
  EXPECT_EQ(PathTempName("C:\\TEMP", "CX"), nullptr);
}

}  // namespace
}  // namespace stub16
