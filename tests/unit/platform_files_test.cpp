// File status, attributes, directory operations and listings, and the
// directory index that resolution relies on.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/host_stream.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

// Checks the host layer's file operations by comparing what they report with what the host's file
// system then holds. Files are mostly prepared under their Host path, behind the layer's back, and
// used under a Dos path whose case often differs, so nearly every call also tests name lookup. The
// helpers at the top ask std::filesystem directly, except Resolve, which shows the path the layer
// itself would use. The last test changes one directory by turns through the layer and around it,
// so the order of its steps matters.
class PlatformFiles : public test::ScratchTest {
 protected:
  // Translation succeeds for a file that does not exist too. Parts that exist take the spelling on
  // the host, and a missing part keeps the spelling asked for.
  std::string Resolve(const std::string& dos) {
    std::string out;
    EXPECT_TRUE(host::ToHostPath(dos.c_str(), out)) << dos;
    return out;
  }
  bool HostWritable(const std::string& rel) {
    std::error_code ec;
    const auto perms = std::filesystem::status(Host(rel), ec).permissions();
    EXPECT_FALSE(ec) << rel;
    return (perms & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
  }
  std::filesystem::file_time_type HostMtime(const std::string& rel) {
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(Host(rel), ec);
    EXPECT_FALSE(ec) << rel;
    return t;
  }
};

// Root may write to a file whatever its permission bits say, so the layer has to look at the
// read-only state itself and cannot wait for the system to refuse.
TEST_F(PlatformFiles, ReadOnlyFileStaysUntouchedEvenForRoot) {
  test::WriteHostFile(Host("ro.txt"), "keep");
  test::WriteHostFile(Host("new.txt"), "new");
  test::MakeReadOnly(Host("ro.txt"));
  const auto before = HostMtime("ro.txt");
  const std::string ro = Dos("RO.TXT");

  EXPECT_TRUE(host::Access(ro.c_str(), 0));
  EXPECT_TRUE(host::Access(ro.c_str(), 4));
  EXPECT_FALSE(host::Access(ro.c_str(), 2));
  // 6 is 4 + 2, reading and writing together, and fails because the writing half does.
  EXPECT_FALSE(host::Access(ro.c_str(), 6));
  // Modes starting with "w" empty a file as they open it, so the refusal must come before the
  // open; the content check below would show a late one.
  for (const char* mode : {"wb", "ab", "r+b", "w+b", "a+b"}) EXPECT_EQ(host::Open(ro.c_str(), mode), nullptr) << mode;
  host::Stream* s = host::Open(ro.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::Close(s), 0);
  EXPECT_EQ(host::SetFileTime(ro.c_str(), 1000000000), -1);
  // On POSIX, removing or replacing a file needs write permission on its directory, not on the
  // file. Both calls would succeed here without a check of the file itself.
  EXPECT_EQ(host::RemoveFile(ro.c_str()), -1);
  EXPECT_EQ(host::Replace(Dos("NEW.TXT").c_str(), ro.c_str()), -1);

  // An unchanged time shows that no refused call wrote to the file, and that SetFileTime failed
  // without effect.
  EXPECT_EQ(HostMtime("ro.txt"), before);
  EXPECT_EQ(test::ReadHostFile(Host("ro.txt")), std::vector<std::uint8_t>({'k', 'e', 'e', 'p'}));
  host::Stat st;
  ASSERT_EQ(host::StatPath(ro.c_str(), &st), 0);
  EXPECT_TRUE(st.readOnly);
  EXPECT_FALSE(host::Access(Dos("MISSING").c_str(), 0));
}

// (The execute bits have tests of their own where the host keeps them.)
TEST_F(PlatformFiles, SetModeMapsOwnerWrite) {
  test::WriteHostFile(Host("f.exe"), "x");
  ASSERT_EQ(host::SetMode(Dos("F.EXE").c_str(), 0x8124), 0);
  EXPECT_FALSE(HostWritable("f.exe"));
  EXPECT_FALSE(host::Access(Dos("F.EXE").c_str(), 2));
  host::Stat st;
  ASSERT_EQ(host::StatPath(Dos("F.EXE").c_str(), &st), 0);
  EXPECT_TRUE(st.readOnly);
  ASSERT_EQ(host::SetMode(Dos("F.EXE").c_str(), 0x81B6), 0);
  EXPECT_TRUE(HostWritable("f.exe"));
  EXPECT_TRUE(host::Access(Dos("F.EXE").c_str(), 2));
  EXPECT_EQ(host::SetMode(Dos("NONE").c_str(), 0x81B6), -1);

  // A directory marked read-only must still take the files extracted into it.
  ASSERT_EQ(host::MakeDirectory(Dos("D").c_str()), 0);
  ASSERT_EQ(host::SetMode(Dos("D").c_str(), 0x4124), 0);
  EXPECT_TRUE(HostWritable("D"));
  host::Stream* s = host::Open(Dos("D\\IN.TXT").c_str(), "wb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::Close(s), 0);
}

TEST_F(PlatformFiles, StatReportsDirectoriesFilesAndAbsence) {
  test::WriteHostFile(Host("dir/file.bin"), std::string(1234, 'z'));
  host::Stat st;
  ASSERT_EQ(host::StatPath(Dos("DIR\\FILE.BIN").c_str(), &st), 0);
  EXPECT_FALSE(st.isDirectory);
  EXPECT_FALSE(st.readOnly);
  EXPECT_EQ(st.size, 1234u);
  ASSERT_EQ(host::StatPath(Dos("DIR").c_str(), &st), 0);
  EXPECT_TRUE(st.isDirectory);
  // A directory's size is given as 0, whatever figure the host keeps for it.
  EXPECT_EQ(st.size, 0u);
  ASSERT_EQ(host::StatPath("C:", &st), 0);
  EXPECT_TRUE(st.isDirectory);
  EXPECT_EQ(host::StatPath(Dos("DIR\\NONE").c_str(), &st), -1);
  // A drive letter with nothing behind it is an ordinary failure, like a missing file.
  EXPECT_EQ(host::StatPath("Q:\\X", &st), -1);
}

TEST_F(PlatformFiles, RenameRefusesExistingTargetsAndOtherDrives) {
  test::WriteHostFile(Host("a.txt"), "a");
  test::WriteHostFile(Host("b.txt"), "b");
  EXPECT_EQ(host::Rename(Dos("A.TXT").c_str(), Dos("B.TXT").c_str()), -1);
  // The entry is already spelt a.txt, so source and target are the same name and the target counts
  // as existing. The change of case further down differs in that the spelling really changes.
  EXPECT_EQ(host::Rename(Dos("A.TXT").c_str(), Dos("a.txt").c_str()), -1);
  // FromHostPath names the same host directory by way of another drive. The drives are what
  // counts, so the rename is refused although the host could do it.
  EXPECT_EQ(host::Rename(Dos("A.TXT").c_str(), host::FromHostPath(Host("c.txt").c_str()).c_str()), -1);
  EXPECT_EQ(host::Rename(Dos("NONE").c_str(), Dos("C.TXT").c_str()), -1);
  EXPECT_FALSE(test::HostExists(Host("c.txt")));
  EXPECT_TRUE(test::HostEntrySpelt(Host("a.txt")));
  ASSERT_EQ(host::Rename(Dos("A.TXT").c_str(), Dos("SUBLESS.TXT").c_str()), 0);
  EXPECT_TRUE(test::HostEntrySpelt(Host("SUBLESS.TXT")));
  EXPECT_FALSE(test::HostExists(Host("a.txt")));
  // A change of case alone is a rename of the entry onto itself.
  ASSERT_EQ(host::Rename(Dos("subless.txt").c_str(), Dos("Subless.txt").c_str()), 0);
  EXPECT_TRUE(test::HostEntrySpelt(Host("Subless.txt")));
  // The old spelling must be gone; a check that ignored case would find the file under either name
  // and prove nothing.
  EXPECT_FALSE(test::HostEntrySpelt(Host("SUBLESS.TXT")));
}

TEST_F(PlatformFiles, ReplacePutsTheNewFileInPlaceInOneStep) {
  test::WriteHostFile(Host("setup.exe"), "old");
  test::WriteHostFile(Host("CX00001.$$$"), "new");
  // Replace finds setup.exe for the requested SETUP.EXE and must overwrite that entry. On a host
  // that tells case apart, using the name as given would leave two files that share one DOS name.
  ASSERT_EQ(host::Replace(Dos("CX00001.$$$").c_str(), Dos("SETUP.EXE").c_str()), 0);
  EXPECT_EQ(test::ReadHostFile(Host("setup.exe")), std::vector<std::uint8_t>({'n', 'e', 'w'}));
  EXPECT_FALSE(test::HostExists(Host("CX00001.$$$")));
  EXPECT_FALSE(test::HostEntrySpelt(Host("SETUP.EXE")));  // the existing entry, not a twin
  // The first call used up the source, so repeating it fails and leaves the target alone.
  EXPECT_EQ(host::Replace(Dos("CX00001.$$$").c_str(), Dos("SETUP.EXE").c_str()), -1);
  test::WriteHostFile(Host("n2"), "n2");
  // The target need not exist; then the new file simply takes the name as given.
  ASSERT_EQ(host::Replace(Dos("N2").c_str(), Dos("FRESH").c_str()), 0);
  EXPECT_TRUE(test::HostExists(Host("FRESH")));
  EXPECT_EQ(host::Replace(Dos("FRESH").c_str(), host::FromHostPath(Host("x").c_str()).c_str()), -1);
  EXPECT_FALSE(test::HostExists(Host("x")));
  ASSERT_EQ(host::MakeDirectory(Dos("DIR").c_str()), 0);
  EXPECT_EQ(host::Replace(Dos("FRESH").c_str(), Dos("DIR").c_str()), -1);
}

TEST_F(PlatformFiles, DirectoriesMadeAndRemovedButNeverADriveRoot) {
  ASSERT_EQ(host::MakeDirectory(Dos("D").c_str()), 0);
  // "d" is the same directory as "D" to a DOS program, so it must not be created beside it.
  EXPECT_EQ(host::MakeDirectory(Dos("d").c_str()), -1);
  test::WriteHostFile(Host("D/f"), "x");
  EXPECT_EQ(host::RemoveDirectory(Dos("D").c_str()), -1);
  // A directory is no file to RemoveFile; it takes RemoveDirectory, and that only once the
  // directory is empty.
  EXPECT_EQ(host::RemoveFile(Dos("D").c_str()), -1);
  ASSERT_EQ(host::RemoveFile(Dos("D\\F").c_str()), 0);
  ASSERT_EQ(host::RemoveDirectory(Dos("d").c_str()), 0);
  EXPECT_FALSE(test::HostExists(Host("D")));
  EXPECT_EQ(host::RemoveDirectory("C:\\"), -1);
  // Going up from the root stays at the root, so this spelling must be refused just like the plain
  // one.
  EXPECT_EQ(host::RemoveDirectory("C:\\.."), -1);
  EXPECT_TRUE(test::HostExists(root_));
}

// (Links to files, dangling links and FIFOs in a listing: where the host
// makes them, beside the execute bits.)
TEST_F(PlatformFiles, ListingIsSortedAndNeverFollowsLinksIntoDirectories) {
  test::WriteHostFile(Host("t/b"), "b");
  test::WriteHostFile(Host("t/a"), "a");
  test::WriteHostFile(Host("t/C"), "c");
  test::WriteHostFile(Host("t/.hidden"), "h");
  test::WriteHostFile(Host("t/d/inner"), "i");
  test::WriteHostFile(Host("elsewhere/deep"), "e");
  ASSERT_TRUE(test::MakeDirectoryLink(Host("elsewhere"), Host("t/linkdir")));

  std::vector<host::DirEntry> list;
  ASSERT_TRUE(host::ListDirectory(Dos("T").c_str(), list));
  std::vector<std::string> names;
  std::vector<bool> dirs;
  for (const auto& e : list) {
    names.push_back(e.name);
    dirs.push_back(e.isDirectory);
  }
  // The order is by byte value: '.' is 0x2E, 'C' is 0x43 and 'a' is 0x61, so capitals come before
  // small letters. The link to a directory is missing, as a caller walking the tree would
  // otherwise leave it through the link.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "C", "a", "b", "d"}));
  EXPECT_EQ(dirs, (std::vector<bool>{false, false, false, false, true}));
  EXPECT_FALSE(host::ListDirectory(Dos("T\\A").c_str(), list));
  EXPECT_FALSE(host::ListDirectory(Dos("NONE").c_str(), list));
  // The list held five entries from the first call, so a failed listing must clear it and not
  // leave old names for the caller to act on.
  EXPECT_TRUE(list.empty());
}

TEST_F(PlatformFiles, IndexFollowsOwnAndForeignChanges) {
  ASSERT_EQ(host::MakeDirectory(Dos("DIR").c_str()), 0);
  EXPECT_EQ(Resolve(Dos("dir\\NONE")), Host("DIR/NONE"));  // builds the index of DIR
  host::Stream* s = host::Open(Dos("dir\\FILE.TXT").c_str(), "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(host::Close(s), 0);
  // The lookup before found no such file, so creating one through the layer has to update or
  // discard that knowledge.
  EXPECT_EQ(Resolve(Dos("dir\\file.txt")), Host("DIR/FILE.TXT"));

  test::WriteHostFile(Host("DIR/other.txt"), "foreign");
  // This file came from outside the layer, so the index has to notice changes it did not make
  // itself.
  EXPECT_EQ(Resolve(Dos("DIR\\OTHER.TXT")), Host("DIR/other.txt"));
  ASSERT_EQ(host::RemoveFile(Dos("DIR\\OTHER.TXT").c_str()), 0);
  // With the entry gone, the path falls back to the spelling asked for; lower-case other.txt here
  // would mean a stale index.
  EXPECT_EQ(Resolve(Dos("DIR\\OTHER.TXT")), Host("DIR/OTHER.TXT"));

  // In two steps: Windows takes a change of case alone for nothing to do.
  std::filesystem::rename(Host("DIR/FILE.TXT"), Host("DIR/foreign.tmp"));
  std::filesystem::rename(Host("DIR/foreign.tmp"), Host("DIR/file.txt"));
  ASSERT_TRUE(test::HostEntrySpelt(Host("DIR/file.txt")));
  EXPECT_EQ(Resolve(Dos("DIR\\FILE.TXT")), Host("DIR/file.txt"));
  ASSERT_EQ(host::Rename(Dos("DIR\\FILE.TXT").c_str(), Dos("DIR\\NEW.TXT").c_str()), 0);
  EXPECT_EQ(Resolve(Dos("dir\\new.txt")), Host("DIR/NEW.TXT"));
  // After the rename the old name is free again, and the host's file.txt spelling must not linger.
  EXPECT_EQ(Resolve(Dos("DIR\\FILE.TXT")), Host("DIR/FILE.TXT"));

  ASSERT_EQ(host::MakeDirectory(Dos("DIR\\SUB").c_str()), 0);
  EXPECT_EQ(Resolve(Dos("dir\\sub\\x")), Host("DIR/SUB/x"));
  ASSERT_EQ(host::RemoveDirectory(Dos("dir\\sub").c_str()), 0);
  test::WriteHostFile(Host("DIR/sub/y"), "y");
  // SUB was removed through the layer and came back from outside as sub. Both the parent's entry
  // and anything remembered about the old directory must be dropped for the new spelling to show.
  EXPECT_EQ(Resolve(Dos("DIR\\SUB\\Y")), Host("DIR/sub/y"));
}

}  // namespace
}  // namespace stub16
