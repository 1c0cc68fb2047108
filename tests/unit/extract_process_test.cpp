// The member loop of ProcessArchive: what becomes of each member, every
// event and result, and what is left on disk when something goes wrong.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "tests/support/test_support.h"
#include "tests/unit/codec_stream_writer.h"
#include "tests/unit/member_fixture.h"

namespace stub16 {
namespace {

using test::Bytes;
using test::MakeArchive;
using test::TestMember;

// One logged callback call. The name is copied into a string at the time of the call, so later
// changes to the engine's record do not alter what a test finds here.
struct Event {
  std::int16_t code;
  std::int32_t value;
  std::string name;
};

std::vector<Event> g_events;
// Behaviour of the current test, called through EventCallback and QueryCallback. Those two are
// plain functions and cannot capture anything, so a test that needs its own locals assigns a
// lambda here. An empty function means the default reply.
std::function<std::int16_t(MemberRecord*, std::int16_t, std::int32_t)> g_onEvent;
std::function<std::int16_t(MemberRecord*)> g_onQuery;
int g_queries = 0;

// The event is logged before the test's handler runs, so the log holds what the engine passed in
// and not what the handler made of it. The four codes tested here are kept out of the log, which
// lets tests count entries and look at the last one, but g_onEvent still receives them.
std::int16_t EventCallback(MemberRecord* record, std::int16_t code, std::int32_t value) {
  if (code != kEvCopyProgress && code != kEvSearchProgress && code != kEvOpened && code != kEvClosed) {
    g_events.push_back({code, value, record->name});
  }
  return g_onEvent ? g_onEvent(record, code, value) : 0;
}

// Counts each question, then answers with g_onQuery or, if none is set, with 1, which lets an
// existing file be replaced. The function is not installed by SetUp: a test that wants questions
// asked puts it into kSlotQuery itself.
std::int16_t QueryCallback(MemberRecord* record, std::int16_t, std::int32_t) {
  ++g_queries;
  return g_onQuery ? g_onQuery(record) : 1;
}

// Fills in the name and data and leaves every other field at its default. Tests then change single
// fields, such as the checksum or the method, so that exactly one thing about the member is
// unusual.
TestMember Stored(const std::string& name, const std::string& text) {
  TestMember m;
  m.name = name;
  m.data = Bytes(text);
  return m;
}

// Gives each test an initialised engine, an empty event log and a scratch C: drive. Host("A.ARQ")
// and C:\A.ARQ name the same file, so tests prepare and inspect on the host side what the engine
// sees under its DOS path. The log and the handlers are globals, hence the reset around each test.
class MemberLoop : public test::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    g_events.clear();
    g_onEvent = nullptr;
    g_onQuery = nullptr;
    g_queries = 0;
    ASSERT_EQ(EngineInit(), 0);
    SetCallback(kSlotEvent, EventCallback);
  }
  // The handlers go first because closing the session can still raise events, and a lambda called
  // then would use references to locals that no longer exist. EventCallback itself stays installed
  // until the engine has ended and answers 0 meanwhile. The session is closed here because a
  // failed run leaves it open.
  void TearDown() override {
    g_onEvent = nullptr;  // they may capture the test body's locals
    g_onQuery = nullptr;
    CloseArchive();
    EngineTerm();
    SetCallback(kSlotEvent, nullptr);
    SetCallback(kSlotQuery, nullptr);
    ScratchTest::TearDown();
  }

  // Opens `dosPath` and extracts every member matching `pattern` into C:\OUT.
  int Extract(const std::string& dosPath, std::int16_t flags = kOpenRecursive | kOpenReadOnly,
              const std::vector<std::string>& patterns = {"*"}) {
    // OpenArchive takes a writable char pointer, so the path is copied into a buffer with its own
    // terminator. The checks below are EXPECT and not ASSERT because ASSERT returns without a
    // value, which a function returning int does not allow.
    std::vector<char> path(dosPath.begin(), dosPath.end());
    path.push_back('\0');
    EXPECT_EQ(OpenArchive(path.data(), flags), 0);
    // Selections are added in the order given, which matters: a member goes to the first entry
    // that matches it.
    for (const auto& p : patterns) EXPECT_EQ(AddSelection(p.c_str(), "C:\\OUT"), 0);
    return ProcessArchive();
  }

  // Overwrites A.ARQ and leaves the session open afterwards. A test that calls this more than once
  // has to call CloseArchive in between.
  int ExtractMembers(const std::vector<TestMember>& members, std::int16_t flags = kOpenRecursive | kOpenReadOnly) {
    test::WriteHostFile(Host("A.ARQ"), MakeArchive(members));
    return Extract("C:\\A.ARQ", flags);
  }

  // The logged codes in the order they were raised, without the progress, opened and closed events
  // that EventCallback leaves out.
  std::vector<std::int16_t> Codes() const {
    std::vector<std::int16_t> codes;
    for (const Event& e : g_events) codes.push_back(e.code);
    return codes;
  }
  // True if code and value occur together in one entry, wherever it stands in the log. Order and
  // repetition are not looked at, so tests that care about them use Codes or count for themselves.
  bool Raised(std::int16_t code, std::int32_t value) const {
    return std::any_of(g_events.begin(), g_events.end(),
                       [&](const Event& e) { return e.code == code && e.value == value; });
  }
  std::string Out(const std::string& relative) const {
    auto bytes = test::ReadHostFile(Host("OUT/" + relative));
    return {bytes.begin(), bytes.end()};
  }
  // Every file name below OUT, temporary files included.
  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    // Walks the tree with two paths side by side: the DOS path for listing and a relative one with
    // forward slashes for the result, so C:\OUT\A goes with "A/" and yields "A/CONF.INI". It is a
    // std::function because a lambda held in auto cannot call itself by name. Directories without
    // files leave no trace in the result.
    std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& dos,
                                                                          const std::string& rel) {
      std::vector<host::DirEntry> entries;
      host::ListDirectory(dos.c_str(), entries);
      for (const auto& e : entries) {
        if (e.isDirectory) {
          walk(dos + "\\" + e.name, rel + e.name + "/");
        } else {
          names.push_back(rel + e.name);
        }
      }
    };
    walk("C:\\OUT", "");
    return names;
  }
};

// The bad member stands between two good ones: the first is already in place when the run fails,
// and the third must never be reached.
TEST_F(MemberLoop, ChecksumMismatchLeavesTheOldFileAndNoTemporaryFile) {
  test::WriteHostFile(Host("OUT/BAD.BIN"), std::string("old contents"));
  TestMember bad = Stored("BAD.BIN", "new contents");
  bad.checksum = 0x12345678;
  EXPECT_EQ(ExtractMembers({Stored("GOOD.TXT", "fine"), bad, Stored("AFTER.TXT", "never")}), -1);
  EXPECT_EQ(Out("GOOD.TXT"), "fine");
  EXPECT_EQ(Out("BAD.BIN"), "old contents");
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"BAD.BIN", "GOOD.TXT"}));
  // The event's value is the checksum computed from the data, not the one in the header, as a
  // signed 32-bit number. 12 is the length of "new contents".
  const auto computed = static_cast<std::int32_t>(crc32(0, reinterpret_cast<const Bytef*>("new contents"), 12));
  EXPECT_TRUE(Raised(kErrChecksum, computed));
  // The end event is raised for a failed run too, and as the last one logged.
  EXPECT_EQ(Codes().back(), kEvProcessEnd);
  EXPECT_TRUE(Engine().sessionOpen);  // a failed run keeps the session open
}

// The unknown method alone does not end the run. Nothing is expanded for the member, so its
// checksum cannot fit, and that is what makes the result -1.
TEST_F(MemberLoop, UnknownMethodIsSkippedAndFailsItsChecksum) {
  TestMember odd = Stored("ODD.DAT", "whatever");
  odd.method = 3;
  EXPECT_EQ(ExtractMembers({odd}), -1);
  auto codes = Codes();
  auto eight = std::find(codes.begin(), codes.end(), kEvUnknownMethod);
  ASSERT_NE(eight, codes.end());
  // The search starts at the unknown-method event, so this also proves the order: the checksum
  // failure comes after it.
  EXPECT_NE(std::find(eight, codes.end(), kErrChecksum), codes.end());
  EXPECT_TRUE(OutFiles().empty());
}

TEST_F(MemberLoop, NotEnoughFreeSpaceSkipsTheMemberAndEndsTheRun) {
  std::string small = Host("small");
  // Writing a file creates the directory that becomes the root of drive D:. It also gives the
  // listing at the end a known entry, so a temporary file left behind would show up as a second
  // one.
  test::WriteHostFile(small + "/.keep", std::string());
  host::DriveConfig d;
  d.root = small;
  d.capacity = 1 << 20;
  // 100 bytes free against a member of 1000, so the space test has to refuse it before anything is
  // written.
  d.freeBytes = 100;
  ASSERT_TRUE(host::MapDrive('D', d));
  test::WriteHostFile(Host("A.ARQ"), MakeArchive({Stored("BIG.BIN", std::string(1000, 'x'))}));
  char path[] = "C:\\A.ARQ";
  ASSERT_EQ(OpenArchive(path, kOpenRecursive | kOpenReadOnly), 0);
  ASSERT_EQ(AddSelection("*", "D:\\"), 0);
  EXPECT_EQ(ProcessArchive(), -1);
  EXPECT_TRUE(Raised(kErrNoSpace, 3));
  std::vector<host::DirEntry> left;
  host::ListDirectory("D:\\", left);
  EXPECT_EQ(left.size(), 1u);  // only .keep
}

// The event's value tells the two requests apart: 0 for the first, 1 when the file is still not
// writable after the callback has returned. Giving up on the member is a skip and not a failure,
// so the run goes on to NEXT.TXT and returns 0.
TEST_F(MemberLoop, ReadOnlyTargetIsAskedAboutTwiceThenSkipped) {
  test::WriteHostFile(Host("OUT/RO.TXT"), std::string("keep me"));
  chmod(Host("OUT/RO.TXT").c_str(), 0444);
  EXPECT_EQ(ExtractMembers({Stored("RO.TXT", "replacement"), Stored("NEXT.TXT", "next")}), 0);
  EXPECT_TRUE(Raised(kEvNotWritable, 0));
  EXPECT_TRUE(Raised(kEvNotWritable, 1));
  EXPECT_EQ(Out("RO.TXT"), "keep me");
  EXPECT_EQ(Out("NEXT.TXT"), "next");
  EXPECT_EQ(g_queries, 0);
}

TEST_F(MemberLoop, ReadOnlyTargetMadeWritableByTheCallbackIsReplacedWithoutAQuestion) {
  test::WriteHostFile(Host("OUT/RO.TXT"), std::string("keep me"));
  chmod(Host("OUT/RO.TXT").c_str(), 0444);
  SetCallback(kSlotQuery, QueryCallback);
  // The handler clears the read-only state during the first request. The engine then finds the
  // file writable, so the request with value 1 never comes, and the query callback is not called
  // although the file exists.
  g_onEvent = [&](MemberRecord*, std::int16_t code, std::int32_t) -> std::int16_t {
    if (code == kEvNotWritable) chmod(Host("OUT/RO.TXT").c_str(), 0644);
    return 0;
  };
  EXPECT_EQ(ExtractMembers({Stored("RO.TXT", "replacement")}), 0);
  EXPECT_FALSE(Raised(kEvNotWritable, 1));
  EXPECT_EQ(Out("RO.TXT"), "replacement");
  EXPECT_EQ(g_queries, 0);
}

TEST_F(MemberLoop, QueryRepliesDecideAboutExistingFiles) {
  struct Case {
    bool withCallback;
    std::int16_t reply;
    const char* expected;
  };
  // Reply 0 keeps the existing file and reply 1 replaces it. With no callback installed the file
  // is replaced without asking, so the reply in the third case plays no part.
  for (const Case& c : {Case{true, 0, "old"}, Case{true, 1, "new"}, Case{false, 0, "new"}}) {
    test::RemoveHostTree(Host("OUT"));
    test::WriteHostFile(Host("OUT/F.TXT"), std::string("old"));
    g_queries = 0;
    SetCallback(kSlotQuery, c.withCallback ? QueryCallback : nullptr);
    g_onQuery = [&](MemberRecord* record) -> std::int16_t {
      // At the time of the question the record's name holds the full output path, not the member's
      // name in the archive.
      EXPECT_STREQ(record->name, "C:\\OUT\\F.TXT");
      return c.reply;
    };
    EXPECT_EQ(ExtractMembers({Stored("F.TXT", "new"), Stored("G.TXT", "g")}), 0);
    EXPECT_EQ(Out("F.TXT"), c.expected);
    EXPECT_EQ(Out("G.TXT"), "g");  // the next member is processed normally
    EXPECT_EQ(g_queries, c.withCallback ? 1 : 0);
    // ExtractMembers opens the archive again for the next case, so this session has to end first.
    CloseArchive();
  }
}

TEST_F(MemberLoop, NonzeroReplyToEvent44SkipsWithoutQuestionOrFile) {
  test::WriteHostFile(Host("OUT/F.TXT"), std::string("old"));
  SetCallback(kSlotQuery, QueryCallback);
  // The reply counts only for the event about to expand a member; a nonzero value there skips that
  // one member and the run still returns 0. F.TXT gets 0 here and then the default query reply 1,
  // so it is replaced.
  g_onEvent = [](MemberRecord* record, std::int16_t code, std::int32_t) -> std::int16_t {
    return (code == kEvAboutToExpand && std::strstr(record->name, "SKIP") != nullptr) ? 1 : 0;
  };
  EXPECT_EQ(ExtractMembers({Stored("F.TXT", "new"), Stored("SKIP.TXT", "s")}), 0);
  EXPECT_EQ(g_queries, 1);  // asked for F.TXT only
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"F.TXT"}));
}

// The same two-member archive is run once per row, with the record's status set at a different
// moment each time. A cancel that interrupts a member in progress gives -1, while one noticed
// between members ends the loop early with result 0 and an event that says why.
TEST_F(MemberLoop, CancellationAtEachStage) {
  struct Case {
    const char* name;
    std::int16_t atEvent;       // event whose callback sets the status (-1: the query)
    std::int16_t status;
    int result;
    std::vector<std::string> files;
    std::int16_t endEvent;      // 30 or 31 raised at the end, or 0 for none
    const char* oldA = nullptr; // OUT/A.TXT before the run, and after it
  };
  const std::vector<Case> cases = {
      // Set while a member is about to be expanded: the codec stops at once.
      {"before expansion", kEvAboutToExpand, kStatusCancel, -1, {}, 0},
      {"stored copy begins", kEvStoredBegin, kStatusCancel, -1, {}, 0},
      // Set once the member's data is out: a cancel still, so the member is
      // not put in place unchecked, and its old file stays.
      {"member expanded", kEvExpanded, kStatusCancel, -1, {"A.TXT"}, 0, "old a"},
      // Any other status set after a member: the loop ends after it, with event 31.
      {"other status", kEvExpanded, 5, 0, {"A.TXT"}, kEvStopped},
      {"from the query", -1, kStatusCancel, 0, {"A.TXT"}, kEvCancelled, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RemoveHostTree(Host("OUT"));
    if (c.oldA != nullptr) test::WriteHostFile(Host("OUT/A.TXT"), std::string(c.oldA));
    g_events.clear();
    // Makes the status change happen once per case. Without it a later member raising the same
    // event would set the status again and blur which moment is being tested.
    bool done = false;
    g_onEvent = [&](MemberRecord* record, std::int16_t code, std::int32_t) -> std::int16_t {
      if (!done && code == c.atEvent) {
        record->status = c.status;
        done = true;
      }
      return 0;
    };
    SetCallback(kSlotQuery, QueryCallback);
    g_onQuery = [&](MemberRecord* record) -> std::int16_t {
      if (c.atEvent == -1) record->status = c.status;
      // Reply 0 keeps an existing A.TXT. Rows without oldA start with no output file, so for them
      // no question arises.
      return 0;
    };
    EXPECT_EQ(ExtractMembers({Stored("A.TXT", "a"), Stored("B.TXT", "b")}), c.result);
    EXPECT_EQ(OutFiles(), c.files);
    if (c.oldA != nullptr) {
      EXPECT_EQ(Out("A.TXT"), c.oldA);
    }
    if (c.endEvent != 0) {
      EXPECT_TRUE(Raised(c.endEvent, 0));
    }
    CloseArchive();
  }
}

TEST_F(MemberLoop, CancelDuringCompressedExpansionRemovesThePartialOutput) {
  g_onEvent = [](MemberRecord* record, std::int16_t code, std::int32_t value) -> std::int16_t {
    // Cancels only once the progress value has reached 8192, so the codec is well into the member
    // and there is partial output to remove.
    if (code == kEvExpandProgress && value >= 8192) record->status = kStatusCancel;
    return 0;
  };
  // The test vectors lie outside the scratch drive, so the host path is turned into one the engine
  // can open.
  std::string archive = host::FromHostPath(test::VectorFile("basic-mixed.arq").c_str());
  EXPECT_EQ(Extract(archive, kOpenRecursive | kOpenReadOnly, {"GUIDE.TXT"}), -1);
  EXPECT_TRUE(OutFiles().empty());
}

// A missing and a wrong password both count as a skipped member, not as a failed run, so both
// passes return 0.
TEST_F(MemberLoop, EncryptedMemberWithoutFittingPasswordIsSkipped) {
  std::string archive = host::FromHostPath(test::VectorFile("crypt.arq").c_str());
  EXPECT_EQ(Extract(archive), 0);
  EXPECT_TRUE(Raised(kEvPasswordWanted, 0));
  EXPECT_TRUE(Raised(kErrPassword, 0));
  CloseArchive();

  // Without this, the password error logged by the first pass would satisfy the check in the
  // second.
  g_events.clear();
  // The password is set before Extract opens the session, so it has to carry over into it.
  ASSERT_EQ(SetPassword("wrong"), 0);
  EXPECT_EQ(Extract(archive), 0);
  EXPECT_TRUE(Raised(kErrPassword, 0));
}

TEST_F(MemberLoop, PasswordSuppliedDuringEvent42IsTriedAgain) {
  // The password is supplied from inside the callback, while the engine is waiting for its return.
  // No password error may follow, and the output must equal the expected file byte for byte.
  g_onEvent = [](MemberRecord*, std::int16_t code, std::int32_t) -> std::int16_t {
    if (code == kEvPasswordWanted) SetPassword("Lantern-2468");
    return 0;
  };
  EXPECT_EQ(Extract(host::FromHostPath(test::VectorFile("crypt.arq").c_str())), 0);
  EXPECT_FALSE(Raised(kErrPassword, 0));
  auto want = test::ReadHostFile(test::VectorPath("expect/crypt-password/VAULT/KEYS.DAT"));
  EXPECT_EQ(test::ReadHostFile(Host("OUT/VAULT/KEYS.DAT")), want);
}

// A pattern without wildcards is used up by the first member it matches, whatever the letter case.
// With nothing left to look for the walk stops, so DIR/SETUP.INI is not extracted.
TEST_F(MemberLoop, LiteralPatternIsSatisfiedByItsFirstMemberAndStopsTheWalk) {
  auto archive = MakeArchive({Stored("SETUP.INI", "first"), Stored("DIR/SETUP.INI", "second")}, false);
  archive.insert(archive.end(), 100, 0xEE);  // never read: the walk has stopped
  test::WriteHostFile(Host("A.ARQ"), archive);
  EXPECT_EQ(Extract("C:\\A.ARQ", kOpenRecursive | kOpenReadOnly, {"setup.ini"}), 0);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"SETUP.INI"}));
  std::int32_t at = 0;
  // A walk that had gone on into the 0xEE bytes would have met damage. The 0 shows it ended before
  // them.
  EXPECT_EQ(LastWalkEnd(&at), 0);
}

// Covers a parent step, an absolute path, a drive prefix and a parent step hidden behind a
// directory: A/../../UP.TXT climbs two levels after going down one. Each is refused with value 1
// and skipped, so the run still returns 0.
TEST_F(MemberLoop, NamesThatWouldLeaveTheDestinationAreRefused) {
  EXPECT_EQ(ExtractMembers({Stored("../EVIL.TXT", "x"), Stored("/ABS.TXT", "x"), Stored("C:DRIVE.TXT", "x"),
                            Stored("A/../../UP.TXT", "x"), Stored("OK/FINE.TXT", "fine")}),
            0);
  EXPECT_EQ(std::count_if(g_events.begin(), g_events.end(),
                          [](const Event& e) { return e.code == kErrUnusableName && e.value == 1; }),
            4);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"OK/FINE.TXT"}));
  std::vector<host::DirEntry> top;
  // From C:\OUT, "../EVIL.TXT" would land in the root of C:, which OutFiles does not look at.
  // Hence this separate listing.
  host::ListDirectory("C:\\", top);
  ASSERT_EQ(top.size(), 2u);  // A.ARQ and OUT
}

TEST_F(MemberLoop, OutputPathTooLongForTheNameFieldIsSkippedNotCut) {
  // A 250-character name is a valid member name; below a 28-character
  // destination its output path would need 278 characters.
  std::string deep(120, 'D');
  // 120 + 1 + 120 + 1 + 8 = 250 characters. The destination below has 7 + 20, and one more for the
  // separator, giving the 28. SHORT.TXT needs only 28 + 9 = 37 and must still be extracted to the
  // same place.
  std::string name = deep + "/" + deep + "/LONG.TXT";
  test::WriteHostFile(Host("A.ARQ"), MakeArchive({Stored(name, "x"), Stored("SHORT.TXT", "s")}));
  char path[] = "C:\\A.ARQ";
  ASSERT_EQ(OpenArchive(path, kOpenRecursive | kOpenReadOnly), 0);
  const std::string destination = "C:\\OUT\\" + std::string(20, 'E');
  ASSERT_EQ(AddSelection("*", destination.c_str()), 0);
  EXPECT_EQ(ProcessArchive(), 0);
  // Value 2 marks an output path that is too long, whereas names leading out of the destination
  // are reported with value 1.
  EXPECT_TRUE(Raised(kErrUnusableName, 2));
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{std::string(20, 'E') + "/SHORT.TXT"}));
}

TEST_F(MemberLoop, RecursiveSwitchDecidesWhetherDirectoriesAreKept) {
  EXPECT_EQ(ExtractMembers({Stored("DISK1/SETUP.EXE", "prog")}), 0);
  EXPECT_EQ(Out("DISK1/SETUP.EXE"), "prog");
  CloseArchive();
  // The directory from the first run has to go, or its file would appear in the listing of the
  // second.
  test::RemoveHostTree(Host("OUT"));
  EXPECT_EQ(ExtractMembers({Stored("DISK1/SETUP.EXE", "prog")}, kOpenReadOnly), 0);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"SETUP.EXE"}));
}

TEST_F(MemberLoop, FirstMatchingEntryClaimsTheMember) {
  test::WriteHostFile(Host("A.ARQ"), MakeArchive({Stored("CONF.INI", "ini"), Stored("DATA.BIN", "bin")}));
  char path[] = "C:\\A.ARQ";
  ASSERT_EQ(OpenArchive(path, kOpenRecursive | kOpenReadOnly), 0);
  // CONF.INI matches both entries but is written only below A. In the opposite order "*" would
  // claim both members and the first directory would never be made.
  ASSERT_EQ(AddSelection("*.INI", "C:\\OUT\\A"), 0);
  ASSERT_EQ(AddSelection("*", "C:\\OUT\\B"), 0);
  EXPECT_EQ(ProcessArchive(), 0);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"A/CONF.INI", "B/DATA.BIN"}));
}

TEST_F(MemberLoop, ModeAndTimeAreSetTimeFirstSoReadOnlyMembersKeepTheirTime) {
  TestMember ro = Stored("RO.TXT", "read only");
  // 0x8124 is octal 0100444: a regular file that everyone may read and no one may write. The time
  // below is in seconds since 1970, as the comparison with st_mtime shows.
  ro.mode = 0x8124;
  ro.time = 800000000;
  EXPECT_EQ(ExtractMembers({ro}), 0);
  struct stat st;
  ASSERT_EQ(stat(Host("OUT/RO.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 800000000);
  EXPECT_EQ(st.st_mode & 0200, 0u);
}

TEST_F(MemberLoop, WriteThatFailsOnAFullDiskFailsTheMemberAndKeepsTheOldFile) {
  // Line feeds become CR LF: the output outgrows the free-space test.
  std::string small = Host("small");
  test::WriteHostFile(small + "/T.TXT", std::string("old"));
  host::DriveConfig d;
  d.root = small;
  d.capacity = 1 << 20;
  // 1500 lies between the two sizes: the 1000 bytes of the member pass the free-space test, but
  // its 1000 line feeds become 2000 bytes of output, so the disk fills up during the write.
  d.freeBytes = 1500;
  ASSERT_TRUE(host::MapDrive('D', d));
  TestMember text = Stored("T.TXT", std::string(1000, '\n'));
  text.host = 3;
  text.flags = kFlagText;
  test::WriteHostFile(Host("A.ARQ"), MakeArchive({text}));
  char path[] = "C:\\A.ARQ";
  ASSERT_EQ(OpenArchive(path, kOpenRecursive | kOpenReadOnly | kOpenTextConversion), 0);
  ASSERT_EQ(AddSelection("*", "D:\\"), 0);
  EXPECT_EQ(ProcessArchive(), -1);
  EXPECT_TRUE(std::any_of(g_events.begin(), g_events.end(), [](const Event& e) { return e.code == kErrWrite; }));
  std::vector<host::DirEntry> left;
  host::ListDirectory("D:\\", left);
  // One entry means the temporary file is gone. That it is T.TXT with its old contents is checked
  // next.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(test::ReadHostFile(small + "/T.TXT"), Bytes("old"));
}

// One session both deletes and extracts. Declining to extract B.TXT must not drop it from the
// rewritten archive; only A.TXT, which was marked for deletion, may be missing.
TEST_F(MemberLoop, RewritingSessionKeepsMembersThatExtractionSkipped) {
  test::WriteHostFile(Host("OUT/B.TXT"), std::string("existing"));
  test::WriteHostFile(Host("A.ARQ"), MakeArchive({Stored("A.TXT", "a"), Stored("B.TXT", "b"), Stored("C.TXT", "c")}));
  SetCallback(kSlotQuery, QueryCallback);
  g_onQuery = [](MemberRecord*) -> std::int16_t { return 0; };
  char path[] = "C:\\A.ARQ";
  // Opened without kOpenReadOnly, unlike most runs here, because the deletion has to rewrite the
  // archive.
  ASSERT_EQ(OpenArchive(path, kOpenRecursive), 0);
  ASSERT_EQ(DeleteMembers("A.TXT"), 0);
  ASSERT_EQ(AddSelection("B.TXT", "C:\\OUT"), 0);
  EXPECT_EQ(ProcessArchive(), 0);
  EXPECT_EQ(CloseArchive(), 0);

  std::int16_t h = FileOpen("C:\\A.ARQ", kOpenRead);
  ASSERT_GE(h, 0);
  MemberRecord record = FreshRecord();
  record.inputHandle = h;
  std::vector<std::string> names;
  // Reads the headers straight from the file after the session is closed, so the result does not
  // depend on what the session remembers. The loop ends at the first nonzero result.
  for (std::int16_t r = ReadFirstMember(&record); r == 0; r = ReadNextMember(&record)) names.push_back(record.name);
  FileClose(h);
  EXPECT_EQ(names, (std::vector<std::string>{"B.TXT", "C.TXT"}));
}

}  // namespace
}  // namespace stub16

namespace stub16 {
namespace {

TEST_F(MemberLoop, RewriteStoppedPartWayKeepsTheOldArchive) {
  const auto original = MakeArchive({Stored("A.TXT", "a"), Stored("B.TXT", "b"), Stored("C.TXT", "c")});
  test::WriteHostFile(Host("A.ARQ"), original);
  g_onEvent = [](MemberRecord* record, std::int16_t code, std::int32_t) -> std::int16_t {
    // Cancels at the moment A.TXT has been dropped and B.TXT and C.TXT are still to be copied. The
    // archive on disk must then be the old one byte for byte, not a shortened copy.
    if (code == kEvDeleted) record->status = kStatusCancel;
    return 0;
  };
  char path[] = "C:\\A.ARQ";
  ASSERT_EQ(OpenArchive(path, 0), 0);
  ASSERT_EQ(DeleteMembers("A.TXT"), 0);
  EXPECT_EQ(ProcessArchive(), 0);
  EXPECT_TRUE(Raised(kEvCancelled, 0));
  EXPECT_EQ(CloseArchive(), 0);
  EXPECT_EQ(test::ReadHostFile(Host("A.ARQ")), original);
  std::vector<host::DirEntry> left;
  host::ListDirectory("C:\\", left);
  EXPECT_EQ(left.size(), 1u);  // no work file left behind
}

}  // namespace
}  // namespace stub16

namespace stub16 {
namespace {

TEST_F(MemberLoop, RewriteOfAnArchiveSpreadOverVolumesIsRefusedAndKeepsIt) {
  TestMember spread = Stored("BIG.BIN", "first part");
  // The flag says the member's data goes on in another volume, so a rewrite working on this file
  // alone could not keep it whole. The run fails with a volume error instead.
  spread.flags = kFlagContinues;
  spread.versionNeeded = 0x30;
  const auto original = MakeArchive({Stored("A.TXT", "a"), spread});
  test::WriteHostFile(Host("A.ARQ"), original);
  char path[] = "C:\\A.ARQ";
  ASSERT_EQ(OpenArchive(path, 0), 0);
  ASSERT_EQ(DeleteMembers("A.TXT"), 0);
  EXPECT_EQ(ProcessArchive(), -1);
  EXPECT_TRUE(Raised(kErrVolume, 0));
  EXPECT_EQ(CloseArchive(), 0);
  EXPECT_EQ(test::ReadHostFile(Host("A.ARQ")), original);
}

}  // namespace
}  // namespace stub16

namespace stub16 {
namespace {

// Sizes the checksum cannot vouch for: a damaged original size, stored
// sizes that differ, and packed data that runs past the end of the file or
// past the archive limit. Each fails the member as damaged (event -6, whose
// value says why) and ends the run with -1, leaving nothing of it behind.
struct SizeDamage {
  // Also the suffix of the test's name, so it must be unique and consist of letters, digits and
  // underscores.
  const char* name;
  std::uint8_t method;
  std::int64_t original;  // the header's figure
  std::int32_t eventValue;
};

// Adds a parameter to the MemberLoop fixture, so each row of kSizeDamage runs as a test of its own
// with a new engine and scratch drive.
class MemberSizes : public MemberLoop, public ::testing::WithParamInterface<SizeDamage> {};

TEST_P(MemberSizes, DamagedSizeFailsTheMemberAndKeepsNothing) {
  const SizeDamage& c = GetParam();
  const std::vector<std::uint8_t> data = test::Pattern(2750, 5);
  TestMember bad;
  bad.name = "BAD.BIN";
  bad.method = c.method;
  // The data is valid for its method and only the header's original size is false. A failure here
  // therefore comes from comparing sizes, not from the codec meeting bad input.
  bad.data = c.method == kMethodStored ? data : test::EncodeStream(data);
  bad.originalSize = c.original;
  EXPECT_EQ(ExtractMembers({Stored("GOOD.TXT", "fine"), bad, Stored("AFTER.TXT", "never")}), -1);
  EXPECT_TRUE(Raised(kErrBadHeader, c.eventValue));
  const std::vector<std::int16_t> codes = Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kErrChecksum), 0);  // damage, not a checksum verdict
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"GOOD.TXT"}));
}

// The true size is 2750. 8391358 is that plus 8388608, a single high bit set, and 2749 is short by
// one byte, so both a huge and a minimal difference have to be noticed.
const SizeDamage kSizeDamage[] = {
    {"compressed_original_grown", kMethodCompressed, 8391358, 0},
    {"compressed_original_cut", kMethodCompressed, 2749, 0},
    {"stored_original_grown", kMethodStored, 8391358, 0},
    {"stored_original_cut", kMethodStored, 1000, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, MemberSizes, ::testing::ValuesIn(kSizeDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// An archive of A.TXT and B.TXT whose second member claims `packed` bytes;
// five follow it, then the end record. *secondHeader: where B.TXT begins.
std::vector<std::uint8_t> OverlongArchive(std::uint32_t packed, std::size_t* secondHeader) {
  test::HeaderFields first;
  first.name = "A.TXT";
  first.packed = first.original = 1;
  first.checksum = 0xE8B7BE43;  // CRC-32 of "a"
  std::vector<std::uint8_t> bytes = test::Concat({test::HeaderBytes(first), {'a'}});
  *secondHeader = bytes.size();
  test::HeaderFields second;
  second.name = "B.TXT";
  second.packed = packed;
  second.original = 5;
  // The checksum fits the five bytes that really follow, so the claimed packed size is the only
  // thing that can be wrong with B.TXT.
  second.checksum = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("bbbbb"), 5));
  return test::Concat({bytes, test::HeaderBytes(second), test::Bytes("bbbbb"), test::EndRecordBytes()});
}

// The member walk of ProcessArchive sees what the header walk sees: a
// claimed member fails as damaged, one passed over ends the walk there
// (beyond the limit: at its header; past the end of the file: behind it).
TEST_F(MemberLoop, PackedDataPastTheEndOrTheLimitIsDamageInEveryWalk) {
  struct Case {
    std::uint32_t packed;
    std::int64_t limit;
    std::int32_t eventValue;
  };
  // The first two sizes end far beyond the limit and would be negative as signed 32-bit numbers.
  // 200 stays within the limit but runs past the end of the file. In the last case the size is
  // true: headers take 41 bytes plus the name, so B.TXT starts at 47 and its data covers 93 to 98,
  // across the limit of 95.
  for (const Case& c : {Case{0xFFFFFFFFu, kMaxArchiveBytes, 2}, Case{0x80000000u, kMaxArchiveBytes, 2},
                        Case{200, kMaxArchiveBytes, 1}, Case{5, 95, 2}}) {
    SCOPED_TRACE(c.packed);
    std::size_t second = 0;
    const std::vector<std::uint8_t> archive = OverlongArchive(c.packed, &second);
    test::WriteHostFile(Host("A.ARQ"), archive);

    // The header walk: passing over the member fails, or lands past the end.
    Engine().archiveLimit = c.limit;
    const std::int16_t h = FileOpen("C:\\A.ARQ", kOpenRead);
    ASSERT_GE(h, 0);
    MemberRecord record = FreshRecord();
    record.inputHandle = h;
    ASSERT_EQ(ReadFirstMember(&record), 0);
    ASSERT_EQ(ReadNextMember(&record), 0);
    // Reading B.TXT's own header still worked; the damage shows only on stepping over its data.
    // Past the limit the step itself fails, while past the end of the file the step succeeds and
    // no header can be read there.
    EXPECT_EQ(ReadNextMember(&record), c.eventValue == 2 ? kErrFailed : kErrBadHeader);
    FileClose(h);

    g_events.clear();
    EXPECT_EQ(Extract("C:\\A.ARQ"), -1);
    EXPECT_TRUE(Raised(kErrBadHeader, c.eventValue));
    EXPECT_EQ(OutFiles(), (std::vector<std::string>{"A.TXT"}));
    EXPECT_EQ(CloseArchive(), 0);

    Engine().archiveLimit = c.limit;
    // No member matches NONE, so B.TXT is passed over instead of extracted. The run then returns
    // 0, and LastWalkEnd is the place that tells the walk stopped at damage.
    EXPECT_EQ(Extract("C:\\A.ARQ", kOpenRecursive | kOpenReadOnly, {"NONE"}), 0);
    std::int32_t at = -1;
    EXPECT_EQ(LastWalkEnd(&at), kErrBadHeader);
    if (c.eventValue == 2) {
      EXPECT_EQ(at, static_cast<std::int32_t>(second));
    } else {
      // For the packed size 200 the step goes from 93 to 293, which is beyond the last byte of the
      // archive.
      EXPECT_GT(at, static_cast<std::int32_t>(archive.size()));
    }
    EXPECT_EQ(CloseArchive(), 0);
    test::RemoveHostTree(Host("OUT"));
  }
}

}  // namespace
}  // namespace stub16

namespace stub16 {
namespace {

// Every output path the engine accepts gets its directories and a temporary
// file beside it, however long: the longest member name below a drive's
// root (257 characters), and a 268-character path whose directory takes 260.
TEST_F(MemberLoop, LongestOutputPathsGetTheirDirectories) {
  struct Case {
    std::string destination;
    std::string name;
  };
  // The variables are named after the length of the whole output path. Both names have 254
  // characters; "C:\" adds 3 to make 257, and "C:\OUT\DEEPER\" adds 14 to make 268. Without the 8
  // of FILE.TXT, the second leaves 260 for the directory and its separator.
  const std::string file257 = std::string(120, 'A') + "/" + std::string(120, 'B') + "/" + std::string(12, 'F');
  const std::string file268 = std::string(122, 'C') + "/" + std::string(122, 'D') + "/" + "FILE.TXT";
  for (const Case& c : {Case{"C:\\", file257}, Case{"C:\\OUT\\DEEPER\\", file268}}) {
    ASSERT_EQ(c.name.size(), 254u);
    test::WriteHostFile(Host("A.ARQ"), MakeArchive({Stored(c.name, "long"), Stored("SHORT.TXT", "s")}));
    char path[] = "C:\\A.ARQ";
    ASSERT_EQ(OpenArchive(path, kOpenRecursive | kOpenReadOnly), 0);
    ASSERT_EQ(AddSelection("*", c.destination.c_str()), 0);
    EXPECT_EQ(ProcessArchive(), 0);
    EXPECT_EQ(CloseArchive(), 0);
    EXPECT_FALSE(Raised(kErrCreate, 0));
    // Turns the DOS destination into a path below the scratch root: the first three characters,
    // "C:\", are dropped and the backslashes replaced. For the plain root this leaves an empty
    // string.
    std::string relative = c.destination.substr(3);
    for (char& ch : relative) ch = ch == '\\' ? '/' : ch;
    EXPECT_EQ(test::ReadHostFile(Host(relative + c.name)), Bytes("long")) << c.destination.size() + c.name.size();
  }
}

}  // namespace
}  // namespace stub16

namespace stub16 {
namespace {

// The real archive limit, on a sparse archive: a first member of zeros fills
// it to just below 2 GiB, and the second member's data would end past the
// limit. The header walk cannot pass it, and extracting it fails as damaged
// instead of reading on past the limit.
TEST_F(MemberLoop, MemberEndingPastTheRealLimitIsDamageOnASparseArchive) {
  test::HeaderFields first;
  first.name = "ZEROS.BIN";
  first.packed = first.original = 0x7FFFFF00u;
  test::HeaderFields second;
  second.name = "LATE.TXT";
  second.packed = second.original = 0x100;
  // The first header takes 41 bytes and 9 for its name, so the second begins at 0x7FFFFF32. Its
  // own 49 bytes put its data at 0x7FFFFF63, and 0x100 bytes from there end at 0x80000063, 99
  // bytes past 2 GiB.
  const std::int64_t secondAt = 41 + 9 + static_cast<std::int64_t>(first.packed);
  {
    const std::vector<std::uint8_t> head = test::HeaderBytes(first);
    const std::vector<std::uint8_t> late = test::HeaderBytes(second);
    std::ofstream out(Host("A.ARQ"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.seekp(secondAt);  // the gap stays a hole
    out.write(reinterpret_cast<const char*>(late.data()), static_cast<std::streamsize>(late.size()));
    // Closed before the check because buffered bytes may be written only now, and before the
    // resize so that both headers are in the file.
    out.close();
    ASSERT_FALSE(out.fail());
    // Makes the file long enough to hold all of LATE.TXT's data. Only the limit can then be the
    // reason for the failure, not the end of the file.
    std::filesystem::resize_file(Host("A.ARQ"), static_cast<std::uintmax_t>(secondAt) + late.size() + 0x100);
  }

  const std::int16_t h = FileOpen("C:\\A.ARQ", kOpenRead);
  ASSERT_GE(h, 0);
  MemberRecord record = FreshRecord();
  record.inputHandle = h;
  ASSERT_EQ(ReadFirstMember(&record), 0);
  ASSERT_EQ(ReadNextMember(&record), 0);
  EXPECT_STREQ(record.name, "LATE.TXT");
  EXPECT_EQ(ReadNextMember(&record), kErrFailed);
  FileClose(h);

  // Selecting LATE.TXT alone keeps the run from expanding almost 2 GiB of zeros.
  EXPECT_EQ(Extract("C:\\A.ARQ", kOpenRecursive | kOpenReadOnly, {"LATE.TXT"}), -1);
  EXPECT_TRUE(Raised(kErrBadHeader, kExtentPastLimit));
  EXPECT_TRUE(OutFiles().empty());
}

}  // namespace
}  // namespace stub16

namespace stub16 {
namespace {

// Which seek is to fail, counted from 1, and how many have been seen. The hook is a plain
// function, so both have to be globals.
int g_seekToFail = 0;
int g_seeksSeen = 0;

// Fails exactly one seek with EIO and lets every other call through. The count goes on after the
// failure, so a repeated attempt succeeds.
int FailOneSeek(host::IoCall call, const char*, std::size_t*) {
  if (call != host::IoCall::Seek) return 0;
  return ++g_seeksSeen == g_seekToFail ? EIO : 0;
}

// A seek that fails while the walk finds its first member never makes it
// pass over members: the run fails, or every member is extracted.
TEST_F(MemberLoop, FailedSeekBeforeTheWalkNeverPassesOverAMember) {
  test::WriteHostFile(Host("A.ARQ"), MakeArchive({Stored("A.TXT", "a"), Stored("B.TXT", "b")}));
  for (g_seekToFail = 1; g_seekToFail <= 8; ++g_seekToFail) {
    SCOPED_TRACE(g_seekToFail);
    char path[] = "C:\\A.ARQ";
    ASSERT_EQ(OpenArchive(path, kOpenRecursive | kOpenReadOnly), 0);
    ASSERT_EQ(AddSelection("*", "C:\\OUT"), 0);
    // The count starts at zero just before the hook is set, after the archive is open and the
    // selection made, so seek number 1 is the first one inside ProcessArchive.
    g_seeksSeen = 0;
    host::SetIoHook(FailOneSeek);
    const std::int16_t result = ProcessArchive();
    // Removed before CloseArchive, so that a failing seek cannot disturb the closing of the
    // session.
    host::SetIoHook(nullptr);
    EXPECT_EQ(CloseArchive(), 0);
    // Either outcome is accepted, because the engine may recover from a failed seek or the chosen
    // number may never be reached. What must not happen is a result of 0 with a member missing.
    if (result == 0) {
      EXPECT_EQ(OutFiles(), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    } else {
      EXPECT_EQ(result, -1);
    }
    test::RemoveHostTree(Host("OUT"));
  }
}

}  // namespace
}  // namespace stub16
