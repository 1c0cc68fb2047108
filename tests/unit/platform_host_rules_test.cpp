// The host layer's rules as every host keeps them: names found without regard
// to case in the entry's own spelling, new names, renames that only change the
// case, replace and read-only refusals, listing, truncation, full disks and
// short writes with their causes. Fixtures are made with std::filesystem only,
// so these run on every host.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

namespace fs = std::filesystem;

// Drives the host layer through DOS paths and checks what it did against the real files. A typical
// test plants files with Make, calls the layer under a differently spelt name on drive C:, which
// stands for root_, and looks at the outcome with Read, Listing or Tail. The I/O hook and the
// lower-case switch outlive a single call, so TearDown resets both before the scratch directory's
// own teardown, even when an ASSERT has ended the test early.
class HostRulesTest : public test::ScratchTest {
 protected:
  void TearDown() override {
    host::SetIoHook(nullptr);
    host::SetLowerCaseNewNames(false);
    ScratchTest::TearDown();
  }
  fs::path At(const std::string& relative) const { return fs::path(root_) / fs::path(relative); }
  void Make(const std::string& relative, const std::string& text) {
    fs::create_directories(At(relative).parent_path());
    std::ofstream(At(relative), std::ios::binary) << text;
  }
  // A missing file reads as an empty string, so comparing with non-empty text also proves that the
  // file is there.
  std::string Read(const std::string& relative) const {
    std::ifstream in(At(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string HostOf(const std::string& dos) const {
    std::string out;
    EXPECT_TRUE(host::ToHostPath(dos.c_str(), out)) << dos;
    return out;
  }
  // The last `count` components of a host path, joined with "/".
  static std::string Tail(const std::string& hostPath, int count) {
    fs::path p(hostPath);
    std::vector<std::string> parts;
    for (const auto& part : p) parts.push_back(part.string());
    std::string out;
    // The subtraction is unsigned, so count must not exceed the number of components; a larger one
    // would wrap and give an empty result. With components "/", "tmp", "Docs", "Read Me.txt" and a
    // count of 2, the loop starts at index 2 and gives "Docs/Read Me.txt".
    for (std::size_t i = parts.size() - static_cast<std::size_t>(count); i < parts.size(); ++i) {
      out += (out.empty() ? "" : "/") + parts[i];
    }
    return out;
  }
  std::vector<std::string> Listing(const std::string& dos) const {
    std::vector<host::DirEntry> entries;
    EXPECT_TRUE(host::ListDirectory(dos.c_str(), entries));
    std::vector<std::string> names;
    // The slash is added after the layer has put the entries in order, so it marks directories
    // without affecting the sorting.
    for (const auto& e : entries) names.push_back(e.name + (e.isDirectory ? "/" : ""));
    return names;
  }
};

TEST_F(HostRulesTest, ExistingEntriesResolveInTheirOwnSpellingAndNewOnesAsGivenOrLowered) {
  Make("Docs/Read Me.txt", "x");
  // Every spelling of an existing path gives one host path: the engine tells
  // a file it reads from the one it writes by comparing them.
  EXPECT_EQ(HostOf("C:\\DOCS\\READ ME.TXT"), HostOf("C:\\docs\\read me.txt"));
  EXPECT_EQ(Tail(HostOf("C:\\DOCS\\READ ME.TXT"), 2), "Docs/Read Me.txt");
  // X does not exist, yet ".." cancels it: dot components are settled without needing the
  // directory they step out of. Forward slashes count as separators too.
  EXPECT_EQ(Tail(HostOf("C:/docs/./X/../Read Me.txt"), 2), "Docs/Read Me.txt");
  EXPECT_EQ(Tail(HostOf("C:\\DOCS\\NEW\\FILE.TXT"), 3), "Docs/NEW/FILE.TXT");
  // The switch must act on a path that was already resolved with it off, and leave the spelling of
  // the existing Docs alone.
  host::SetLowerCaseNewNames(true);
  EXPECT_EQ(Tail(HostOf("C:\\DOCS\\NEW\\FILE.TXT"), 3), "Docs/new/file.txt");
  EXPECT_EQ(Tail(HostOf("C:\\DOCS\\READ ME.TXT"), 2), "Docs/Read Me.txt");
}

TEST_F(HostRulesTest, HostPathsComeBackAsDosPathsOfTheSameEntry) {
  Make("Sub/f.bin", "data");
  const std::string dos = host::FromHostPath(fs::absolute(At("Sub/f.bin")).string().c_str());
  // Guards the index below: a drive letter, a colon and at least one more character.
  ASSERT_GE(dos.size(), 3u);
  EXPECT_EQ(dos[1], ':');
  EXPECT_EQ(dos.find('/'), std::string::npos) << dos;
  // Compares the identity of the file, not its spelling, so the DOS path may be written in any way
  // that leads back to the same entry.
  EXPECT_TRUE(fs::equivalent(HostOf(dos), At("Sub/f.bin"))) << dos;
  host::Stat st;
  ASSERT_EQ(host::StatPath(dos.c_str(), &st), 0);
  EXPECT_EQ(st.size, 4u);
}

TEST_F(HostRulesTest, RenameChangesTheCaseOfItsOwnEntryButNeverTakesAnothersName) {
  Make("Old.TXT", "one");
  Make("Other.txt", "two");
  // Both names resolve to the same entry, so the target exists already; it must be recognised as
  // the source itself and not refused as taken.
  ASSERT_EQ(host::Rename("C:\\OLD.TXT", "C:\\old.txt"), 0);
  EXPECT_EQ(Listing("C:\\"), (std::vector<std::string>{"Other.txt", "old.txt"}));
  // Cleared so that EEXIST below can only come from the refused rename.
  host::ClearLastError();
  EXPECT_EQ(host::Rename("C:\\old.txt", "C:\\OTHER.TXT"), -1);
  EXPECT_EQ(host::LastError().code, EEXIST);
  EXPECT_EQ(Read("Other.txt"), "two");
  EXPECT_EQ(Read("old.txt"), "one");
}

TEST_F(HostRulesTest, ReplaceTakesTheOldNameAndReadOnlyFilesAreRefused) {
  Make("new.tmp", "new");
  Make("keep.dat", "old");
  ASSERT_EQ(host::Replace("C:\\NEW.TMP", "C:\\KEEP.DAT"), 0);
  EXPECT_EQ(Read("keep.dat"), "new");
  EXPECT_FALSE(fs::exists(At("new.tmp")));

  ASSERT_EQ(host::SetMode("C:\\KEEP.DAT", 0x01), 0);  // owner write clear: read-only
  host::Stat st;
  ASSERT_EQ(host::StatPath("C:\\KEEP.DAT", &st), 0);
  EXPECT_TRUE(st.readOnly);
  // Mode 2 asks for write access.
  EXPECT_FALSE(host::Access("C:\\KEEP.DAT", 2));
  Make("again.tmp", "again");
  // The four calls run in the order listed while the array is being initialised; the loop below
  // only reports. Open returns a pointer, so its null is turned into -1 to compare like the
  // others.
  struct Refusal {
    const char* what;
    int result;
  } refusals[] = {
      {"replace", host::ReplaceDurably("C:\\AGAIN.TMP", "C:\\KEEP.DAT")},
      {"remove", host::RemoveFile("C:\\KEEP.DAT")},
      {"set time", host::SetFileTime("C:\\KEEP.DAT", 800000000)},
      {"open for writing", host::Open("C:\\KEEP.DAT", "r+b") == nullptr ? -1 : 0},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(r.result, -1) << r.what;
  EXPECT_EQ(Read("keep.dat"), "new");
  // 0x80 is the owner write bit; setting it again lifts the refusal, so the same removal now
  // succeeds.
  ASSERT_EQ(host::SetMode("C:\\KEEP.DAT", 0x80), 0);
  EXPECT_EQ(host::RemoveFile("C:\\KEEP.DAT"), 0);
}

TEST_F(HostRulesTest, ListingIsSortedBytewiseWithDirectoriesMarked) {
  Make("b.txt", "");
  Make("A/x", "");
  Make("a.txt", "");
  ASSERT_EQ(host::MakeDirectory("C:\\C"), 0);
  EXPECT_EQ(host::MakeDirectory("C:\\C"), -1);
  // Upper-case letters come first in byte order: 'C' is 0x43 and 'a' is 0x61.
  EXPECT_EQ(Listing("C:\\"), (std::vector<std::string>{"A/", "C/", "a.txt", "b.txt"}));
  EXPECT_EQ(host::RemoveDirectory("C:\\A"), -1);  // not empty
  EXPECT_EQ(host::RemoveDirectory("C:\\c"), 0);
  std::vector<host::DirEntry> none;
  EXPECT_FALSE(host::ListDirectory("C:\\MISSING", none));
}

TEST_F(HostRulesTest, TruncateCutsOnlyTheFileOfTheSizeItsWriterKnows) {
  Make("f.bin", "0123456789");
  // The last argument is the size the caller believes the file has. It holds 10 bytes, not 9, so
  // the call fails and cuts nothing.
  EXPECT_EQ(host::TruncateFile("C:\\F.BIN", 4, 9), -1);
  EXPECT_EQ(Read("f.bin"), "0123456789");
  EXPECT_EQ(host::TruncateFile("C:\\F.BIN", 4, 10), 0);
  EXPECT_EQ(Read("f.bin"), "0123");
  EXPECT_EQ(host::TruncateFile("C:\\F.BIN", 8, 4), 0);  // never lengthened
  EXPECT_EQ(Read("f.bin"), "0123");
}

TEST_F(HostRulesTest, TimesAreKeptToTwoSecondsAndSeekTellAndAppendAgree) {
  Make("t.bin", "abc");
  // The odd second is rounded down to the even one, 800000000.
  ASSERT_EQ(host::SetFileTime("C:\\T.BIN", 800000001), 0);
  host::Stat st;
  ASSERT_EQ(host::StatPath("C:\\T.BIN", &st), 0);
  EXPECT_EQ(st.mtime, 800000000);

  host::Stream* s = host::Open("C:\\T.BIN", "ab");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::Write(s, "de", 2), 2u);
  EXPECT_EQ(host::Tell(s), 5);
  EXPECT_EQ(host::Close(s), 0);
  s = host::Open("C:\\T.BIN", "r+b");
  ASSERT_NE(s, nullptr);
  // Origin 2 counts from the end: in the five bytes "abcde", -2 lands on index 3, the 'd'. Reading
  // it moves on to index 4, so the 'E' replaces the 'e' with no seek between the read and the
  // write.
  ASSERT_EQ(host::Seek(s, -2, 2), 0);
  EXPECT_EQ(host::GetByte(s), 'd');
  EXPECT_EQ(host::PutByte(s, 'E'), 'E');
  ASSERT_EQ(host::Seek(s, 0, 0), 0);
  char all[8] = {};
  // Asking for 8 bytes when 5 are left is what runs into the end and makes AtEnd true. The three
  // zero bytes that remain in the array terminate the string compared below.
  EXPECT_EQ(host::Read(s, all, sizeof all), 5u);
  EXPECT_TRUE(host::AtEnd(s));
  EXPECT_EQ(host::Close(s), 0);
  EXPECT_EQ(std::string(all), "abcdE");
  EXPECT_EQ(host::Open("C:\\NONE.BIN", "rb"), nullptr);
  EXPECT_EQ(host::LastError().code, ENOENT);
}

// The first write takes three bytes, the next finds the disk full.
int g_writes = 0;
// A nonzero return is the error the write fails with; zero lets the call go ahead, with the count
// as the hook left it. Calls other than writes pass without being counted.
int ShortWrite(host::IoCall call, const char*, std::size_t* count) {
  if (call != host::IoCall::Write) return 0;
  if (g_writes++ > 0) return ENOSPC;
  *count = 3;
  return 0;
}

TEST_F(HostRulesTest, FullDisksAndShortWritesAreFailuresWithTheirCause) {
  host::DriveConfig small;
  small.root = (fs::path(root_) / "small").string();
  small.freeBytes = 100;
  fs::create_directories(small.root);
  ASSERT_TRUE(host::MapDrive('D', small));
  std::int64_t free = 0, total = 0;
  // Drives are numbered from 0 for A, so 3 is D.
  ASSERT_TRUE(host::DiskSpace(3, &free, &total));
  EXPECT_EQ(free, 100);

  const std::vector<char> bytes(300, 'x');
  host::Stream* s = host::Open("D:\\BIG.DAT", "wb");
  ASSERT_NE(s, nullptr);
  host::ClearLastError();
  // The result is left unchecked because buffering may hide the failure here; Close must report it
  // at the latest. Of the 300 bytes the first 100 still reach the file.
  host::Write(s, bytes.data(), bytes.size());
  EXPECT_EQ(host::Close(s), -1);
  EXPECT_EQ(host::LastError().code, ENOSPC);
  EXPECT_EQ(fs::file_size(fs::path(small.root) / "BIG.DAT"), 100u);
  // SUB does not exist, but the path still names a drive, whose 100 bytes are now used up.
  ASSERT_TRUE(host::PathFreeSpace("D:\\SUB\\NEW.DAT", &free));
  EXPECT_EQ(free, 0);

  g_writes = 0;
  host::SetIoHook(ShortWrite);
  s = host::Open("C:\\SHORT.DAT", "wb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::Write(s, bytes.data(), 10), 10u);  // buffered
  host::ClearLastError();
  // The ten buffered bytes go out in two writes: the hook lets three through, then answers the
  // attempt at the rest with ENOSPC.
  EXPECT_EQ(host::Flush(s), -1);
  EXPECT_TRUE(host::HasError(s));
  EXPECT_EQ(host::LastError().code, ENOSPC);
  // Close still reports the failure that Flush has already returned.
  EXPECT_EQ(host::Close(s), -1);
  host::SetIoHook(nullptr);
  EXPECT_EQ(Read("SHORT.DAT"), "xxx");
}

TEST_F(HostRulesTest, MemberNamesNeverReachADevice) {
  // Where the system takes these names for devices, a stream on one is
  // refused (it is no file); elsewhere they are files like any other. Either
  // way nothing written goes anywhere but into a file of that name.
  for (const char* name : {"NUL", "con.txt", "COM1.DAT", "aux"}) {
    const std::string dos = std::string("C:\\DIR\\") + name;
    fs::create_directories(At("DIR"));
    host::Stream* s = host::Open(dos.c_str(), "wb");
    if (s == nullptr) continue;
    EXPECT_EQ(host::Write(s, "data", 4), 4u) << name;
    EXPECT_EQ(host::Close(s), 0) << name;
    // No entry of that name existed, so the file was made in the spelling given and can be read
    // back under it.
    EXPECT_EQ(Read("DIR/" + std::string(name)), "data") << name;
  }
}

}  // namespace
}  // namespace stub16
