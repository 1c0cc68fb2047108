// The file-system seam under arq's file side, on whichever host runs it:
// identity through second names, replacing an existing file, links seen and
// not followed, notes made in one step, and descriptors.
#include "tools/arq/host_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace stub16::arq {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch directory of its own and runs the files:: calls there on real files.
// SetUp names the directory after the running test and keeps its resolved path in dir_, from which
// Path, Write and Read build every name, so the tests pass short names only. Write and Read go
// through standard streams, which lets a test check what a files:: call did without relying on
// another one. TearDown removes the tree again. The path test uses no fixture, since it works on
// strings alone.
class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ignored;
    const fs::path base = fs::temp_directory_path(ignored) / ("arq-host-files-" + name);
    // A tree left by an interrupted run must go first: create_directories returns false for a
    // directory that already exists, and the assertion below would fail.
    fs::remove_all(base, ignored);
    ASSERT_TRUE(fs::create_directories(base));
    std::string real;
    // The temporary directory may be reached through a link, so the resolved spelling is kept; the
    // descriptor test compares dir_ as a string.
    ASSERT_TRUE(files::RealPath(files::FromFsPath(base), &real));
    dir_ = real;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(files::FsPath(dir_), ignored);
  }

  std::string Path(const std::string& name) const { return files::Join(dir_, name); }

  // The stream closes on return, so the bytes are in the file before the next call looks at it.
  // Binary mode keeps sizes exact on every host. The parent directory must already exist.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream out(files::FsPath(Path(name)), std::ios::binary);
    out << text;
  }

  // A file that cannot be opened reads as an empty string, not as a failure.
  std::string Read(const std::string& name) const {
    std::ifstream in(files::FsPath(Path(name)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

TEST(HostFilesPaths, SplitAndJoinKeepTheRootWhole) {
  EXPECT_EQ(files::DirectoryOf("/a/b"), "/a");
  EXPECT_EQ(files::DirectoryOf("/a"), "/");
  EXPECT_EQ(files::DirectoryOf("a"), ".");
  EXPECT_EQ(files::BaseOf("/a/b"), "b");
  EXPECT_EQ(files::BaseOf("b"), "b");
  EXPECT_EQ(files::Join("/", "x"), "/x");
  EXPECT_EQ(files::Join("/a", "x"), "/a/x");
  EXPECT_EQ(files::RootOf("/a"), "/");
  EXPECT_EQ(files::RootOf("a/b"), "");
  // What the system spells its own way comes back in the generic form.
  EXPECT_EQ(files::Generic(files::Native("/a/b")), "/a/b");
  EXPECT_TRUE(files::SamePath("/a/b", "/a/b"));
  EXPECT_FALSE(files::SamePath("/a/b", "/a/c"));
}

TEST_F(HostFilesTest, ASecondNameIsTheSameFileAndACopyIsNot) {
  Write("a", "archive");
  ASSERT_TRUE(files::HardLink(Path("a"), Path("b")));
  // The copy also serves as the taken name for the refused HardLink at the end.
  ASSERT_TRUE(files::CopyContents(Path("a"), Path("c")));
  files::FileInfo a, b, c;
  ASSERT_TRUE(files::Status(Path("a"), &a));
  ASSERT_TRUE(files::Status(Path("b"), &b));
  ASSERT_TRUE(files::Status(Path("c"), &c));
  EXPECT_EQ(a.kind, files::Kind::File);
  EXPECT_EQ(a.size, 7u);
  EXPECT_EQ(a.id, b.id);
  EXPECT_NE(a.id, c.id);
  EXPECT_EQ(Read("c"), "archive");
  // A second name is no link: the file is the same whichever name opened it.
  ASSERT_TRUE(files::LinkStatus(Path("b"), &b));
  EXPECT_EQ(b.kind, files::Kind::File);
  EXPECT_EQ(b.id, a.id);
  // A name that is taken is never replaced by a second name.
  EXPECT_FALSE(files::HardLink(Path("a"), Path("c")));
  EXPECT_EQ(errno, EEXIST);
}

TEST_F(HostFilesTest, RenameOverReplacesAnExistingFileInOneStep) {
  Write("old", "old archive");
  Write("new", "new archive");
  files::FileInfo before;
  // The id is taken under the name "new"; finding it under "old" afterwards shows that the file
  // itself moved and its bytes were not copied into the old one.
  ASSERT_TRUE(files::Status(Path("new"), &before));
  ASSERT_TRUE(files::RenameOver(Path("new"), Path("old")));
  files::FileInfo after;
  ASSERT_TRUE(files::Status(Path("old"), &after));
  EXPECT_EQ(after.id, before.id);
  EXPECT_EQ(Read("old"), "new archive");
  EXPECT_FALSE(files::Status(Path("new"), &after));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(HostFilesTest, LinksAreSeenAsLinksAndNeverFollowedByLinkStatus) {
  ASSERT_TRUE(fs::create_directory(files::FsPath(Path("real"))));
  Write("real/inside", "x");
  std::error_code failed;
  fs::create_directory_symlink(files::FsPath(Path("real")), files::FsPath(Path("link")), failed);
  if (failed) GTEST_SKIP() << "this host makes no symbolic links here: " << failed.message();
  // "gone" is never created, so this link dangles and its target is listed as Missing.
  fs::create_symlink(files::FsPath(Path("gone")), files::FsPath(Path("broken")), failed);
  ASSERT_FALSE(failed);

  files::FileInfo info;
  ASSERT_TRUE(files::LinkStatus(Path("link"), &info));
  EXPECT_EQ(info.kind, files::Kind::Link);
  ASSERT_TRUE(files::Status(Path("link"), &info));
  EXPECT_EQ(info.kind, files::Kind::Directory);

  std::vector<files::DirEntry> entries;
  ASSERT_TRUE(files::ListDirectory(dir_, &entries));
  // One level only: "real/inside" is not counted, nor are "." and "..".
  ASSERT_EQ(entries.size(), 3u);
  // The order of entries is left open, so each is recognised by its name.
  for (const files::DirEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    if (entry.name == "real") {
      EXPECT_EQ(entry.kind, files::Kind::Directory);
      EXPECT_EQ(entry.target, files::Kind::Directory);
    } else if (entry.name == "link") {
      EXPECT_EQ(entry.kind, files::Kind::Link);
      EXPECT_EQ(entry.target, files::Kind::Directory);
    } else {
      EXPECT_EQ(entry.name, "broken");
      EXPECT_EQ(entry.kind, files::Kind::Link);
      EXPECT_EQ(entry.target, files::Kind::Missing);
    }
  }
}

TEST_F(HostFilesTest, ANoteIsMadeOnceAndReadBackWhole) {
  std::string text;
  EXPECT_FALSE(files::ReadNote(Path("note"), &text));
  ASSERT_TRUE(files::WriteNote(Path("note"), "my archive.arq"));
  ASSERT_TRUE(files::ReadNote(Path("note"), &text));
  EXPECT_EQ(text, "my archive.arq");
  // A second run's note never replaces the first one's.
  EXPECT_FALSE(files::WriteNote(Path("note"), "other.arq"));
  ASSERT_TRUE(files::ReadNote(Path("note"), &text));
  EXPECT_EQ(text, "my archive.arq");
}

TEST_F(HostFilesTest, DescriptorsWriteSeekAndReadBack) {
  std::string made;
  const int fd = files::CreateUnique(Path(".pkg."), &made);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(files::DirectoryOf(made), dir_);
  // rfind with position 0 tests the start only: it gives 0 for a name beginning with ".pkg." and
  // npos otherwise.
  EXPECT_EQ(files::BaseOf(made).rfind(".pkg.", 0), 0u);
  EXPECT_EQ(files::WriteSome(fd, "0123456789", 10), 10);
  ASSERT_TRUE(files::CloseFile(fd));
  EXPECT_TRUE(files::SyncData(made));

  const int in = files::OpenForReading(made);
  ASSERT_GE(in, 0);
  // Ten bytes less the six skipped leave four, "6789"; the zeroed buffer ends the string behind
  // them.
  ASSERT_TRUE(files::SeekTo(in, 6));
  char buffer[16] = {};
  EXPECT_EQ(files::ReadSome(in, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer), "6789");
  // At the end of the file a read gives 0, which is distinct from an error.
  EXPECT_EQ(files::ReadSome(in, buffer, sizeof buffer), 0);
  EXPECT_TRUE(files::CloseFile(in));
  EXPECT_LT(files::OpenForReading(Path("missing")), 0);
}

TEST_F(HostFilesTest, TheOwnersWritePermissionComesAndGoes) {
  Write("f", "x");
  files::FileInfo info;
  ASSERT_TRUE(files::SetPermissions(Path("f"), 0444));
  ASSERT_TRUE(files::Status(Path("f"), &info));
  // Only the owner's write bit, 0200, is compared: 0444 lacks it and 0644 has it. The other bits
  // are left unchecked because hosts differ in which they keep.
  EXPECT_EQ(info.permissions & 0200, 0u);
  ASSERT_TRUE(files::SetPermissions(Path("f"), 0644));
  ASSERT_TRUE(files::Status(Path("f"), &info));
  EXPECT_NE(info.permissions & 0200, 0u);
}

}  // namespace
}  // namespace stub16::arq
