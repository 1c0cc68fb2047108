// The add phase end to end: files found by add entries become members of the
// new archive, old members are replaced or carried over, and the archive and
// its work file never become members of themselves.
#include <gtest/gtest.h>
#include <cerrno>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/unit/building_fixture.h"

namespace stub16 {
namespace {

using test::Bytes;
using test::EventsOf;
using test::SeenEvent;
using test::Stored;
using test::g_seen;

// Fixture for tests that depend on the current directory. That directory belongs to the whole
// process, so a test that moves it has to put it back, or later tests would resolve relative names
// from the wrong place.
class AddPhaseTest : public test::BuildingTest {
 protected:
  void TearDown() override {
    // Empty means there is nothing to undo, either because the test did not move or because it has
    // already gone back itself.
    if (!savedCwd_.empty()) {
      EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
    }
    BuildingTest::TearDown();
  }
  // Makes a scratch directory the host's (and so drive Z:'s) current one.
  void ChangeDirectory(const std::string& relative) {
    // Saved before the move. A second call without going back first would save the scratch
    // directory and lose the original one.
    savedCwd_ = std::filesystem::current_path().string();
    std::filesystem::create_directories(Host(relative));
    ASSERT_EQ(chdir(Host(relative).c_str()), 0);
  }
  // The scratch path as seen through the host root, drive Z:.
  std::string ZPath(const std::string& relative) const { return host::FromHostPath(Host(relative).c_str()); }
  std::string savedCwd_;
};

// The pattern decides which old members go, not the files found. B.TXT matches *.TXT but has no
// file in IN, so it is dropped, while C.DOC does not match and is carried over.
TEST_F(AddPhaseTest, PatternReplacesEveryOldMemberItMatches) {
  test::WriteHostFile(Host("OLD.ARQ"), test::MakeArchive({Stored("A.TXT", "old a"), Stored("B.TXT", "old b"),
                                                          Stored("C.DOC", "old c")}));
  const std::string text = "new a\nline two\nline three\n";
  test::WriteHostFile(Host("IN/A.TXT"), text);
  EXPECT_EQ(Add(Dos("OLD.ARQ"), {Dos("IN/*.TXT")}), (std::pair<std::int16_t, std::int16_t>{0, 0}));

  const std::vector<MemberRecord> members = Members(Dos("OLD.ARQ"));
  // This has to stop the test on a mismatch, because the checks below index members[0].
  ASSERT_EQ(Names(Dos("OLD.ARQ")), (std::vector<std::string>{"A.TXT", "C.DOC"}));
  EXPECT_EQ(members[0].flags, kFlagText);
  EXPECT_EQ(members[0].hostCode, kHostOwn);
  EXPECT_EQ(members[0].versionNeeded, kVersionNeededPlain);
  EXPECT_EQ(members[0].originalSize, text.size());

  ASSERT_EQ(EventsOf(kEvReplacing).size(), 1u);
  EXPECT_EQ(EventsOf(kEvReplacing)[0].name, "A.TXT");
  // A file that takes the place of an old member is announced by kEvReplacing instead of
  // kEvPacking, so a caller that wants both kinds must watch both codes.
  EXPECT_TRUE(EventsOf(kEvPacking).empty());
  ASSERT_EQ(EventsOf(kEvFilesAdded).size(), 1u);
  // The value counts the files added for one entry, and the name is that entry's pattern, not a
  // member's name.
  EXPECT_EQ(EventsOf(kEvFilesAdded)[0].value, 1);
  EXPECT_EQ(EventsOf(kEvFilesAdded)[0].name, Dos("IN\\*.TXT"));

  auto files = Extract(Dos("OLD.ARQ"), "X");
  EXPECT_EQ(files["A.TXT"], Bytes(text));
  EXPECT_EQ(files["C.DOC"], Bytes("old c"));
  EXPECT_EQ(files.size(), 2u);
}

TEST_F(AddPhaseTest, ArchiveAndWorkFileAreNeverAddedToThemselves) {
  // The archive's own directory, named through its drive and through the host root.
  for (const std::string& directory : {Dos("DIR"), ZPath("DIR")}) {
    test::RemoveHostTree(Host("DIR"));
    test::WriteHostFile(Host("DIR/X.ARQ"), test::MakeArchive({Stored("KEEP.DAT", "kept")}));
    test::WriteHostFile(Host("DIR/NEW.TXT"), std::string("new\n"));
    // Events pile up across rounds, so without this the second round would see two kEvFilesAdded
    // events.
    g_seen.clear();
    EXPECT_EQ(Add(Dos("DIR/X.ARQ"), {directory + "\\*.*"}), (std::pair<std::int16_t, std::int16_t>{0, 0}));
    // All three names match *.*. X.ARQ is on the disk but is left out, KEEP.DAT is only a member
    // with no file and so is dropped, and NEW.TXT alone remains.
    EXPECT_EQ(Names(Dos("DIR/X.ARQ")), (std::vector<std::string>{"NEW.TXT"})) << directory;
    ASSERT_EQ(EventsOf(kEvFilesAdded).size(), 1u);
    EXPECT_EQ(EventsOf(kEvFilesAdded)[0].value, 1) << directory;
  }
}

TEST_F(AddPhaseTest, RecursiveNamesStartAtTheCurrentDirectory) {
  test::WriteHostFile(Host("WORK/SRC/MAIN.C"), std::string("int main;\n"));
  test::WriteHostFile(Host("WORK/SRC/LIB/UTIL.C"), std::string("int util;\n"));
  ChangeDirectory("WORK");
  // The pattern is absolute, yet the stored names begin with SRC because they are measured from
  // WORK, the current directory.
  EXPECT_EQ(Add(Dos("R.ARQ"), {ZPath("WORK/SRC/*.C")}, kOpenRecursive).first, 0);
  EXPECT_EQ(Names(Dos("R.ARQ")), (std::vector<std::string>{"SRC\\MAIN.C", "SRC\\LIB\\UTIL.C"}));
  // The relative spelling must give the same stored names. If it did not, the members of the first
  // run would not be matched and the list would grow to four.
  EXPECT_EQ(Add(Dos("R.ARQ"), {"SRC\\*.C"}, kOpenRecursive).first, 0);
  EXPECT_EQ(Names(Dos("R.ARQ")), (std::vector<std::string>{"SRC\\MAIN.C", "SRC\\LIB\\UTIL.C"}));
  // Without kOpenRecursive the directory part is left out of the name and LIB is not searched.
  EXPECT_EQ(Add(Dos("N.ARQ"), {ZPath("WORK/SRC/*.C")}).first, 0);
  EXPECT_EQ(Names(Dos("N.ARQ")), (std::vector<std::string>{"MAIN.C"}));
}

// Guards the comparison with the current directory: WORKSHOP begins with the letters WORK, so a
// match on characters alone, without checking for a separator, would take it for a subdirectory.
TEST_F(AddPhaseTest, DirectoryNamedLikeTheCurrentOneIsNotBelowIt) {
  test::WriteHostFile(Host("WORKSHOP/F.C"), std::string("f\n"));
  ChangeDirectory("WORK");
  EXPECT_EQ(Add(Dos("R.ARQ"), {ZPath("WORKSHOP/*.C")}, kOpenRecursive).first, 0);
  EXPECT_EQ(Names(Dos("R.ARQ")), (std::vector<std::string>{"F.C"}));  // not SHOP\F.C
}

// SRC has no .C file of its own, so the first match turns up in SRC\A. Names must still start at
// SRC; measured from where the first file was found, they would lose the A and B parts.
TEST_F(AddPhaseTest, RecursiveNamesStartAtThePatternDirectoryWhenItHoldsNoFile) {
  test::WriteHostFile(Host("SRC/A/X.C"), std::string("x\n"));
  test::WriteHostFile(Host("SRC/B/Y.C"), std::string("y\n"));
  EXPECT_EQ(Add(Dos("R.ARQ"), {Dos("SRC/*.C")}, kOpenRecursive).first, 0);
  EXPECT_EQ(Names(Dos("R.ARQ")), (std::vector<std::string>{"A\\X.C", "B\\Y.C"}));
}

TEST_F(AddPhaseTest, OverlongMemberNameIsRefusedAndTheRestIsAdded) {
  // Starts at 1 character and grows by 10 a turn, so it ends at 251. With /LONGNAME.TXT the path
  // has 264, and the name measured from D has 262.
  std::string deep = "D";
  while (deep.size() < 250) deep += "/DIRECTORY";
  test::WriteHostFile(Host(deep + "/LONGNAME.TXT"), std::string("deep\n"));  // name of 255+ characters
  test::WriteHostFile(Host("D/SHORT.TXT"), std::string("short\n"));
  EXPECT_EQ(Add(Dos("R.ARQ"), {Dos("D/*.TXT")}, kOpenRecursive), (std::pair<std::int16_t, std::int16_t>{0, 0}));
  EXPECT_EQ(Names(Dos("R.ARQ")), (std::vector<std::string>{"SHORT.TXT"}));
  ASSERT_EQ(EventsOf(kErrUnusableName).size(), 1u);
  EXPECT_EQ(EventsOf(kErrUnusableName)[0].value, 2);
  // The event carries the long name uncut, so the caller can tell which file was refused.
  EXPECT_GT(EventsOf(kErrUnusableName)[0].name.size(), 254u);
  EXPECT_EQ(EventsOf(kEvFilesAdded)[0].value, 1);
}

// Cancels the packing of B.DAT once it is under way.
std::int16_t CancelB(MemberRecord* record, std::int16_t code, std::int32_t value) {
  // The cancel goes through the record's status, as the hook returns 0 either way. Waiting for a
  // value above 0 lets some of B.DAT be packed first, so there is partial output to get rid of.
  if (code == kEvPacking && value > 0 && std::string(record->name) == "B.DAT") record->status = kStatusCancel;
  return 0;
}

// A member that fails midway ends the add phase but not the run: what was finished is kept, the
// partial data is dropped, and the old members not yet replaced are carried over.
TEST_F(AddPhaseTest, FailedMemberLeavesWholeMembersOnlyAndKeepsWhatItDidNotReplace) {
  test::WriteHostFile(Host("OLD.ARQ"),
                      test::MakeArchive({Stored("B.DAT", "old b"), Stored("C.DAT", "old c"), Stored("D.TXT", "old d")}));
  test::WriteHostFile(Host("IN/A.DAT"), test::Noise(3000, 1));
  test::WriteHostFile(Host("IN/B.DAT"), test::Noise(300000, 2));
  test::WriteHostFile(Host("IN/C.DAT"), test::Noise(3000, 3));
  test::WriteHostFile(Host("IN/D.TXT"), std::string("new d\n"));
  test::g_eventHook = CancelB;
  // The *.DAT entry comes first, so when B.DAT fails, C.DAT and the whole *.TXT entry are still
  // waiting. The run itself reports success.
  EXPECT_EQ(Add(Dos("OLD.ARQ"), {Dos("IN/*.DAT"), Dos("IN/*.TXT")}), (std::pair<std::int16_t, std::int16_t>{0, 0}));
  test::g_eventHook = nullptr;

  // A.DAT was written in full; B.DAT failed, so the old one stays, and so do
  // the members the stopped phase never got to.
  EXPECT_EQ(Names(Dos("OLD.ARQ")), (std::vector<std::string>{"A.DAT", "B.DAT", "C.DAT", "D.TXT"}));
  const std::vector<SeenEvent> added = EventsOf(kEvFilesAdded);
  // Both entries get their event even though the phase stopped: the first counts A.DAT, the second
  // nothing.
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].value, 1);
  EXPECT_EQ(added[1].value, 0);
  EXPECT_TRUE(EventsOf(kEvCancelled).empty());  // a failed member stops without event 30

  // Nothing of the failed member is left behind the end-of-archive record.
  std::uint64_t length = 0;
  // Each member takes kHeaderBase, its name and its packed data. The old B.DAT, stored, takes 41 +
  // 5 + 5 = 51 bytes. The end record is one more kHeaderBase, so any leftover of the failed member
  // would make the file longer than this sum.
  for (const MemberRecord& m : Members(Dos("OLD.ARQ"))) length += kHeaderBase + m.nameLength + m.packedSize;
  EXPECT_EQ(test::ReadHostFile(Host("OLD.ARQ")).size(), length + kHeaderBase);

  auto files = Extract(Dos("OLD.ARQ"), "X");
  EXPECT_EQ(files["A.DAT"], test::Noise(3000, 1));
  EXPECT_EQ(files["B.DAT"], Bytes("old b"));
  EXPECT_EQ(files["C.DAT"], Bytes("old c"));
  EXPECT_EQ(files["D.TXT"], Bytes("old d"));
}

// Removes B.TXT from the disk while A.TXT is being packed.
std::int16_t RemoveB(MemberRecord* record, std::int16_t code, std::int32_t) {
  // The archive is new, so A.TXT raises kEvPacking and not kEvReplacing. The result of the removal
  // is ignored, since a further event for A.TXT would find B.TXT already gone.
  if (code == kEvPacking && std::string(record->name) == "A.TXT") PathRemove("C:\\IN\\B.TXT");
  return 0;
}

TEST_F(AddPhaseTest, FileThatVanishesDuringTheScanIsPassedOver) {
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) test::WriteHostFile(Host(std::string("IN/") + name), "x\n");
  test::g_eventHook = RemoveB;
  EXPECT_EQ(Add(Dos("R.ARQ"), {Dos("IN/*.TXT")}).first, 0);
  EXPECT_EQ(Names(Dos("R.ARQ")), (std::vector<std::string>{"A.TXT", "C.TXT"}));
  // The vanished file is not counted.
  EXPECT_EQ(EventsOf(kEvFilesAdded)[0].value, 2);
}

TEST_F(AddPhaseTest, FileThatCannotBeOpenedIsReportedAndKeepsItsOldMember) {
  test::WriteHostFile(Host("OLD.ARQ"), test::MakeArchive({Stored("A.TXT", "old a"), Stored("B.TXT", "old b")}));
  test::WriteHostFile(Host("IN/A.TXT"), std::string("a\n"));
  // The steps are run one by one here because the handles must be used up after the pattern is
  // queued and before it is processed.
  ASSERT_EQ(Open(Dos("OLD.ARQ"), 0), 0);
  ASSERT_EQ(AddFiles(Dos("IN/*.TXT").c_str()), 0);
  std::vector<std::int16_t> held;  // every free slot taken: the input cannot be opened
  // Opens the same file until a negative result shows that no slot is left, keeping each handle so
  // that it can be given back.
  for (std::int16_t h; (h = FileOpen(Dos("IN/A.TXT").c_str(), kOpenRead)) >= 0;) held.push_back(h);
  g_seen.clear();
  EXPECT_EQ(ProcessArchive(), 0);
  // Released before the archive is closed and read again, as those steps may need slots of their
  // own.
  for (std::int16_t h : held) FileClose(h);
  EXPECT_EQ(CloseArchive(), 0);
  std::vector<std::int16_t> codes;
  for (const SeenEvent& e : g_seen) codes.push_back(e.code);
  // The full order matters: no packing event is raised for the file that could not be opened, and
  // the entry still ends with its kEvFilesAdded, here with value 0.
  EXPECT_EQ(codes, (std::vector<std::int16_t>{kEvProcessBegin, kErrRead, kEvFilesAdded, kEvProcessEnd, kEvClosed}));
  ASSERT_EQ(EventsOf(kErrRead).size(), 1u);
  EXPECT_EQ(EventsOf(kErrRead)[0].name, Dos("IN\\A.TXT"));
  EXPECT_EQ(EventsOf(kErrRead)[0].value, 1);
  EXPECT_EQ(EventsOf(kEvFilesAdded)[0].value, 0);
  // B.TXT is not on the disk and goes; A.TXT is, and its old member stays.
  EXPECT_EQ(Names(Dos("OLD.ARQ")), (std::vector<std::string>{"A.TXT"}));
  EXPECT_EQ(Extract(Dos("OLD.ARQ"), "X")["A.TXT"], Bytes("old a"));
}

// Fails every open of one host path (file or directory listing) with EIO.
std::string g_unreadable;
int FailOpenOf(host::IoCall call, const char* hostPath, std::size_t*) {
  // A nonzero result is the error the call fails with; 0 lets it through. The whole path is
  // compared, so blocking IN does not by itself block IN/SUB.
  return call == host::IoCall::Open && g_unreadable == hostPath ? EIO : 0;
}

// A directory or file that is there but cannot be read is reported by name
// (event -12: value 2 a directory, 1 a file); the old members it might hold
// stay, and everything readable is still added.
TEST_F(AddPhaseTest, WhatTheScanCannotReadIsReportedAndItsOldMembersStay) {
  struct Case {
    const char* unreadable;  // below the scratch directory
    const char* reported;    // the name the event carries, below it too
    std::int32_t value;
    std::vector<std::string> names;
    const char* a;  // what A.TXT and SUB\S.TXT hold afterwards
    const char* s;
  };
  // An unreadable directory hides everything below it: with IN/SUB blocked, T.TXT is not found and
  // S.TXT keeps its old data. With only S.TXT blocked, T.TXT is added and the old S.TXT follows
  // it, since carried members come after new ones.
  const Case cases[] = {
      {"IN/SUB", "IN\\SUB", 2, {"A.TXT", "SUB\\S.TXT"}, "new a\n", "old s"},
      {"IN/SUB/S.TXT", "IN\\SUB\\S.TXT", 1, {"A.TXT", "SUB\\T.TXT", "SUB\\S.TXT"}, "new a\n", "old s"},
      {"IN", "IN", 2, {"A.TXT", "SUB\\S.TXT"}, "old a", "old s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unreadable);
    test::RemoveHostTree(Host("IN"));
    test::WriteHostFile(Host("OLD.ARQ"), test::MakeArchive({Stored("A.TXT", "old a"), Stored("SUB\\S.TXT", "old s")}));
    test::WriteHostFile(Host("IN/A.TXT"), std::string("new a\n"));
    test::WriteHostFile(Host("IN/SUB/S.TXT"), std::string("new s\n"));
    test::WriteHostFile(Host("IN/SUB/T.TXT"), std::string("new t\n"));
    // From inside IN the files found are named A.TXT and SUB\S.TXT, the same names as the old
    // members they are to replace.
    ChangeDirectory("IN");
    g_unreadable = Host(c.unreadable);
    host::SetIoHook(FailOpenOf);
    g_seen.clear();
    const auto result = Add(Dos("OLD.ARQ"), {Dos("IN/*.TXT")}, kOpenRecursive);
    // Taken out before the checks, so that only the add meets the failures.
    host::SetIoHook(nullptr);
    // Leaves IN before the next round deletes it; clearing the saved path then tells TearDown that
    // there is nothing left to restore.
    ASSERT_EQ(chdir(savedCwd_.c_str()), 0);
    savedCwd_.clear();
    EXPECT_EQ(result, (std::pair<std::int16_t, std::int16_t>{0, 0}));
    // One report covers an unreadable directory, however many old members may belong below it.
    ASSERT_EQ(EventsOf(kErrRead).size(), 1u);
    EXPECT_EQ(EventsOf(kErrRead)[0].name, Dos(c.reported));
    EXPECT_EQ(EventsOf(kErrRead)[0].value, c.value);
    EXPECT_EQ(Names(Dos("OLD.ARQ")), c.names);
    auto files = Extract(Dos("OLD.ARQ"), "X");
    test::RemoveHostTree(Host("X"));
    EXPECT_EQ(files["A.TXT"], Bytes(c.a));
    // Extracted files are keyed by their path on the host, with a forward slash, while member
    // names use a backslash.
    EXPECT_EQ(files["SUB/S.TXT"], Bytes(c.s));
  }
}

// A file missing by the time the scan measures or opens it is no failure.
TEST_F(AddPhaseTest, MissingPatternDirectoryAddsNothingWithoutAWord) {
  test::WriteHostFile(Host("OLD.ARQ"), test::MakeArchive({Stored("K.DAT", "kept")}));
  // Covers both a pattern and a plain file name, each in a directory that does not exist.
  EXPECT_EQ(Add(Dos("OLD.ARQ"), {Dos("NONE/*.TXT"), Dos("NONE/SUB/X.TXT")}, kOpenRecursive),
            (std::pair<std::int16_t, std::int16_t>{0, 0}));
  EXPECT_TRUE(EventsOf(kErrRead).empty());
  EXPECT_EQ(Names(Dos("OLD.ARQ")), (std::vector<std::string>{"K.DAT"}));
}

TEST_F(AddPhaseTest, ReplacesAndDeletesInOneRun) {
  test::WriteHostFile(Host("OLD.ARQ"),
                      test::MakeArchive({Stored("A.TXT", "old a"), Stored("B.TXT", "old b"), Stored("C.TXT", "old c")}));
  test::WriteHostFile(Host("IN/A.TXT"), std::string("new a\n"));
  // Both requests are queued on one open archive and carried out by a single ProcessArchive. The
  // add takes a path on the disk, the delete a member name.
  ASSERT_EQ(Open(Dos("OLD.ARQ"), 0), 0);
  ASSERT_EQ(AddFiles(Dos("IN/A.TXT").c_str()), 0);
  ASSERT_EQ(DeleteMembers("B.TXT"), 0);
  EXPECT_EQ(ProcessArchive(), 0);
  EXPECT_EQ(CloseArchive(), 0);
  EXPECT_EQ(Names(Dos("OLD.ARQ")), (std::vector<std::string>{"A.TXT", "C.TXT"}));
  EXPECT_EQ(EventsOf(kEvReplacing).size(), 1u);
  ASSERT_EQ(EventsOf(kEvDeleted).size(), 1u);
  EXPECT_EQ(EventsOf(kEvDeleted)[0].name, "B.TXT");
  auto files = Extract(Dos("OLD.ARQ"), "X");
  EXPECT_EQ(files["A.TXT"], Bytes("new a\n"));
  EXPECT_EQ(files["C.TXT"], Bytes("old c"));
}

TEST_F(AddPhaseTest, ArchiveWhoseFirstMemberContinuesIsNotAddedTo) {
  test::TestMember spanning = Stored("BIG.DAT", "part one");
  spanning.flags = kFlagContinues;
  spanning.versionNeeded = kVersionNeededSpanned;
  const std::vector<std::uint8_t> original = test::MakeArchive({spanning});
  test::WriteHostFile(Host("SPAN.ARQ"), original);
  test::WriteHostFile(Host("IN/A.TXT"), std::string("a\n"));
  // The result is not looked at; what the test holds to is that the archive stays the same byte
  // for byte and that no add or packing event appears.
  Add(Dos("SPAN.ARQ"), {Dos("IN/*.TXT")});
  EXPECT_EQ(test::ReadHostFile(Host("SPAN.ARQ")), original);
  EXPECT_TRUE(EventsOf(kEvFilesAdded).empty());
  EXPECT_TRUE(EventsOf(kEvPacking).empty());
}

TEST_F(AddPhaseTest, FullFixedDiskLeavesTheArchiveAsItWas) {
  const std::vector<std::uint8_t> original = test::MakeArchive({Stored("KEEP.TXT", "kept")});
  test::WriteHostFile(Host("OLD.ARQ"), original);
  test::WriteHostFile(Host("IN/BIG.DAT"), test::Noise(200000, 7));
  // Maps C: to the same scratch root again, now with 20000 bytes free, a tenth of the 200000 bytes
  // of noise to be added.
  host::DriveConfig full;
  full.root = root_;
  full.freeBytes = 20000;
  ASSERT_TRUE(host::MapDrive('C', full));
  const auto [processed, closed] = Add(Dos("OLD.ARQ"), {Dos("IN/*.DAT")});
  // The shortage may come to light while processing or only on closing, so a negative result from
  // either one will do.
  EXPECT_TRUE(processed < 0 || closed < 0);
  ASSERT_FALSE(EventsOf(kErrIncomplete).empty());
  EXPECT_EQ(EventsOf(kErrIncomplete)[0].value, 2);  // drive C:
  EXPECT_EQ(test::ReadHostFile(Host("OLD.ARQ")), original);
  // Lists the root to show that no work file is left beside the old archive.
  std::vector<host::DirEntry> left;
  ASSERT_TRUE(host::ListDirectory("C:\\", left));
  for (const host::DirEntry& e : left) EXPECT_TRUE(e.name == "OLD.ARQ" || e.name == "IN") << e.name;
}

}  // namespace
}  // namespace stub16
