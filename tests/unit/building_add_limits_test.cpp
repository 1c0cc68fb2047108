// The two size limits of adding: no archive is written that would pass the
// archive limit (the run fails, the old archive stays, no work file is left),
// and a file too large for a member is refused before it is read while the
// rest is added. The archive limit is lowered here; the real one is shown on
// sparse files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/pack.h"
#include "tests/unit/building_fixture.h"

namespace stub16 {
namespace {

using test::Bytes;
using test::EventsOf;
using test::Noise;
using test::Stored;

class AddLimitTest : public test::BuildingTest {
 protected:
  // The files of the scratch root (the archives and any work file).
  std::vector<std::string> RootFiles() const {
    std::vector<host::DirEntry> entries;
    host::ListDirectory("C:\\", entries);
    std::vector<std::string> names;
    for (const host::DirEntry& e : entries)
      if (!e.isDirectory) names.push_back(e.name);
    return names;
  }
};

// A stored member of a 5-character name takes 46 bytes of header and its
// data; the end record 41 more. One of 2913 bytes of noise fills an archive
// of 3000 bytes exactly.
TEST_F(AddLimitTest, ArchiveThatWouldPassTheLimitIsNotWritten) {
  struct Case {
    const char* name;
    std::int64_t limit;
    bool fits;
  };
  for (const Case& c : {Case{"exactly at the limit", 3000, true}, Case{"one byte over", 2999, false}}) {
    SCOPED_TRACE(c.name);
    test::WriteHostFile(Host("IN/A.BIN"), Noise(2913, 1));
    test::g_seen.clear();
    Engine().archiveLimit = c.limit;
    const auto result = Add(Dos("NEW.ARQ"), {Dos("IN/A.BIN")});
    if (c.fits) {
      EXPECT_EQ(result, (std::pair<std::int16_t, std::int16_t>{0, 0}));
      EXPECT_EQ(test::ReadHostFile(Host("NEW.ARQ")).size(), 3000u);
      EXPECT_EQ(Names(Dos("NEW.ARQ")), (std::vector<std::string>{"A.BIN"}));
    } else {
      EXPECT_EQ(result.first, kErrFailed);
      ASSERT_EQ(EventsOf(kErrArchiveLimit).size(), 1u);
      EXPECT_EQ(EventsOf(kErrArchiveLimit)[0].name, "A.BIN");
      EXPECT_TRUE(RootFiles().empty());  // no archive, no work file
    }
    test::RemoveHostTree(Host("IN"));
    test::RemoveHostTree(Host("NEW.ARQ"));
  }
}

// The old archive stays as it was, whether the new member itself or an old
// member carried over behind it would pass the limit; what counts is the
// packed size, so data that compresses well still fits.
TEST_F(AddLimitTest, OldArchiveStaysWhenTheNewOneWouldPassTheLimit) {
  const std::vector<std::uint8_t> old = test::MakeArchive({Stored("OLD.TXT", std::string(1500, 'o'))});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> added;
    const char* refused;  // member named by event -35; null: the add succeeds
  };
  const Case cases[] = {
      {"new member too large", Noise(3100, 2), "NEW.BIN"},
      {"old member carried over behind it", Noise(1500, 3), "OLD.TXT"},
      {"large but compressible", std::vector<std::uint8_t>(100000, 'z'), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteHostFile(Host("OLD.ARQ"), old);
    test::WriteHostFile(Host("IN/NEW.BIN"), c.added);
    test::g_seen.clear();
    Engine().archiveLimit = 3100;
    const auto result = Add(Dos("OLD.ARQ"), {Dos("IN/NEW.BIN")});
    if (c.refused == nullptr) {
      EXPECT_EQ(result, (std::pair<std::int16_t, std::int16_t>{0, 0}));
      EXPECT_EQ(Names(Dos("OLD.ARQ")), (std::vector<std::string>{"NEW.BIN", "OLD.TXT"}));
    } else {
      EXPECT_EQ(result.first, kErrFailed);
      ASSERT_EQ(EventsOf(kErrArchiveLimit).size(), 1u);
      EXPECT_EQ(EventsOf(kErrArchiveLimit)[0].name, c.refused);
      EXPECT_EQ(test::ReadHostFile(Host("OLD.ARQ")), old);
      EXPECT_EQ(RootFiles(), (std::vector<std::string>{"OLD.ARQ"}));
    }
    test::RemoveHostTree(Host("IN"));
  }
}

TEST_F(AddLimitTest, FileTooLargeForAMemberIsRefusedAndTheRestIsAdded) {
  test::WriteHostFile(Host("OLD.ARQ"), test::MakeArchive({Stored("HUGE.BIN", "old huge")}));
  test::WriteHostFile(Host("IN/A.TXT"), std::string("a\n"));
  test::WriteHostFile(Host("IN/HUGE.BIN"), std::string());
  std::error_code sized;
  std::filesystem::resize_file(Host("IN/HUGE.BIN"), kMaxMemberBytes + 1, sized);  // sparse
  ASSERT_FALSE(sized) << sized.message();
  test::WriteHostFile(Host("IN/Z.TXT"), std::string("z\n"));
  EXPECT_EQ(Add(Dos("OLD.ARQ"), {Dos("IN/*")}), (std::pair<std::int16_t, std::int16_t>{0, 0}));
  ASSERT_EQ(EventsOf(kErrMemberTooLarge).size(), 1u);
  EXPECT_EQ(EventsOf(kErrMemberTooLarge)[0].name, "HUGE.BIN");
  EXPECT_EQ(EventsOf(kEvFilesAdded)[0].value, 2);
  for (const test::SeenEvent& e : EventsOf(kEvPacking)) EXPECT_NE(e.name, "HUGE.BIN");
  std::vector<std::string> names = Names(Dos("OLD.ARQ"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "HUGE.BIN", "Z.TXT"}));
  EXPECT_EQ(Extract(Dos("OLD.ARQ"), "X")["HUGE.BIN"], Bytes("old huge"));
}

// The real limit, on a sparse output that already reaches close to 2 GiB:
// 100 bytes of data and the end record behind them fit exactly 141 bytes
// below it, not one byte later.
TEST_F(AddLimitTest, RealLimitOnASparseArchive) {
  struct Case {
    std::int32_t at;
    std::int16_t result;
  };
  test::WriteHostFile(Host("SRC.BIN"), Noise(100, 4));
  for (const Case& c : {Case{0x7FFFFFFF - 141, 0}, Case{0x7FFFFFFF - 140, kErrArchiveLimit}}) {
    SCOPED_TRACE(c.at);
    test::g_seen.clear();
    MemberRecord record = FreshRecord();
    std::strcpy(record.name, "SRC.BIN");
    record.inputHandle = FileOpen(Dos("SRC.BIN").c_str(), kOpenRead);
    record.outputHandle = FileOpen(Dos("BIG.ARQ").c_str(), kOpenRead | kOpenWrite | kOpenCreate);
    ASSERT_GE(record.inputHandle, 0);
    ASSERT_GE(record.outputHandle, 0);
    ASSERT_EQ(FileSeek(record.outputHandle, c.at, 0), c.at);
    EXPECT_EQ(PackMemberData(&record), c.result);
    if (c.result == 0) {
      EXPECT_EQ(FileTellWide(record.outputHandle), c.at + 100);
    } else {
      EXPECT_EQ(EventsOf(kErrArchiveLimit).size(), 1u);
    }
    FileClose(record.inputHandle);
    FileClose(record.outputHandle);
    ASSERT_EQ(unlink(Host("BIG.ARQ").c_str()), 0);
  }
}

}  // namespace
}  // namespace stub16
