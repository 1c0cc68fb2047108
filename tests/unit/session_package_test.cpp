// The package scenario: an archive behind a program image is found, walked
// and listed, then expanded into a directory of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class PackageScenario : public test::ScratchTest {};

TEST_F(PackageScenario, ListsAndExpandsThePackageBehindItsProgramImage) {
  ASSERT_EQ(EngineInit(), 0);
  std::string package = host::FromHostPath(test::VectorFile("package-basic.exe").c_str());
  std::vector<char> path(package.begin(), package.end());
  path.push_back('\0');
  ASSERT_EQ(OpenArchive(path.data(), kOpenRecursive | kOpenFlag2 | kOpenTextConversion | kOpenReadOnly), 0);
  std::printf("%s: archive at offset %d\n", package.c_str(), static_cast<int>(ArchiveStartOffset()));

  MemberRecord record = FreshRecord();
  record.inputHandle = Engine().archiveHandle;
  int count = 0;
  std::uint32_t total = 0;
  for (std::int16_t r = ReadFirstMember(&record); r == 0; r = ReadNextMember(&record)) {
    std::printf("  %-28s %8u -> %8u  %s  %08X\n", record.name, static_cast<unsigned>(record.originalSize),
                static_cast<unsigned>(record.packedSize), record.method == 2 ? "compressed" : "stored    ",
                static_cast<unsigned>(record.checksum));
    ++count;
    total += record.originalSize;
  }
  std::printf("  %d members, %u bytes\n", count, static_cast<unsigned>(total));
  EXPECT_GT(count, 0);

  // Processing walks from where the archive handle stands: back to the start.
  ASSERT_EQ(FileSeek(Engine().archiveHandle, 0, 0), 0);
  ASSERT_EQ(AddSelection("*", "C:\\OUT"), 0);
  EXPECT_EQ(ProcessArchive(), 0);
  EXPECT_EQ(CloseArchive(), 0);
  EngineTerm();
  EXPECT_TRUE(test::HostExists(Host("OUT")));
}

}  // namespace
}  // namespace stub16
