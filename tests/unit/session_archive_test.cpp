// Archive sessions: opening (also behind a program image), selections,
// closing with and without a work file, and the initial tests of processing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

using test::Bytes;
using test::MakeArchive;
using test::TestMember;

// Drives whole archive sessions through the engine's public calls and checks the return codes, the
// engine's state, the events sent and the files left on disk. The fixture gives each test a
// scratch directory that appears as drive C: and a freshly initialised engine, then closes any
// session before it ends the engine. Tests that care about events install Record, which fills the
// shared list g_events, and Codes turns that list into something comparable. Selections are
// accepted only between OpenArchive and ProcessArchive, and a changed archive replaces the old one
// only at CloseArchive, so the tests look at the disk after the close.
struct Event {
  std::int16_t code;
  std::int32_t value;
  std::string name;
};
// Global because the event callback has no argument through which a test could pass its own list.
// SetUp empties it, so events of an earlier test, including those of its closing, do not count.
std::vector<Event> g_events;

// Every event but the progress ones (copies, signature search).
std::int16_t Record(MemberRecord* record, std::int16_t code, std::int32_t value) {
  // The number of progress events is no part of what these tests check, and exact comparisons of
  // the codes would trip over them. The name is copied into a std::string, so the entry stays
  // right when the record changes later.
  if (code != kEvCopyProgress && code != kEvSearchProgress) g_events.push_back({code, value, record->name});
  return 0;
}

// Keeps the order of arrival, so one comparison checks which events came, how often and in what
// sequence.
std::vector<std::int16_t> Codes() {
  std::vector<std::int16_t> codes;
  for (const Event& e : g_events) codes.push_back(e.code);
  return codes;
}

class SessionTest : public test::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    g_events.clear();
    ASSERT_EQ(EngineInit(), 0);
  }
  void TearDown() override {
    // The result is ignored because many tests have already closed their session or never had one.
    // The close comes before EngineTerm and before the scratch directory goes, since a session
    // left open for writing still has a work file there.
    CloseArchive();
    EngineTerm();
    SetCallback(kSlotEvent, nullptr);
    SetCallback(kSlotQuery, nullptr);
    ScratchTest::TearDown();
  }

  std::int16_t Open(const std::string& relative, std::int16_t flags) {
    // OpenArchive wants a writable, NUL-terminated buffer, so the path is copied. The buffer dies
    // on return, while tests go on to read Engine().archiveName.
    std::string path = Dos(relative);
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    return OpenArchive(buf.data(), flags);
  }

  std::vector<TestMember> TwoMembers() {
    TestMember a;
    a.name = "A.TXT";
    a.data = Bytes("alpha");
    TestMember b;
    // Stored with a forward slash; the engine reports this name as DIR\B.TXT, which is what the
    // tests expect from Members.
    b.name = "DIR/B.TXT";
    b.data = Bytes("bravo bravo");
    return {a, b};
  }

  // Names of the members of an archive file, walked through the engine.
  std::vector<std::string> Members(const std::string& relative) {
    std::vector<std::string> names;
    std::int16_t h = FileOpen(Dos(relative).c_str(), kOpenRead);
    // An archive that cannot be opened gives an empty list, just like one without members.
    if (h < 0) return names;
    MemberRecord record = FreshRecord();
    record.inputHandle = h;
    // The same record goes into each call, and the walk stops at the first nonzero result, be it
    // the end or an error. A damaged archive therefore shows up as a list that is too short.
    for (std::int16_t r = ReadFirstMember(&record); r == 0; r = ReadNextMember(&record)) names.push_back(record.name);
    FileClose(h);
    return names;
  }

  // A forgotten work or probe file appears here as an extra name, so comparing the full list also
  // proves the cleanup.
  std::vector<std::string> ScratchFiles() {
    std::vector<host::DirEntry> entries;
    host::ListDirectory("C:\\", entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }
};

TEST_F(SessionTest, OpensArchiveBehindProgramImageAtFirstSignature) {
  // The 3000 filler bytes are all alike, so the first signature the search can meet is the
  // archive's own, at offset 3000.
  std::vector<std::uint8_t> file(3000, 0x90);
  std::vector<std::uint8_t> archive = MakeArchive(TwoMembers());
  file.insert(file.end(), archive.begin(), archive.end());
  test::WriteHostFile(Host("SETUP.EXE"), file);

  SetCallback(kSlotEvent, Record);
  ASSERT_EQ(Open("setup.exe", kOpenReadOnly), 0);
  EXPECT_EQ(ArchiveStartOffset(), 3000);
  EXPECT_EQ(Codes(), (std::vector<std::int16_t>{kEvOpened}));
  ASSERT_EQ(CloseArchive(), 0);
  EXPECT_EQ(test::ReadHostFile(Host("SETUP.EXE")), file);  // read-only: untouched
  EXPECT_EQ(ScratchFiles(), (std::vector<std::string>{"SETUP.EXE"}));
}

TEST_F(SessionTest, DefaultExtensionSkipsTheSearch) {
  // DATA.ARQ begins with junk: an ".arq" file is taken to start at offset 0.
  std::vector<std::uint8_t> file(100, 'x');
  std::vector<std::uint8_t> archive = MakeArchive(TwoMembers());
  file.insert(file.end(), archive.begin(), archive.end());
  test::WriteHostFile(Host("DATA.ARQ"), file);
  // The name has no extension, so ".ARQ" is added. A search would have answered 100, the length of
  // the junk; the offset 0 below shows that none took place.
  ASSERT_EQ(Open("DATA", kOpenReadOnly), 0);
  EXPECT_EQ(ArchiveStartOffset(), 0);
  EXPECT_STREQ(Engine().archiveName, "C:\\DATA.ARQ");
}

TEST_F(SessionTest, SecondOpenIsRefusedAndChangesNothing) {
  test::WriteHostFile(Host("A.ARQ"), MakeArchive(TwoMembers()));
  ASSERT_EQ(Open("A.ARQ", kOpenReadOnly), 0);
  const std::int16_t handle = Engine().archiveHandle;
  // Asks for write access on purpose: had the refused call touched the session, readOnly would no
  // longer be true.
  EXPECT_EQ(Open("A.ARQ", 0), kErrAlreadyOpen);
  EXPECT_EQ(Engine().archiveHandle, handle);
  EXPECT_TRUE(Engine().readOnly);
}

TEST_F(SessionTest, MissingArchiveIsCreatedUnlessReadOnly) {
  EXPECT_EQ(Open("NEW.ARQ", kOpenReadOnly), kErrBadHandle);
  EXPECT_FALSE(test::HostExists(Host("NEW.ARQ")));
  ASSERT_EQ(Open("NEW.ARQ", 0), 0);
  EXPECT_EQ(ArchiveStartOffset(), 0);
  // The work file is already set up by the open, before anything is selected.
  EXPECT_NE(Engine().workName, nullptr);
  // Nothing was added: the empty archive and the work file both go away.
  ASSERT_EQ(CloseArchive(), 0);
  EXPECT_TRUE(ScratchFiles().empty());
}

TEST_F(SessionTest, FileWithoutSignatureIsNotAnArchive) {
  test::WriteHostFile(Host("PLAIN.DAT"), std::string(5000, 'q'));
  EXPECT_EQ(Open("PLAIN.DAT", kOpenReadOnly), kErrNotArchive);
  // The failed read-only open must leave no session behind, or this call would return
  // kErrAlreadyOpen instead.
  EXPECT_EQ(Open("PLAIN.DAT", 0), kErrNotArchive);
  EXPECT_FALSE(Engine().sessionOpen);
  EXPECT_EQ(ScratchFiles(), (std::vector<std::string>{"PLAIN.DAT"}));
}

TEST_F(SessionTest, OverlongArchivePathIsRefusedNotCut) {
  std::string longName(300, 'A');
  EXPECT_EQ(Open(longName, 0), kErrBadArgument);
  EXPECT_FALSE(Engine().sessionOpen);
}

TEST_F(SessionTest, SelectionEntriesAreStoredUpperCasedWithSeparator) {
  test::WriteHostFile(Host("A.ARQ"), MakeArchive(TwoMembers()));
  ASSERT_EQ(Open("A.ARQ", kOpenReadOnly), 0);
  ASSERT_EQ(AddSelection("*", "c:\\tmp"), 0);
  // A destination ending in a colon stays as it is, because "C:" means the drive's current
  // directory and "C:\" its root. The empty one below gets no separator for the same reason.
  ASSERT_EQ(AddSelection("setup.exe", "C:"), 0);
  ASSERT_EQ(AddSelection("*.txt", ""), 0);
  // None of the refused calls may leave an entry; the null link after the third entry below
  // confirms it.
  EXPECT_EQ(AddSelection("[A-", "C:\\"), kErrBadArgument);
  EXPECT_EQ(AddSelection(nullptr, "C:\\"), kErrBadArgument);
  EXPECT_EQ(AddSelection("*", nullptr), kErrBadArgument);
  EXPECT_EQ(AddFiles("[A"), kErrBadArgument);
  EXPECT_EQ(DeleteMembers("AB\\"), kErrBadArgument);

  const SelectionEntry* e = Engine().selection;
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->pattern, "*");
  EXPECT_STREQ(e->destination, "C:\\TMP\\");
  EXPECT_EQ(e->kind, kEntryExtract);
  e = e->next;
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->pattern, "SETUP.EXE");
  EXPECT_STREQ(e->destination, "C:");
  e = e->next;
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->destination, "");
  EXPECT_EQ(e->next, nullptr);
}

TEST_F(SessionTest, SelectionsNeedAnOpenSession) {
  EXPECT_EQ(AddSelection("*", "C:\\"), kErrNotArchive);
  EXPECT_EQ(AddFiles("*"), kErrNotArchive);
  EXPECT_EQ(AddFiles(nullptr), kErrNotArchive);  // the session is tested first
  EXPECT_EQ(DeleteMembers("*"), kErrNotArchive);
  // DeleteMembers tests its argument before the session, the other way round from AddFiles, so
  // null gives a different code here.
  EXPECT_EQ(DeleteMembers(nullptr), kErrBadArgument);
}

TEST_F(SessionTest, SelectionOutOfMemoryLeavesNoEntry) {
  test::WriteHostFile(Host("A.ARQ"), MakeArchive(TwoMembers()));
  ASSERT_EQ(Open("A.ARQ", kOpenReadOnly), 0);
  // Each round makes a different allocation fail, so AddSelection must need at least three; with
  // fewer, a round would succeed and the test would fail. The list is checked after each round for
  // a half-built entry.
  for (std::uint64_t nth = 1; nth <= 3; ++nth) {
    host::FailAllocations(nth, 1);
    EXPECT_EQ(AddSelection("*", "C:\\X"), kErrNoMemory) << nth;
    host::FailAllocations(0, 0);
    EXPECT_EQ(Engine().selection, nullptr);
  }
}

TEST_F(SessionTest, ProcessArchiveInitialTests) {
  EXPECT_EQ(ProcessArchive(), kErrNotArchive);
  test::WriteHostFile(Host("A.ARQ"), MakeArchive(TwoMembers()));
  ASSERT_EQ(Open("A.ARQ", kOpenReadOnly), 0);
  host::FailAllocations(1, 1);
  EXPECT_EQ(ProcessArchive(), kErrNoMemory);
  host::FailAllocations(0, 0);
  // Running out of memory does not end the session, so the next ProcessArchive gets as far as the
  // handle test.
  EXPECT_TRUE(Engine().sessionOpen);

  std::int16_t saved = Engine().archiveHandle;
  Engine().archiveHandle = 20;
  EXPECT_EQ(ProcessArchive(), kErrBadHandle);
  // The real handle has to be back before the close, which could not reach the archive file
  // otherwise.
  Engine().archiveHandle = saved;
  ASSERT_EQ(CloseArchive(), 0);

  // Opened for writing this time, so that the session has a work file whose handle can be spoiled.
  ASSERT_EQ(Open("A.ARQ", 0), 0);
  saved = Engine().workHandle;
  Engine().workHandle = -1;
  EXPECT_EQ(ProcessArchive(), kErrCreate);
  Engine().workHandle = saved;
}

TEST_F(SessionTest, ProcessedSessionRefusesSelectionsUntilReopened) {
  test::WriteHostFile(Host("A.ARQ"), MakeArchive(TwoMembers()));
  ASSERT_EQ(Open("A.ARQ", kOpenReadOnly), 0);
  SetCallback(kSlotEvent, Record);
  ASSERT_EQ(ProcessArchive(), 0);
  // Both events come even with nothing selected. The open is missing because Record was installed
  // after it.
  EXPECT_EQ(Codes(), (std::vector<std::int16_t>{kEvProcessBegin, kEvProcessEnd}));
  // The session is still open but used up: one session allows one processing run, and the refusal
  // has the same code as having no session.
  EXPECT_EQ(AddSelection("*", "C:\\"), kErrNotArchive);
  EXPECT_EQ(ProcessArchive(), kErrNotArchive);
  ASSERT_EQ(CloseArchive(), 0);
  ASSERT_EQ(Open("A.ARQ", kOpenReadOnly), 0);
  EXPECT_EQ(AddSelection("*", "C:\\"), 0);
}

TEST_F(SessionTest, DeletingRewritesTheArchiveThroughTheWorkFile) {
  test::WriteHostFile(Host("A.ARQ"), MakeArchive(TwoMembers()));
  ASSERT_EQ(Open("A.ARQ", 0), 0);
  SetCallback(kSlotEvent, Record);
  ASSERT_EQ(DeleteMembers("A.TXT"), 0);
  ASSERT_EQ(ProcessArchive(), 0);
  ASSERT_EQ(CloseArchive(), 0);
  EXPECT_EQ(Members("A.ARQ"), (std::vector<std::string>{"DIR\\B.TXT"}));
  EXPECT_EQ(ScratchFiles(), (std::vector<std::string>{"A.ARQ"}));  // no work file left
  EXPECT_EQ(Codes(), (std::vector<std::int16_t>{kEvProcessBegin, kEvDeleted, kEvProcessEnd, kEvClosed}));
}

TEST_F(SessionTest, ReadOnlySessionDeletesNothing) {
  const auto original = MakeArchive(TwoMembers());
  test::WriteHostFile(Host("A.ARQ"), original);
  ASSERT_EQ(Open("A.ARQ", kOpenReadOnly), 0);
  // A read-only session accepts the deletion and processes without error; only the unchanged bytes
  // show that it had no effect.
  ASSERT_EQ(DeleteMembers("*"), 0);
  ASSERT_EQ(ProcessArchive(), 0);
  ASSERT_EQ(CloseArchive(), 0);
  EXPECT_EQ(test::ReadHostFile(Host("A.ARQ")), original);
}

TEST_F(SessionTest, WorkDirectoryOnAnotherDriveIsCopiedOver) {
  std::string other = Host("otherdrive");
  test::WriteHostFile(other + "/keep", std::string("x"));
  host::DriveConfig d;
  d.root = other;
  ASSERT_TRUE(host::MapDrive('D', d));
  test::WriteHostFile(Host("A.ARQ"), MakeArchive(TwoMembers()));
  SetCallback(kSlotEvent, Record);
  // Has to come before the open, since OpenArchive creates the work file; the event order below
  // shows the same.
  ASSERT_EQ(SetWorkDirectory("D:\\"), 0);
  ASSERT_EQ(Open("A.ARQ", 0), 0);
  ASSERT_EQ(Codes(), (std::vector<std::int16_t>{kEvWorkDirectory, kEvOpened}));
  EXPECT_EQ(g_events[0].name, "D:\\");
  EXPECT_EQ(std::string(Engine().workName).rfind("D:\\CX", 0), 0u);
  // The star also matches across the backslash, so this pattern finds DIR\B.TXT.
  ASSERT_EQ(DeleteMembers("*B.TXT"), 0);
  ASSERT_EQ(ProcessArchive(), 0);
  ASSERT_EQ(CloseArchive(), 0);
  EXPECT_EQ(Members("A.ARQ"), (std::vector<std::string>{"A.TXT"}));
  EXPECT_EQ(Engine().workDirectory, nullptr);  // the setting ends with the session
  std::vector<host::DirEntry> left;
  host::ListDirectory("D:\\", left);
  ASSERT_EQ(left.size(), 1u);  // the work file is gone
}

TEST_F(SessionTest, FailedCopyFromWorkDirectoryKeepsTheArchive) {
  // The archive's drive is nearly full: the work file cannot be copied back.
  std::string small = Host("small");
  std::string work = Host("work");
  test::WriteHostFile(small + "/.keep", std::string());
  test::WriteHostFile(work + "/.keep", std::string());
  const auto original = MakeArchive(TwoMembers());
  test::WriteHostFile(small + "/A.ARQ", original);
  host::DriveConfig e;
  e.root = small;
  e.capacity = 100000;
  // Only the archive's drive is short of room. W: has no such limit, so processing succeeds and
  // the shortage first shows when the close copies the work file back.
  e.freeBytes = 50;
  ASSERT_TRUE(host::MapDrive('E', e));
  host::DriveConfig w;
  w.root = work;
  ASSERT_TRUE(host::MapDrive('W', w));

  SetCallback(kSlotEvent, Record);
  ASSERT_EQ(SetWorkDirectory("W:\\"), 0);
  char path[] = "E:\\A.ARQ";
  ASSERT_EQ(OpenArchive(path, 0), 0);
  ASSERT_EQ(DeleteMembers("A.TXT"), 0);
  ASSERT_EQ(ProcessArchive(), 0);
  // Drops the events of opening and processing, leaving just those of the close.
  g_events.clear();
  EXPECT_EQ(CloseArchive(), kErrNoSpace);
  // The error code itself arrives as an event, and kEvClosed still follows: the session ends
  // although the changes are lost.
  EXPECT_EQ(Codes(), (std::vector<std::int16_t>{kErrNoSpace, kEvClosed}));
  EXPECT_EQ(test::ReadHostFile(small + "/A.ARQ"), original);
  std::vector<host::DirEntry> left;
  host::ListDirectory("E:\\", left);
  EXPECT_EQ(left.size(), 2u);  // .keep and A.ARQ: no temporary copy left behind
}

TEST_F(SessionTest, WorkFileThatFailsAtCloseNeverReplacesTheArchive) {
  // The archive's own drive takes the work file; it fills up before the
  // work file's last bytes reach the disk.
  std::string small = Host("small");
  const auto original = MakeArchive(TwoMembers());
  test::WriteHostFile(small + "/A.ARQ", original);
  host::DriveConfig e;
  e.root = small;
  e.capacity = 100000;
  e.freeBytes = 20;
  ASSERT_TRUE(host::MapDrive('E', e));
  char path[] = "E:\\A.ARQ";
  ASSERT_EQ(OpenArchive(path, 0), 0);
  ASSERT_EQ(DeleteMembers("A.TXT"), 0);
  // Succeeds although the drive is too small, because the last bytes are still buffered; the write
  // error surfaces in CloseArchive.
  ASSERT_EQ(ProcessArchive(), 0);
  EXPECT_EQ(CloseArchive(), kErrWrite);
  EXPECT_EQ(test::ReadHostFile(small + "/A.ARQ"), original);
  std::vector<host::DirEntry> left;
  host::ListDirectory("E:\\", left);
  EXPECT_EQ(left.size(), 1u);
}

TEST_F(SessionTest, CheckArchiveResults) {
  EXPECT_EQ(CheckArchive(nullptr), kErrBadArgument);
  EXPECT_EQ(CheckArchive(Dos("NONE.ARQ").c_str()), kErrNoArchive);
  test::WriteHostFile(Host("PLAIN.ARQ"), std::string(200, 'z'));
  // Unlike OpenArchive, which takes an ".arq" file on trust, CheckArchive looks for the signature
  // here too. A missing file has its own code, kErrNoArchive.
  EXPECT_EQ(CheckArchive(Dos("PLAIN").c_str()), kErrNotArchive);
  test::WriteHostFile(Host("EMPTY.ARQ"), MakeArchive({}));
  EXPECT_EQ(CheckArchive(Dos("EMPTY").c_str()), 0);  // only an end record
  std::vector<std::uint8_t> file(777, 1);
  auto archive = MakeArchive(TwoMembers());
  file.insert(file.end(), archive.begin(), archive.end());
  test::WriteHostFile(Host("PKG.EXE"), file);
  EXPECT_EQ(CheckArchive(Dos("PKG.EXE  ").c_str()), 0);  // trailing blanks are trimmed
  EXPECT_EQ(CheckArchive(host::FromHostPath(test::VectorFile("prefix-30k.exe").c_str()).c_str()), 0);
}

TEST_F(SessionTest, SetWorkDirectoryResults) {
  EXPECT_EQ(SetWorkDirectory(nullptr), kErrBadArgument);
  EXPECT_EQ(SetWorkDirectory(""), kErrBadArgument);
  EXPECT_EQ(SetWorkDirectory("C:\\NO\\SUCH\\DIR"), kErrBadHandle);
  EXPECT_EQ(Engine().workDirectory, nullptr);
  EXPECT_EQ(SetWorkDirectory("C:\\"), 0);
  // Refused even for the same directory. The failed attempts above set nothing, or the first valid
  // call would have been refused too.
  EXPECT_EQ(SetWorkDirectory("C:\\"), kErrAlreadyOpen);
  EXPECT_TRUE(ScratchFiles().empty());  // the probe file is removed
}

TEST_F(SessionTest, EngineInitAndTermManageThePassword) {
  ASSERT_EQ(SetPassword("secret"), 0);
  ASSERT_NE(Engine().password, nullptr);
  // A second EngineInit without EngineTerm in between is allowed and drops the password.
  EXPECT_EQ(EngineInit(), 0);
  EXPECT_EQ(Engine().password, nullptr);
  ASSERT_EQ(SetPassword("again"), 0);
  // TearDown calls CloseArchive and EngineTerm again after this, so both must cope with an engine
  // that has already ended.
  EXPECT_EQ(EngineTerm(), 0);
  EXPECT_EQ(Engine().password, nullptr);
}

}  // namespace
}  // namespace stub16
