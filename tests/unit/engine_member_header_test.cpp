// The member header reader and writer: field layout, name forms, version and
// length limits, truncated and damaged headers.
#include <cstring>

#include "engine/engine_state.h"
#include "tests/unit/member_fixture.h"

namespace stub16::test {
namespace {

using Header = MemberTest;

// Values differ between fields so that a swapped or misplaced one shows. Time, original size and
// checksum have their top bit set to expose a sign extension, and user 0xFFFE becomes -2 in
// RecordOf.
HeaderFields FullFields() {
  HeaderFields f;
  f.name = "A/B/C.TXT";
  f.madeBy = 0x31;
  f.needed = 0x12;
  f.time = 0x89ABCDEFu;
  f.mode = 0x8124;
  f.user = 0xFFFE;
  f.group = 7;
  f.packed = 0x01020304u;
  f.original = 0xA0B0C0D0u;
  f.checksum = 0xED4EC6B4u;
  f.method = 2;
  f.host = 16;
  f.flags = 0x0D;
  f.reserved = 0x5A;
  f.volume = {3, 0x11, 0x22, 0, 0};
  return f;
}

// Copies the name with the slashes it has in f, so a test that needs the local form must overwrite
// it. Neither nameLength nor extraLength is set here; a test that compares the length sets it or
// lets the writer do so.
MemberRecord RecordOf(const HeaderFields& f) {
  MemberRecord r = FreshRecord();
  r.versionMadeBy = f.madeBy;
  r.versionNeeded = f.needed;
  r.time = f.time;
  r.mode = f.mode;
  r.user = static_cast<std::int16_t>(f.user);
  r.group = static_cast<std::int16_t>(f.group);
  r.packedSize = f.packed;
  r.originalSize = f.original;
  r.checksum = f.checksum;
  r.method = f.method;
  r.hostCode = f.host;
  r.flags = f.flags;
  r.reserved = f.reserved;
  std::memcpy(r.volumeBytes, f.volume.data(), 5);
  std::strcpy(r.name, f.name.c_str());
  return r;
}

// Leaves out the handles and extraLength, which may differ between a written and a read record.
// The volume bytes go through memcmp because they can hold zeros, and EXPECT rather than ASSERT
// lets one run list every field that differs.
void ExpectSameFields(const MemberRecord& a, const MemberRecord& b) {
  EXPECT_EQ(a.versionMadeBy, b.versionMadeBy);
  EXPECT_EQ(a.versionNeeded, b.versionNeeded);
  EXPECT_EQ(a.nameLength, b.nameLength);
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.user, b.user);
  EXPECT_EQ(a.group, b.group);
  EXPECT_EQ(a.packedSize, b.packedSize);
  EXPECT_EQ(a.originalSize, b.originalSize);
  EXPECT_EQ(a.checksum, b.checksum);
  EXPECT_EQ(a.method, b.method);
  EXPECT_EQ(a.hostCode, b.hostCode);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.reserved, b.reserved);
  EXPECT_EQ(0, std::memcmp(a.volumeBytes, b.volumeBytes, 5));
  EXPECT_STREQ(a.name, b.name);
}

TEST_F(Header, WriterLaysOutEveryFieldAndKeepsTheRecordInLocalForm) {
  HeaderFields f = FullFields();
  MemberRecord r = RecordOf(f);
  std::strcpy(r.name, "A\\B\\C.TXT");
  r.extraLength = 9;  // never written
  r.outputHandle = Create("out.arq");
  ASSERT_EQ(0, WriteMemberHeader(&r));
  ASSERT_EQ(0, FileClose(r.outputHandle));

  // f still has the name with slashes, so the file must hold A/B/C.TXT while the record, checked
  // next, must still hold the backslashes after the call.
  EXPECT_EQ(HeaderBytes(f), ReadHostFile(Host("out.arq")));
  EXPECT_STREQ("A\\B\\C.TXT", r.name);
  // RecordOf did not set this length: the writer takes 9 from the name itself, and it replaces the
  // stale extra length of 9 with 0.
  EXPECT_EQ(9u, r.nameLength);
  EXPECT_EQ(0u, r.extraLength);
}

TEST_F(Header, ReaderTakesEveryFieldAndStopsAtTheFirstDataByte) {
  HeaderFields f = FullFields();
  f.name = "A/B/C.TXT";
  // The byte 0xD7 stands where member data would begin. Getting it from the next read shows that
  // the reader consumed neither too few nor too many bytes.
  std::int16_t in = Put("in.arq", Concat({HeaderBytes(f), {0xD7}}));
  MemberRecord r = Reading(in);
  ASSERT_EQ(0, ReadMemberHeader(&r));

  MemberRecord want = RecordOf(f);
  std::strcpy(want.name, "A\\B\\C.TXT");
  want.nameLength = 9;
  ExpectSameFields(want, r);
  EXPECT_EQ(0xD7, FileGetByte(in));
}

TEST_F(Header, WrittenHeaderReadsBackUnchanged) {
  MemberRecord w = RecordOf(FullFields());
  w.hostCode = 10;
  std::strcpy(w.name, "DIR\\SUB\\FILE.BIN");
  w.outputHandle = Create("rt.arq");
  ASSERT_EQ(0, WriteMemberHeader(&w));
  // The same handle serves for writing and reading, so it has to be rewound to the header's first
  // byte.
  ASSERT_EQ(0, FileSeek(w.outputHandle, 0, 0));
  MemberRecord r = Reading(w.outputHandle);
  ASSERT_EQ(0, ReadMemberHeader(&r));
  ExpectSameFields(w, r);
  // A header without extra data takes 41 bytes besides its name, and DIR\SUB\FILE.BIN has 16
  // characters, so the position must be 57.
  EXPECT_EQ(41 + 16, FileTell(w.outputHandle));
}

TEST_F(Header, WriterFillsVersionsThatTheRecordLeavesZero) {
  struct Case {
    std::int16_t madeBy, needed;
    std::uint8_t byte4, byte5;
    std::int16_t madeByAfter, neededAfter;
  } cases[] = {
      {0, 0, 0x31, 0x31, 0x31, 0x31},
      {0x20, 0x12, 0x31, 0x12, 0x20, 0x12},  // made-by is always this engine's
      {0x31, 0x30, 0x31, 0x30, 0x31, 0x30},
  };
  // A zero version becomes 0x31 in both the bytes and the record. A made-by of 0x20 stays in the
  // record although byte 4 says 0x31, while a needed version of 0x12 goes unchanged into byte 5.
  for (const Case& c : cases) {
    MemberRecord r = FreshRecord();
    std::strcpy(r.name, "X");
    r.versionMadeBy = c.madeBy;
    r.versionNeeded = c.needed;
    r.outputHandle = Create("v.arq");
    ASSERT_EQ(0, WriteMemberHeader(&r));
    ASSERT_EQ(0, FileClose(r.outputHandle));
    std::vector<std::uint8_t> bytes = ReadHostFile(Host("v.arq"));
    // 41 bytes plus the one-letter name. It is an ASSERT because bytes 4 and 5 are indexed below.
    ASSERT_EQ(42u, bytes.size());
    EXPECT_EQ(c.byte4, bytes[4]) << c.madeBy;
    EXPECT_EQ(c.byte5, bytes[5]) << c.needed;
    EXPECT_EQ(c.madeByAfter, r.versionMadeBy);
    EXPECT_EQ(c.neededAfter, r.versionNeeded);
  }
}

// Slashes turn into backslashes for every host in the table, but letters are raised for hosts 10,
// 12 and 16 and kept for host 3.
TEST_F(Header, NamesAreReadInLocalFormAndHostThreeKeepsCase) {
  struct Case {
    const char* stored;
    std::uint8_t host;
    const char* local;
  } cases[] = {
      {"DISK1/SETUP.EXE", 10, "DISK1\\SETUP.EXE"},
      {"disk1/readme.txt", 10, "DISK1\\README.TXT"},
      {"disk1/readme.txt", 16, "DISK1\\README.TXT"},
      {"disk1/readme.txt", 12, "DISK1\\README.TXT"},
      {"disk1/readme.txt", 3, "disk1\\readme.txt"},
      {"Mixed/Case/x.Y", 3, "Mixed\\Case\\x.Y"},
  };
  for (const Case& c : cases) {
    HeaderFields f;
    f.name = c.stored;
    f.host = c.host;
    std::int16_t in = Put("n.arq", HeaderBytes(f));
    MemberRecord r = Reading(in);
    ASSERT_EQ(0, ReadMemberHeader(&r)) << c.stored;
    EXPECT_STREQ(c.local, r.name) << int(c.host);
    // The switch outlives the call. Left off by a host-3 name, it would let the next name from
    // another host keep its small letters.
    EXPECT_TRUE(UpperCaseSwitch()) << "the switch must be back on after a host-3 name";
    FileClose(in);
  }
}

// The version is compared as one unsigned byte: 0x2F passes although its low digit is above 1, and
// 0xF1 is refused, which a signed comparison would take for -15 and let through.
TEST_F(Header, VersionNeededAboveThreeOneIsRefused) {
  struct Case {
    std::uint8_t needed;
    std::int16_t result;
  } cases[] = {{0x31, 0}, {0x32, -9}, {0x40, -9}, {0x12, 0}, {0x2F, 0}, {0x30, 0}, {0x3F, -9}, {0xF1, -9}};
  for (const Case& c : cases) {
    HeaderFields f;
    f.needed = c.needed;
    f.madeBy = 0x99;  // made-by is not tested
    std::int16_t in = Put("v.arq", HeaderBytes(f));
    MemberRecord r = Reading(in);
    EXPECT_EQ(c.result, ReadMemberHeader(&r)) << std::hex << int(c.needed);
    // The field is filled in even when the result is -9, so a caller can still tell which version
    // the member asked for.
    EXPECT_EQ(c.needed, r.versionNeeded);
    FileClose(in);
  }
}

TEST_F(Header, NameOf254IsReadAnd255IsDamageWithLengthZero) {
  HeaderFields f;
  f.name = std::string(254, 'N');
  std::int16_t in = Put("254.arq", HeaderBytes(f));
  MemberRecord r = Reading(in);
  EXPECT_EQ(0, ReadMemberHeader(&r));
  EXPECT_EQ(254u, r.nameLength);
  EXPECT_EQ(254u, std::strlen(r.name));

  f.name = std::string(255, 'N');
  in = Put("255.arq", HeaderBytes(f));
  r = Reading(in);
  // A stale length put in beforehand: the 0 expected below can then come from the reader alone,
  // which must not leave a length without a usable name.
  r.nameLength = 77;
  EXPECT_EQ(-6, ReadMemberHeader(&r));
  EXPECT_EQ(0u, r.nameLength);
}

TEST_F(Header, ExtraDataIsSkippedByItsLength) {
  HeaderFields f;
  f.extra = {0x67, 0x57, 0x04};
  f.packed = 2;
  std::int16_t in = Put("x.arq", Concat({HeaderBytes(f), {0xAA, 0xBB}}));
  MemberRecord r = Reading(in);
  ASSERT_EQ(0, ReadMemberHeader(&r));
  // The three extra bytes are counted in extraLength and passed over, so the next byte read is
  // 0xAA, the first of the two data bytes.
  EXPECT_EQ(3u, r.extraLength);
  EXPECT_EQ(0xAA, FileGetByte(in));
}

TEST_F(Header, EndRecordGivesMinusTenEvenWithItsFixedPartCut) {
  std::vector<std::uint8_t> end = EndRecordBytes();
  // The first 8 bytes already decide the result: an end record cut after 8 or 20 bytes still gives
  // -10, where a member header cut short gives -6. EndRecordBytes must return at least 20 bytes
  // for these ranges to be valid.
  for (std::size_t keep : {end.size(), std::size_t{8}, std::size_t{20}}) {
    std::int16_t in = Put("end.arq", std::vector<std::uint8_t>(end.begin(), end.begin() + keep));
    MemberRecord r = Reading(in);
    EXPECT_EQ(-10, ReadMemberHeader(&r)) << keep;
    FileClose(in);
  }
}

TEST_F(Header, TruncatedOrForeignHeadersAreDamage) {
  HeaderFields f;
  f.name = "NAME.TXT";
  f.extra = {1, 2, 3, 4};
  const std::vector<std::uint8_t> whole = HeaderBytes(f);
  // The name starts at byte 8 and has 8 letters, so the fixed part begins at 16 and runs for 33
  // bytes. The cuts below fall at 12 (half the name), 16, 36 and two bytes before the end, inside
  // the extra data.
  const std::size_t fixedAt = 8 + f.name.size();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::int16_t result;
  } cases[] = {
      {"empty input", {}, -5},
      {"foreign bytes at the start", {'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0}, -6},
      {"signature only", kMemberSig, -6},
      {"name cut short", {whole.begin(), whole.begin() + 12}, -6},
      {"no fixed part", {whole.begin(), whole.begin() + fixedAt}, -6},
      {"fixed part cut short", {whole.begin(), whole.begin() + fixedAt + 20}, -6},
      {"extra data cut short", {whole.begin(), whole.end() - 2}, -6},
      {"complete", whole, 0},
  };
  // Input with no bytes at all gives -5, which tells a plain end of input from a header that is
  // foreign or breaks off, both -6.
  for (const Case& c : cases) {
    std::int16_t in = Put("t.arq", c.bytes);
    MemberRecord r = Reading(in);
    EXPECT_EQ(c.result, ReadMemberHeader(&r)) << c.what;
    FileClose(in);
  }
}

TEST_F(Header, ReadingBehindTheLastMemberIsMinusSix) {
  HeaderFields f;
  f.packed = 3;
  std::int16_t in = Put("nolast.arq", Concat({HeaderBytes(f), {1, 2, 3}}));
  MemberRecord r = Reading(in);
  ASSERT_EQ(0, ReadMemberHeader(&r));
  // After a member something must follow, if only an end record. Running out of input here is
  // therefore damage, -6, and not the -5 that ReadMemberHeader gives for an empty file.
  EXPECT_EQ(-6, ReadNextMember(&r));
}

TEST_F(Header, HandlesOutsideTheTableAreRefused) {
  for (std::int16_t h : {std::int16_t{-1}, std::int16_t{20}}) {
    MemberRecord r = Reading(h);
    EXPECT_EQ(-8, ReadMemberHeader(&r));
    r.outputHandle = h;
    // A legal name leaves the handle as the cause of the writer's -8.
    std::strcpy(r.name, "X");
    EXPECT_EQ(-8, WriteMemberHeader(&r));
  }
}

TEST_F(Header, WriterRefusesANameTheReaderWouldReject) {
  MemberRecord r = FreshRecord();
  // No terminator is written, so the length of 255 rests on FreshRecord having left a zero behind
  // these bytes. It is one more than the 254 that the reader accepts.
  std::memset(r.name, 'L', 255);
  r.outputHandle = Create("long.arq");
  EXPECT_EQ(-14, WriteMemberHeader(&r));
  EXPECT_EQ(0, FileSeek(r.outputHandle, 0, 2));
}

TEST_F(Header, WriterReportsAShortWrite) {
  MemberRecord r = FreshRecord();
  std::strcpy(r.name, "X");
  // The handle is opened for reading, so the header cannot be written and the writer has to report
  // -13.
  r.outputHandle = Put("ro.arq", {}, kOpenRead);
  EXPECT_EQ(-13, WriteMemberHeader(&r));
}

TEST_F(Header, SkipPassesOverThePackedSizeOnly) {
  HeaderFields first;
  first.packed = 5;
  HeaderFields second;
  second.name = "SECOND";
  std::int16_t in = Put("skip.arq", Concat({HeaderBytes(first), {9, 9, 9, 9, 9}, HeaderBytes(second)}));
  MemberRecord r = Reading(in);
  ASSERT_EQ(0, ReadMemberHeader(&r));
  // Works from the packed size that the previous read left in r, so the same record must be passed
  // on from call to call. Here it skips the five 9s and lands on the second header.
  ASSERT_EQ(0, ReadNextMember(&r));
  EXPECT_STREQ("SECOND", r.name);
}

TEST_F(Header, SkipRefusesASizeThatWouldSeekBackwards) {
  HeaderFields f;
  f.packed = 0xFFFFFFD7u;  // -41 as a signed offset: back onto this very header
  std::int16_t in = Put("loop.arq", HeaderBytes(f));
  MemberRecord r = Reading(in);
  ASSERT_EQ(0, ReadMemberHeader(&r));
  // A refused skip must leave the position as it was. If the offset of -41 were followed, a walk
  // through the members could meet the same header without end.
  const std::int32_t behind = FileTell(in);
  EXPECT_EQ(-1, SkipMemberData(&r));
  EXPECT_EQ(behind, FileTell(in));
}

TEST(MemberFields, LittleEndianByCount) {
  const std::uint32_t v = 0x11223344u;
  struct Case {
    std::int16_t count;
    std::vector<std::uint8_t> bytes;
    std::uint32_t loaded;
  } cases[] = {
      {1, {0x44, 0xEE, 0xEE, 0xEE}, 0x44},
      {2, {0x44, 0x33, 0xEE, 0xEE}, 0x3344},
      {3, {0x44, 0x33, 0x22, 0xEE}, 0x223344},
      {4, {0x44, 0x33, 0x22, 0x11}, 0x11223344u},
  };
  for (const Case& c : cases) {
    // The 0xEE filler shows that StoreLE writes no more than count bytes: with 3 the buffer
    // becomes 44 33 22 EE, and LoadLE gives 0x223344 without taking in the fourth byte.
    std::uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    StoreLE(c.count, v, buf);
    EXPECT_EQ(c.bytes, std::vector<std::uint8_t>(buf, buf + 4)) << c.count;
    EXPECT_EQ(c.loaded, LoadLE(c.count, buf)) << c.count;
  }
  const std::uint8_t high[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0xFFFFFFFFu, LoadLE(4, high));  // unsigned, never sign-extended
}

TEST(MemberFields, NameFormsFollowTheUpperCaseSwitch) {
  // Both conversions work in place, hence a writable array. ToArchiveName changes the separators
  // and leaves the case alone; ToLocalName also raises the letters while the switch is on, so the
  // round trip does not restore small letters.
  char a[] = "a\\b\\c.txt";
  ToArchiveName(a);
  EXPECT_STREQ("a/b/c.txt", a);
  ToLocalName(a);
  EXPECT_STREQ("A\\B\\C.TXT", a);
  char b[] = "x/y.z";
  SetUpperCaseSwitch(false);
  ToLocalName(b);
  // Tests share the switch, so it goes back on at once; those that expect raised names depend on
  // it.
  SetUpperCaseSwitch(true);
  EXPECT_STREQ("x\\y.z", b);
}

}  // namespace
}  // namespace stub16::test
