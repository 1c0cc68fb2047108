// Path operations: the status record and its mode word, existence and
// access, directory creation, removal, renaming, times and modes.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/host.h"
#include "services/services.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

using test::ScratchTest;

class ServicesPaths : public ScratchTest {
 protected:
  // Writes the file on the host side and returns its DOS path, so a case table can create its
  // files while it is being built. Tests that give no text get the three bytes "abc".
  std::string File(const std::string& rel, const std::string& text = "abc") {
    test::WriteHostFile(Host(rel), text);
    return Dos(rel);
  }
  std::string ReadOnlyFile(const std::string& rel) {
    const std::string dos = File(rel);
    chmod(Host(rel).c_str(), 0444);
    return dos;
  }
  void Dir(const std::string& rel) { std::filesystem::create_directory(Host(rel)); }
  // Asks the host directly, so a result does not rest on the services under test. The record
  // starts zeroed: a missing path gives mode 0, which fails the directory and write-bit checks
  // made with it.
  mode_t HostMode(const std::string& rel) {
    struct stat st {};
    stat(Host(rel).c_str(), &st);
    return st.st_mode;
  }
};

// In octal the expected words are 0100666 for a plain file, 0100777 for a program, 0100444 and
// 0100555 for the same two when read-only, and 040777 for a directory. The program extensions
// match in either case of letter, and only as the last extension.
TEST_F(ServicesPaths, ModeWordFollowsTheDosRules) {
  Dir("SUB");
  Dir("DIR.EXE");
  File("DIR.EXE/FILE");
  struct Case {
    std::string path;
    std::uint16_t mode;
  } cases[] = {
      {File("PLAIN.TXT"), 0x81B6},
      {File("PROG.EXE"), 0x81FF},
      {File("run.bat"), 0x81FF},
      {File("Cmd.CoM"), 0x81FF},
      {File("NOTEXE.EXE.TXT"), 0x81B6},
      {File("EXE"), 0x81B6},
      {ReadOnlyFile("RO.TXT"), 0x8124},
      {ReadOnlyFile("RO.EXE"), 0x816D},
      {Dos("DIR.EXE\\FILE"), 0x81B6},  // the extension is taken from the last "."
      {Dos("SUB"), 0x41FF},
      {"C:\\", 0x41FF},
      {"C:", 0x41FF},
      {"", 0x41FF},  // the empty name: the current directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileStatus st;
    ASSERT_EQ(PathStat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.mode, c.mode);
  }
}

TEST_F(ServicesPaths, StatReportsSizeTimeAndDrive) {
  const std::string path = File("A.TXT", std::string(1234, 'q'));
  // An odd second is set on purpose: 1000000001 has to come back as 1000000000.
  ASSERT_EQ(PathSetTime(path.c_str(), 1000000001u), 0);
  FileStatus st;
  ASSERT_EQ(PathStat(path.c_str(), &st), 0);
  EXPECT_EQ(st.size, 1234u);
  EXPECT_EQ(st.mtime, 1000000000u);  // two-second resolution
  EXPECT_EQ(st.atime, st.mtime);
  EXPECT_EQ(st.ctime, st.mtime);
  EXPECT_EQ(st.device, 2);
  EXPECT_EQ(st.user, 0);
  EXPECT_EQ(st.group, 0);
  EXPECT_EQ(st.links, 1);

  // The record still holds the 1234 from the file above, so the size of 0 shows that PathStat
  // writes the field for directories as well.
  Dir("D");
  ASSERT_EQ(PathStat(Dos("D").c_str(), &st), 0);
  EXPECT_EQ(st.size, 0u);
}

TEST_F(ServicesPaths, StatFailsForMissingWildcardAndNull) {
  // Both names are legal on the host and the files are really there, so the failures below come
  // from the wildcard characters and not from a missing file.
  File("a?b");
  File("a*b");
  FileStatus st;
  EXPECT_EQ(PathStat(Dos("a?b").c_str(), &st), -1);
  EXPECT_EQ(PathStat(Dos("a*b").c_str(), &st), -1);
  EXPECT_EQ(PathStat(Dos("missing").c_str(), &st), -1);
  EXPECT_EQ(PathStat("Q:\\X", &st), -1);  // unmapped drive
  EXPECT_EQ(PathStat(nullptr, &st), kSvcBadArgument);
  // The name would be refused for its wildcard as well, but a null record is what gets reported.
  EXPECT_EQ(PathStat(Dos("a?b").c_str(), nullptr), kSvcBadArgument);
}

// Every operation but the removal, which cleans up after failures (below).
TEST_F(ServicesPaths, PathCopyOutOfMemoryFailsEveryOperation) {
  // Both paths are built before the shortage begins. The file exists and is writable, and "C:\" is
  // a directory, so each 0 below can only come from the failed allocation.
  const std::string path = File("A.TXT");
  const std::string other = Dos("B.TXT");
  FileStatus st;
  host::FailAllocations(1, 100);
  EXPECT_EQ(PathStat(path.c_str(), &st), kSvcNoMemory);
  EXPECT_EQ(PathExists(path.c_str()), 0);
  EXPECT_EQ(PathIsReadWrite(path.c_str()), 0);
  EXPECT_EQ(PathIsDirectory("C:\\"), 0);
  EXPECT_EQ(PathRename(path.c_str(), other.c_str()), -1);
  EXPECT_EQ(PathReplace(path.c_str(), other.c_str()), -1);
  EXPECT_EQ(PathSetTime(path.c_str(), 1000000000u), -1);
  EXPECT_EQ(PathSetMode(path.c_str(), 0x8124), -1);
  host::FailAllocations(0, 0);
  EXPECT_TRUE(test::HostExists(Host("A.TXT")));
  EXPECT_FALSE(test::HostExists(Host("B.TXT")));
  // The owner's write bit is still set, so the refused PathSetMode, which asked for the read-only
  // word 0x8124, changed nothing.
  EXPECT_EQ(HostMode("A.TXT") & 0200, 0200u);
}

// A directory counts as readable and writable, and a read-only file exists without being so. Null
// is answered like a missing path, with 0 from all three.
TEST_F(ServicesPaths, ExistenceAndAccessTests) {
  Dir("SUB");
  struct Case {
    std::string path;
    std::int16_t exists, readWrite, directory;
  } cases[] = {
      {File("W.TXT"), 1, 1, 0},
      {ReadOnlyFile("R.TXT"), 1, 0, 0},
      {Dos("SUB"), 1, 1, 1},
      {Dos("NONE"), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathExists(c.path.c_str()), c.exists);
    EXPECT_EQ(PathIsReadWrite(c.path.c_str()), c.readWrite);
    EXPECT_EQ(PathIsDirectory(c.path.c_str()), c.directory);
  }
  EXPECT_EQ(PathExists(nullptr), 0);
  EXPECT_EQ(PathIsReadWrite(nullptr), 0);
  EXPECT_EQ(PathIsDirectory(nullptr), 0);
}

// A letter and a colon are judged by spelling alone, which is why the empty A: still answers 1,
// and b: does so without being mapped here. Anything longer has to be looked up on the drive, and
// fails as there is no disk. "1:" has no drive letter.
TEST_F(ServicesPaths, BareDriveIsDirectoryWithoutAskingTheDrive) {
  host::DriveConfig floppy;
  floppy.kind = host::DriveKind::Removable;  // no disk in it
  ASSERT_TRUE(host::MapDrive('A', floppy));
  EXPECT_EQ(PathIsDirectory("A:"), 1);
  EXPECT_EQ(PathIsDirectory("b:"), 1);
  EXPECT_EQ(PathIsDirectory("A:X"), 0);
  EXPECT_EQ(PathIsDirectory("A:\\"), 0);
  EXPECT_EQ(PathIsDirectory("1:"), 0);
}

TEST_F(ServicesPaths, MakeParentsCreatesEveryDirectoryButTheFile) {
  PathMakeParents(Dos("A\\B\\C\\FILE.TXT").c_str());
  EXPECT_EQ(HostMode("A/B/C") & S_IFMT, static_cast<mode_t>(S_IFDIR));
  EXPECT_FALSE(test::HostExists(Host("A/B/C/FILE.TXT")));

  // Existing directories are passed over; the missing ones below are made.
  PathMakeParents(Dos("A\\X\\Y\\F").c_str());
  EXPECT_TRUE(test::HostExists(Host("A/X/Y")));
  EXPECT_FALSE(test::HostExists(Host("A/X/Y/F")));

  // None of these has a directory part, so nothing is to be made. In particular the last name must
  // not turn into a directory.
  PathMakeParents(Dos("PLAIN").c_str());
  PathMakeParents("C:NAME");
  PathMakeParents(nullptr);
  EXPECT_FALSE(test::HostExists(Host("PLAIN")));
  EXPECT_FALSE(test::HostExists(Host("NAME")));
}

TEST_F(ServicesPaths, MakeParentsServesEveryOutputPathAndRefusesLongerOnes) {
  // The longest output path the engine accepts is 268 characters: "C:\",
  // two directories of 130 and 132 characters, "\F". One more is refused
  // whole, never cut into another directory's name.
  const std::string first(130, 'K'), second(132, 'L');
  const std::string fits = "C:\\" + first + "\\" + second + "\\F";
  ASSERT_EQ(fits.size(), 268u);
  PathMakeParents(fits.c_str());
  EXPECT_TRUE(test::HostExists(Host(first + "/" + second)));

  // The added M makes the path 269 characters and also names a different directory, so the one
  // made by the first call cannot satisfy the check below.
  const std::string longer = "C:\\" + first + "\\M" + second + "\\F";
  PathMakeParents(longer.c_str());
  EXPECT_FALSE(test::HostExists(Host(first + "/M" + second)));
}

TEST_F(ServicesPaths, SetModeTogglesReadOnly) {
  const std::string path = ReadOnlyFile("X.TXT");
  ASSERT_EQ(PathSetMode(path.c_str(), 0x81B6), 0);
  FileStatus st;
  ASSERT_EQ(PathStat(path.c_str(), &st), 0);
  EXPECT_EQ(st.mode, 0x81B6);
  ASSERT_EQ(PathSetMode(path.c_str(), 0x8124), 0);
  ASSERT_EQ(PathStat(path.c_str(), &st), 0);
  EXPECT_EQ(st.mode, 0x8124);
  EXPECT_EQ(PathSetMode(Dos("NONE").c_str(), 0x81B6), -1);
}

// The time goes on before the file is made read-only, as afterwards it is refused. 900000000 is
// even, so two-second rounding does not touch it and the comparison can be exact.
TEST_F(ServicesPaths, SetTimeOnReadOnlyFileFailsAndKeepsItsTime) {
  const std::string path = File("T.TXT");
  ASSERT_EQ(PathSetTime(path.c_str(), 900000000u), 0);
  ASSERT_EQ(PathSetMode(path.c_str(), 0x8124), 0);
  EXPECT_EQ(PathSetTime(path.c_str(), 1200000000u), -1);
  FileStatus st;
  ASSERT_EQ(PathStat(path.c_str(), &st), 0);
  EXPECT_EQ(st.mtime, 900000000u);
  EXPECT_EQ(PathSetTime(Dos("NONE").c_str(), 900000000u), -1);
  // Setting the time of a missing file must not create it.
  EXPECT_FALSE(test::HostExists(Host("NONE")));
}

// PathRename refuses a target that exists, while PathReplace takes its place. A.TXT becomes C.TXT,
// which then replaces B.TXT, so B.TXT ends up holding "a".
TEST_F(ServicesPaths, RemoveRenameReplaceAndRemoveDirectory) {
  const std::string a = File("A.TXT", "a"), b = File("B.TXT", "b");
  EXPECT_EQ(PathRename(a.c_str(), b.c_str()), -1);  // the target exists
  EXPECT_EQ(PathRename(a.c_str(), Dos("C.TXT").c_str()), 0);
  EXPECT_EQ(PathRename(Dos("NONE").c_str(), Dos("D.TXT").c_str()), -1);

  EXPECT_EQ(PathReplace(Dos("C.TXT").c_str(), b.c_str()), 0);
  EXPECT_EQ(test::ReadHostFile(Host("B.TXT")), std::vector<std::uint8_t>{'a'});
  EXPECT_FALSE(test::HostExists(Host("C.TXT")));
  EXPECT_EQ(PathReplace(Dos("NONE").c_str(), b.c_str()), -1);
  const std::string ro = ReadOnlyFile("RO.TXT");
  File("N.TXT", "n");
  EXPECT_EQ(PathReplace(Dos("N.TXT").c_str(), ro.c_str()), -1);
  // Three bytes are the "abc" the file began with; had the replacement gone through there would be
  // one, the "n" of N.TXT.
  EXPECT_EQ(test::ReadHostFile(Host("RO.TXT")).size(), 3u);

  EXPECT_EQ(PathRemove(ro.c_str()), -1);
  EXPECT_EQ(PathRemove(b.c_str()), 0);
  EXPECT_EQ(PathRemove(b.c_str()), -1);

  File("FULL/X");
  Dir("EMPTY");
  EXPECT_EQ(PathRemoveDirectory(Dos("FULL").c_str()), -1);
  EXPECT_EQ(PathRemoveDirectory(Dos("EMPTY").c_str()), 0);
  EXPECT_FALSE(test::HostExists(Host("EMPTY")));
  EXPECT_EQ(PathRemove(nullptr), -1);
  EXPECT_EQ(PathRename(nullptr, b.c_str()), -1);
}

// Failures clean up with PathRemove, often because memory ran out: the
// removal must not need memory of its own.
TEST_F(ServicesPaths, RemoveWorksWithoutMemory) {
  const std::string a = File("A.TXT", "a");
  host::FailAllocations(1, 1000);
  EXPECT_EQ(PathRemove(a.c_str()), 0);
  // The second removal finds nothing and still says so: the shortage neither hides a failure nor
  // causes one.
  EXPECT_EQ(PathRemove(a.c_str()), -1);
  host::FailAllocations(0, 0);
  EXPECT_FALSE(test::HostExists(Host("A.TXT")));
}

TEST_F(ServicesPaths, RenameAndReplaceStayOnOneDrive) {
  // D: is the same host directory under another letter: only the drive differs.
  host::DriveConfig d;
  d.root = root_;
  ASSERT_TRUE(host::MapDrive('D', d));
  File("A.TXT");
  File("B.TXT");
  EXPECT_EQ(PathRename(Dos("A.TXT").c_str(), "D:\\C.TXT"), -1);
  EXPECT_EQ(PathReplace(Dos("A.TXT").c_str(), "D:\\B.TXT"), -1);
  EXPECT_TRUE(test::HostExists(Host("A.TXT")));
  // Both letters share one host directory, so a rename that had slipped through to D: would show
  // up here.
  EXPECT_FALSE(test::HostExists(Host("C.TXT")));
}

// Cut to 32 bits, 5 << 30 would become 1 << 30, a believable but wrong figure, and 3 << 30 would
// turn negative. Both must stop at 0x7FFFFFFF.
TEST_F(ServicesPaths, FreeBytesOfPathAreClampedTo31Bits) {
  struct Case {
    std::int64_t freeBytes;
    std::int32_t expect;
  } cases[] = {
      {5000, 5000},
      {std::int64_t{0x7FFFFFFF}, 0x7FFFFFFF},
      {std::int64_t{3} << 30, 0x7FFFFFFF},
      {std::int64_t{5} << 30, 0x7FFFFFFF},  // would wrap to a small positive value
  };
  test::WriteHostFile(Host("d/.keep"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeBytes);
    host::DriveConfig d;
    d.kind = host::DriveKind::Removable;
    d.root = Host("d");
    // Larger than each of the free figures, so no case reports more free space than the drive
    // holds.
    d.capacity = std::int64_t{8} << 30;
    d.freeBytes = c.freeBytes;
    ASSERT_TRUE(host::MapDrive('D', d));
    // Neither SUB nor FILE exists: only the drive letter of the path matters.
    EXPECT_EQ(PathFreeBytes("D:\\SUB\\FILE"), c.expect);
  }
  EXPECT_EQ(PathFreeBytes("Q:\\X"), -1);
  EXPECT_EQ(PathFreeBytes(nullptr), -1);
  EXPECT_GT(PathFreeBytes(Dos("X").c_str()), 0);
}

}  // namespace
}  // namespace stub16
