// Walking real archives from an independent writer member by member with
// ReadFirstMember / ReadNextMember, from wherever their first member lies.
#include <algorithm>
#include <cstring>

#include "platform/host.h"
#include "tests/unit/member_fixture.h"

namespace stub16::test {
namespace {

// Walks sample archives, reached through the mapped drive V:, and compares the members found with
// fixed tables. WalkAndCheck is the shared path: ReadFirstMember fills a record, ReadNextMember
// refills the same one, and the first nonzero result ends the loop and goes back to the test. The
// file position links one read to the next, so the look-ahead for the following header puts it
// back. Tests of a refused version, input without a signature and a cancelled search call the
// readers directly.
struct Expected {
  const char* name;  // local form
  std::int16_t method;
  std::int16_t flags;
  std::uint16_t mode;
  std::uint32_t originalSize;
  std::uint16_t extraLength;
};

class Walk : public MemberTest {
 protected:
  void SetUp() override {
    MemberTest::SetUp();
    host::DriveConfig samples;
    samples.root = VectorPath("files");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no walk starts on an
    // unmapped drive.
    ASSERT_TRUE(host::MapDrive('V', samples));
  }

  // The sample through drive V:; VectorFile fails the test naming the host
  // file when it is missing, which the drive's error alone would not say.
  static std::string Sample(const char* file) {
    VectorFile(file);
    return std::string("V:\\") + file;
  }

  // Walks the whole archive, checking each member against `want` and that
  // each member's data leads exactly to the next header; returns the result
  // that ended the walk.
  static std::int16_t WalkAndCheck(std::int16_t in, const std::vector<Expected>& want) {
    MemberRecord r = Reading(in);
    std::int16_t result = ReadFirstMember(&r);
    std::size_t i = 0;
    for (; result == 0; ++i, result = ReadNextMember(&r)) {
      // Keeps want[i] in range. The walk stops here with result 0, so a caller that expects -10
      // fails as well.
      if (i >= want.size()) {
        ADD_FAILURE() << "more members than expected: " << r.name;
        return result;
      }
      const Expected& e = want[i];
      EXPECT_STREQ(e.name, r.name);
      EXPECT_EQ(std::strlen(e.name), r.nameLength) << e.name;
      EXPECT_EQ(e.method, r.method) << e.name;
      EXPECT_EQ(e.flags, r.flags) << e.name;
      EXPECT_EQ(e.mode, r.mode) << e.name;
      EXPECT_EQ(e.originalSize, r.originalSize) << e.name;
      EXPECT_EQ(e.extraLength, r.extraLength) << e.name;
      // The walked samples share one timestamp, which is why it is a constant here and not a field
      // of Expected.
      EXPECT_EQ(836470800u, r.time) << e.name;
      EXPECT_TRUE(NextHeaderBehindData(in, r.packedSize)) << e.name;
    }
    // Catches a walk that ended early: with three members expected and two read, i is 2.
    EXPECT_EQ(want.size(), i);
    return result;
  }

  // Call it right after a successful read, while the file stands at the member's data. The last
  // member is checked too, so whatever closes the archive must also begin with kMemberSig. A short
  // read counts as not found.
  static bool NextHeaderBehindData(std::int16_t in, std::uint32_t packed) {
    const std::int32_t data = FileTell(in);
    std::uint8_t sig[4] = {};
    FileSeek(in, data + static_cast<std::int32_t>(packed), 0);
    const bool found = FileRead(in, sig, 4) == 4 && std::vector<std::uint8_t>(sig, sig + 4) == kMemberSig;
    // Without this the next ReadNextMember would start from behind the signature instead of from
    // the data.
    FileSeek(in, data, 0);
    return found;
  }
};

TEST_F(Walk, ArchiveBehindAThirtyKilobytePrefixIsFoundAndWalkedToItsEnd) {
  // 30720 is 30 * 1024, the whole prefix.
  EXPECT_EQ(30720, FindArchiveStart(Sample("prefix-30k.exe").c_str(), -1));
  std::int16_t in = FileOpen(Sample("prefix-30k.exe").c_str(), kOpenRead);
  ASSERT_GE(in, 0);
  EXPECT_EQ(-10, WalkAndCheck(in, {
                                      {"APP\\INSTALL.EXE", 2, 2, 0x81FF, 12000, 0},
                                      {"APP\\README.TXT", 2, 1, 0x81B6, 2500, 0},
                                      {"APP\\DATA\\TABLES.DAT", 1, 2, 0x81B6, 2000, 0},
                                  }));
}

TEST_F(Walk, PackageArchiveIsTheFirstMemberSignatureBehindThePreamble) {
  const std::vector<std::uint8_t> bytes = ReadHostFile(VectorFile("package-basic.exe"));
  ASSERT_GT(bytes.size(), 7004u);
  std::uint8_t preamble[4];
  PreambleSignature(preamble);
  EXPECT_EQ(0, std::memcmp(bytes.data() + 7000, preamble, 4));
  // Searching the raw bytes from offset 0 gives an expected position that owes nothing to
  // FindArchiveStart. That it lies above 7000 also shows that no member signature occurs before
  // the preamble.
  const auto first = std::search(bytes.begin(), bytes.end(), kMemberSig.begin(), kMemberSig.end());
  ASSERT_NE(bytes.end(), first);
  const std::int32_t expected = static_cast<std::int32_t>(first - bytes.begin());
  EXPECT_GT(expected, 7000);

  EXPECT_EQ(expected, FindArchiveStart(Sample("package-basic.exe").c_str(), -1));
  std::int16_t in = FileOpen(Sample("package-basic.exe").c_str(), kOpenRead);
  EXPECT_EQ(-10, WalkAndCheck(in, {
                                      {"APP\\INSTALL.EXE", 2, 2, 0x81FF, 12000, 0},
                                      {"APP\\README.TXT", 2, 1, 0x81B6, 2500, 0},
                                      {"APP\\DATA\\TABLES.DAT", 1, 2, 0x81B6, 2000, 0},
                                  }));
}

// Extra lengths 6, 1 and 0 cover an even, an odd and an absent block. A reader that stopped before
// the 6 extra bytes would put the data 6 bytes too early, and the next-header check would miss.
TEST_F(Walk, ExtraDataInSampleHeadersIsSkipped) {
  std::int16_t in = FileOpen(Sample("header-extra.arq").c_str(), kOpenRead);
  EXPECT_EQ(-10, WalkAndCheck(in, {
                                      {"EXTRA6.TXT", 2, 1, 0x81B6, 1100, 6},
                                      {"EXTRA1.BIN", 1, 2, 0x81B6, 777, 1},
                                      {"PLAIN.TXT", 2, 1, 0x81B6, 650, 0},
                                  }));
}

TEST_F(Walk, MemberNeedingANewerEngineEndsTheWalk) {
  std::int16_t in = FileOpen(Sample("header-v32.arq").c_str(), kOpenRead);
  MemberRecord r = Reading(in);
  ASSERT_EQ(0, ReadFirstMember(&r));
  EXPECT_STREQ("FIRST.TXT", r.name);
  EXPECT_EQ(-9, ReadNextMember(&r));
  // The version is in the record although the read was refused, so a caller can still report it.
  EXPECT_EQ(0x32, r.versionNeeded);
}

TEST_F(Walk, HostThreeSampleKeepsTheCaseOfItsNames) {
  std::int16_t in = FileOpen(Sample("text-host3.arq").c_str(), kOpenRead);
  MemberRecord r = Reading(in);
  std::vector<std::string> names;
  std::int16_t result = ReadFirstMember(&r);
  for (; result == 0; result = ReadNextMember(&r)) names.push_back(r.name);
  EXPECT_EQ(-10, result);
  EXPECT_EQ((std::vector<std::string>{"notes\\readme.txt", "notes\\Short.txt", "notes\\table.bin",
                                      "Docs\\ChangeLog"}),
            names);
}

TEST_F(Walk, InputWithoutASignatureIsReadFromItsStart) {
  std::int16_t in = Put("plain.bin", Pattern(100));
  MemberRecord r = Reading(in);
  // -6 answers 100 bytes that form no header, -5 a file with nothing to read.
  EXPECT_EQ(-6, ReadFirstMember(&r));
  in = Put("empty.bin", {});
  r = Reading(in);
  EXPECT_EQ(-5, ReadFirstMember(&r));
}

std::int16_t CancelSearch(MemberRecord* record, std::int16_t code, std::int32_t) {
  // The cancel request travels in the record's status; the callback's own return value stays 0.
  if (code == kEvSearchProgress) record->status = kStatusCancel;
  return 0;
}

TEST_F(Walk, CancelledSearchEndsTheFirstRead) {
  std::int16_t in = FileOpen(Sample("prefix-30k.exe").c_str(), kOpenRead);
  SetCallback(kSlotEvent, CancelSearch);
  MemberRecord r = Reading(in);
  EXPECT_EQ(-30, ReadFirstMember(&r));
  // A cancelled search leaves the file at its start, not where the search had got to.
  EXPECT_EQ(0, FileTell(in));
}

}  // namespace
}  // namespace stub16::test
