// Closing a changed archive makes the new one durable (the work file synced
// before it takes the archive's name, the directory after), and a work
// directory on the archive's own file system is renamed into place rather
// than copied. Extraction puts files in place without syncs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

struct Call {
  host::IoCall call;
  std::string path;
};
std::vector<Call> g_calls;

int Watch(host::IoCall call, const char* hostPath, std::size_t*) {
  if (call == host::IoCall::Sync || call == host::IoCall::Rename || call == host::IoCall::Open) {
    g_calls.push_back({call, hostPath});
  }
  return 0;
}

std::vector<Call> Of(host::IoCall kind) {
  std::vector<Call> out;
  for (const Call& c : g_calls)
    if (c.call == kind) out.push_back(c);
  return out;
}

class CloseDurableTest : public test::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    g_calls.clear();
    ASSERT_EQ(EngineInit(), 0);
    test::TestMember a;
    a.name = "A.TXT";
    a.data = test::Bytes("alpha");
    test::TestMember b;
    b.name = "B.TXT";
    b.data = test::Bytes("bravo");
    test::WriteHostFile(Host("A.ARQ"), test::MakeArchive({a, b}));
  }
  void TearDown() override {
    host::SetIoHook(nullptr);
    CloseArchive();
    EngineTerm();
    ScratchTest::TearDown();
  }
  // Deletes A.TXT from the archive; only the close is watched.
  void DeleteAAndWatchTheClose() {
    ASSERT_EQ(OpenA(), 0);
    ASSERT_EQ(DeleteMembers("A.TXT"), 0);
    ASSERT_EQ(ProcessArchive(), 0);
    host::SetIoHook(Watch);
    ASSERT_EQ(CloseArchive(), 0);
    host::SetIoHook(nullptr);
  }
  std::int16_t OpenA() {
    std::string path = Dos("A.ARQ");
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    return OpenArchive(buf.data(), 0);
  }
};

TEST_F(CloseDurableTest, NewArchiveIsSyncedBeforeAndItsDirectoryAfterItTakesTheName) {
  ASSERT_NO_FATAL_FAILURE(DeleteAAndWatchTheClose());

  const std::vector<Call> syncs = Of(host::IoCall::Sync);
  const std::vector<Call> renames = Of(host::IoCall::Rename);
  ASSERT_EQ(renames.size(), 1u);
  ASSERT_EQ(syncs.size(), 2u);
  EXPECT_EQ(syncs[0].path, renames[0].path);  // the work file, under its own name
  const std::string root = Host("");
  EXPECT_EQ(syncs[1].path, root.substr(0, root.size() - 1));  // the directory that now holds the archive
}

TEST_F(CloseDurableTest, WorkDirectoryOnTheArchivesFileSystemIsRenamedNotCopied) {
  test::WriteHostFile(Host("work/.keep"), std::string());
  ASSERT_EQ(SetWorkDirectory(Dos("work").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(DeleteAAndWatchTheClose());

  // No copy: nothing is opened, and the one rename starts in the work directory.
  EXPECT_TRUE(Of(host::IoCall::Open).empty());
  const std::vector<Call> renames = Of(host::IoCall::Rename);
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].path.rfind(Host("work/"), 0), 0u) << renames[0].path;
  // The work file first; then both directories the rename changed.
  const std::vector<Call> syncs = Of(host::IoCall::Sync);
  ASSERT_EQ(syncs.size(), 3u);
  EXPECT_EQ(syncs[0].path, renames[0].path);
  const std::string root = Host("");
  std::vector<std::string> dirs{syncs[1].path, syncs[2].path};
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs, (std::vector<std::string>{root.substr(0, root.size() - 1), Host("work")}));
}

TEST_F(CloseDurableTest, ExtractionPutsFilesInPlaceWithoutSyncs) {
  ASSERT_EQ(OpenA(), 0);
  ASSERT_EQ(AddSelection("*", Dos("out\\").c_str()), 0);
  host::SetIoHook(Watch);
  ASSERT_EQ(ProcessArchive(), 0);
  host::SetIoHook(nullptr);
  EXPECT_EQ(Of(host::IoCall::Rename).size(), 2u);
  EXPECT_TRUE(Of(host::IoCall::Sync).empty());
  EXPECT_EQ(test::ReadHostFile(Host("OUT/B.TXT")), test::Bytes("bravo"));
}

}  // namespace
}  // namespace stub16
