// Files written ahead: an unnamed file takes bytes from a worker and then
// stands in for a stream's new file, or goes without a trace.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class PlatformUnnamed : public test::ScratchTest {
 protected:
  // The names in a host directory, sorted.
  std::string Names(const std::string& rel) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Host(rel))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + " ";
    return out;
  }
};

TEST_F(PlatformUnnamed, WrittenOnAnotherThreadThenAdoptedByANewFilesStream) {
  ASSERT_EQ(host::MakeDirectory(Dos("OUT").c_str()), 0);
  host::UnnamedFile* f = host::CreateUnnamedFile(Dos("OUT").c_str());
  if (f == nullptr) GTEST_SKIP() << "this host makes no unnamed files";
  const std::string bytes(300000, 'b');
  std::size_t put = 0;
  std::thread worker([&] { put = host::WriteUnnamedFile(f, bytes.data(), bytes.size()); });
  worker.join();
  EXPECT_EQ(put, bytes.size());
  EXPECT_EQ(Names("OUT"), "") << "an unnamed file has no name";

  host::Stream* s = host::Open(Dos("OUT\\CX00001.$$$").c_str(), "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(host::AdoptUnnamedFile(s, f));
  host::DropUnnamedFile(f);
  // The stream goes on behind the adopted bytes, and its time and mode go
  // to the file in place.
  EXPECT_EQ(host::Tell(s), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(host::Write(s, "end", 3), 3u);
  EXPECT_EQ(host::SetStreamTime(s, 836470800), 0);
  EXPECT_EQ(host::Close(s), 0);
  EXPECT_EQ(test::ReadHostFile(Host("OUT/CX00001.$$$")), test::Bytes(bytes + "end"));
  struct stat st;
  ASSERT_EQ(stat(Host("OUT/CX00001.$$$").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 836470800);
  EXPECT_EQ(Names("OUT"), "CX00001.$$$ ") << "nothing else is left in the directory";
}

TEST_F(PlatformUnnamed, AStreamWithBytesOfItsOwnOrAnOldFileKeepsThem) {
  ASSERT_EQ(host::MakeDirectory(Dos("OUT").c_str()), 0);
  test::WriteHostFile(Host("OUT/OLD.DAT"), "old");
  host::UnnamedFile* f = host::CreateUnnamedFile(Dos("OUT").c_str());
  if (f == nullptr) GTEST_SKIP() << "this host makes no unnamed files";
  ASSERT_EQ(host::WriteUnnamedFile(f, "ahead", 5), 5u);

  host::Stream* written = host::Open(Dos("OUT\\NEW.DAT").c_str(), "wb");
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(host::Write(written, "mine", 4), 4u);
  EXPECT_FALSE(host::AdoptUnnamedFile(written, f));
  EXPECT_EQ(host::Close(written), 0);
  EXPECT_EQ(test::ReadHostFile(Host("OUT/NEW.DAT")), test::Bytes("mine"));

  // A file that was there before the stream cut it is not the stream's own
  // new file.
  host::Stream* old = host::Open(Dos("OUT\\OLD.DAT").c_str(), "wb");
  ASSERT_NE(old, nullptr);
  EXPECT_FALSE(host::AdoptUnnamedFile(old, f));
  EXPECT_EQ(host::Close(old), 0);

  host::DropUnnamedFile(f);
  EXPECT_EQ(Names("OUT"), "NEW.DAT OLD.DAT ");
}

TEST_F(PlatformUnnamed, NoneWhereAHookWatchesTheCallsOrNoDirectoryIsThere) {
  EXPECT_EQ(host::CreateUnnamedFile(Dos("MISSING").c_str()), nullptr);
  host::SetIoHook([](host::IoCall, const char*, std::size_t*) { return 0; });
  EXPECT_EQ(host::CreateUnnamedFile(Dos("").c_str()), nullptr);
  host::SetIoHook(nullptr);
}

}  // namespace
}  // namespace stub16
