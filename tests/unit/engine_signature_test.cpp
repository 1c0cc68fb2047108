// The signatures and the streaming search for them: buffers, matches split
// across reads, the restart rule, limits, events, cancellation and memory.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/engine_state.h"
#include "platform/host.h"
#include "tests/unit/member_fixture.h"

namespace stub16::test {
namespace {

const std::vector<std::uint8_t> kPreambleSig = {0x67, 0x57, 0x04, 0x02};

TEST(Signature, BothSignaturesAreAssembledRight) {
  std::uint8_t member[4], preamble[4];
  MemberSignature(member);
  PreambleSignature(preamble);
  EXPECT_EQ(kMemberSig, std::vector<std::uint8_t>(member, member + 4));
  EXPECT_EQ(kPreambleSig, std::vector<std::uint8_t>(preamble, preamble + 4));
}

bool Holds(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& needle) {
  return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A package's archive is found as the first member signature in the
// launcher's file, so no program of ours may carry one. Test programs may
// spell the bytes out; one left in bin/ by an older build is passed over.
TEST(Signature, NoBuiltProgramHoldsEitherSignature) {
  std::vector<std::string> files = {STUB16_CORE_LIB};
  if (DIR* dir = opendir(STUB16_BIN_DIR)) {
    while (dirent* e = readdir(dir)) {
      const std::string path = std::string(STUB16_BIN_DIR) + "/" + e->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (EndsWith(e->d_name, "_tests")) continue;
      files.push_back(path);
    }
    closedir(dir);
  }
  for (const std::string& path : files) {
    const std::vector<std::uint8_t> bytes = ReadHostFile(path);
    ASSERT_FALSE(bytes.empty()) << path;
    EXPECT_FALSE(Holds(bytes, kMemberSig)) << path << " holds the member signature";
    EXPECT_FALSE(Holds(bytes, kPreambleSig)) << path << " holds the preamble signature";
  }
}

using Search = MemberTest;

// `size` pattern bytes with `insert` laid over them at `at`.
std::vector<std::uint8_t> WithAt(std::size_t size, const std::vector<std::uint8_t>& insert, std::size_t at) {
  std::vector<std::uint8_t> bytes = Pattern(size);
  std::copy(insert.begin(), insert.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

TEST_F(Search, SignatureIsFoundWhereverTheReadsSplitIt) {
  // Reads are 6144 bytes: offsets around the first boundary put 0..4 bytes of
  // the signature into the first buffer.
  for (std::size_t at : {0u, 100u, 6139u, 6140u, 6141u, 6142u, 6143u, 6144u, 12286u, 12300u - 4u}) {
    std::int16_t h = Put("split.bin", WithAt(12300, kMemberSig, at));
    EXPECT_EQ(static_cast<std::int32_t>(at), FindSignature(h, kMemberSig.data(), 4, 0)) << at;
    FileClose(h);
  }
}

TEST_F(Search, MismatchingByteIsTestedAgainAsAFirstByte) {
  struct Case {
    std::vector<std::uint8_t> run;
    std::int32_t offset;  // inside the run
  } cases[] = {
      {{'g', 'g', 'W', 4, 1}, 1},
      {{'g', 'W', 'g', 'W', 4, 1}, 2},
      {{'g', 'W', 4, 'g', 'W', 4, 1}, 3},
      {{'g', 'W', 4, 2, 'g', 'W', 4, 1}, 4},
  };
  for (const Case& c : cases) {
    std::int16_t h = Put("restart.bin", WithAt(64, c.run, 10));
    EXPECT_EQ(10 + c.offset, FindSignature(h, kMemberSig.data(), 4, 0));
    FileClose(h);
  }
}

TEST_F(Search, SelfOverlappingSignatureIsStillFound) {
  const std::vector<std::uint8_t> sig = {'a', 'a', 'b'};
  std::int16_t h = Put("overlap.bin", {'x', 'a', 'a', 'a', 'b', 'x'});
  EXPECT_EQ(2, FindSignature(h, sig.data(), 3, 0));
  const std::vector<std::uint8_t> abac = {'a', 'b', 'a', 'c'};
  h = Put("overlap2.bin", {'a', 'b', 'a', 'b', 'a', 'c'});
  EXPECT_EQ(2, FindSignature(h, abac.data(), 4, 0));
}

TEST_F(Search, SearchRunsFromTheCurrentPositionAndPutsItBack) {
  std::vector<std::uint8_t> bytes = WithAt(9000, kMemberSig, 50);
  std::copy(kMemberSig.begin(), kMemberSig.end(), bytes.begin() + 7000);
  std::int16_t h = Put("pos.bin", bytes);
  ASSERT_EQ(100, FileSeek(h, 100, 0));
  EXPECT_EQ(7000, FindSignature(h, kMemberSig.data(), 4, 0));
  EXPECT_EQ(100, FileTell(h));
  ASSERT_EQ(7001, FileSeek(h, 7001, 0));
  EXPECT_EQ(-5, FindSignature(h, kMemberSig.data(), 4, 0));
  EXPECT_EQ(7001, FileTell(h));
  ASSERT_EQ(9000, FileSeek(h, 0, 2));
  EXPECT_EQ(-5, FindSignature(h, kMemberSig.data(), 4, 0));
}

// A file longer than the archive limit is searched up to the limit: a
// package of more than 2 GiB (sparse here) still has its archive found, and
// a signature that lies past the limit is none (the limit lowered here).
TEST_F(Search, FilesPastTheArchiveLimitAreSearchedUpToIt) {
  WriteHostFile(Host("big.exe"), WithAt(200, kMemberSig, 100));
  std::error_code ec;
  std::filesystem::resize_file(Host("big.exe"), 0x80000100, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(FindArchiveStart(Dos("big.exe").c_str(), -1), 100);

  const std::vector<std::uint8_t> bytes = WithAt(9000, kMemberSig, 5000);
  std::int16_t h = Put("late.bin", bytes);
  Engine().archiveLimit = 5003;  // the signature would end one byte past it
  EXPECT_EQ(FindSignature(h, kMemberSig.data(), 4, 0), -5);
  EXPECT_EQ(FileTell(h), 0);
  Engine().archiveLimit = 5004;
  EXPECT_EQ(FindSignature(h, kMemberSig.data(), 4, 0), 5000);
  FileClose(h);
}

int FailReads(host::IoCall call, const char*, std::size_t*) { return call == host::IoCall::Read ? EIO : 0; }

// A file that cannot be read is not a file without a signature: callers
// would write an archive behind what they could not read.
TEST_F(Search, FailedReadIsNotAMissingSignature) {
  std::int16_t h = Put("sig.bin", WithAt(9000, kMemberSig, 7000));
  host::SetIoHook(FailReads);
  EXPECT_EQ(FindSignature(h, kMemberSig.data(), 4, 0), kErrRead);
  host::SetIoHook(nullptr);
  EXPECT_EQ(FileTell(h), 0);
  EXPECT_EQ(FindSignature(h, kMemberSig.data(), 4, 0), 7000);
  FileClose(h);
}

TEST_F(Search, LimitEndsTheSearchOnceTheBytesReadExceedIt) {
  std::int16_t h = Put("limit.bin", WithAt(20000, kMemberSig, 10000));
  struct Case {
    std::int32_t limit;
    std::int32_t result;
  } cases[] = {{0, 10000}, {5000, -5}, {6143, -5}, {6144, 10000}, {12288, 10000}};
  for (const Case& c : cases) EXPECT_EQ(c.result, FindSignature(h, kMemberSig.data(), 4, c.limit)) << c.limit;
  // The buffer that crosses the limit is still scanned.
  EXPECT_EQ(6100, FindSignature(Put("late.bin", WithAt(9000, kMemberSig, 6100)), kMemberSig.data(), 4, 10));
}

struct Seen {
  int events = 0;
  bool allFresh = true;
  int cancelAt = 0;  // cancel during this event (1-based); 0: never
};
Seen g_seen;

std::int16_t WatchSearch(MemberRecord* record, std::int16_t code, std::int32_t value) {
  if (code != kEvSearchProgress) return 0;
  ++g_seen.events;
  MemberRecord fresh = FreshRecord();
  if (std::memcmp(record, &fresh, sizeof fresh) != 0 || value != 0) g_seen.allFresh = false;
  record->status = (g_seen.events == g_seen.cancelAt) ? kStatusCancel : 77;
  return 1;
}

TEST_F(Search, EveryReadRaisesEventFiftyWithAFreshRecord) {
  g_seen = {};
  SetCallback(kSlotEvent, WatchSearch);
  std::int16_t h = Put("ev.bin", Pattern(15000));  // reads of 6144, 6144, 2712
  EXPECT_EQ(-5, FindSignature(h, kMemberSig.data(), 4, 0));
  EXPECT_EQ(3, g_seen.events);
  EXPECT_TRUE(g_seen.allFresh);
}

TEST_F(Search, StatusThirtyCancelsAndPutsThePositionBack) {
  g_seen = {};
  g_seen.cancelAt = 2;
  SetCallback(kSlotEvent, WatchSearch);
  std::int16_t h = Put("cancel.bin", WithAt(15000, kMemberSig, 14000));
  ASSERT_EQ(10, FileSeek(h, 10, 0));
  EXPECT_EQ(-30, FindSignature(h, kMemberSig.data(), 4, 0));
  EXPECT_EQ(2, g_seen.events);
  EXPECT_EQ(10, FileTell(h));
}

std::vector<std::size_t> g_sizes;
bool RecordAndRefuseAbove(std::size_t size, std::uint64_t) {
  g_sizes.push_back(size);
  return size > 400;
}
bool RecordAndRefuseAll(std::size_t size, std::uint64_t) {
  g_sizes.push_back(size);
  return true;
}

TEST_F(Search, BufferIsHalvedDownToTheFirstSizeBelow512) {
  std::int16_t h = Put("mem.bin", WithAt(20000, kMemberSig, 19000));
  g_sizes.clear();
  host::SetAllocHook(RecordAndRefuseAbove);
  EXPECT_EQ(19000, FindSignature(h, kMemberSig.data(), 4, 0));
  host::SetAllocHook(nullptr);
  EXPECT_EQ((std::vector<std::size_t>{6144, 3072, 1536, 768, 384}), g_sizes);

  g_sizes.clear();
  ASSERT_EQ(5, FileSeek(h, 5, 0));
  host::SetAllocHook(RecordAndRefuseAll);
  EXPECT_EQ(-3, FindSignature(h, kMemberSig.data(), 4, 0));
  host::SetAllocHook(nullptr);
  EXPECT_EQ(5u, g_sizes.size());
  EXPECT_EQ(5, FileTell(h));
}

TEST_F(Search, ShortRemainderTakesASmallerBuffer) {
  std::int16_t h = Put("small.bin", WithAt(1000, kMemberSig, 900));
  ASSERT_EQ(700, FileSeek(h, 700, 0));
  g_sizes.clear();
  host::SetAllocHook(RecordAndRefuseAll);
  EXPECT_EQ(-3, FindSignature(h, kMemberSig.data(), 4, 0));
  host::SetAllocHook(nullptr);
  EXPECT_EQ((std::vector<std::size_t>{300}), g_sizes);  // below 512: one attempt only
  EXPECT_EQ(900, FindSignature(h, kMemberSig.data(), 4, 0));
}

TEST_F(Search, ArchiveStartChecksItsArguments) {
  EXPECT_EQ(-14, FindArchiveStart("", -1));
  EXPECT_EQ(-4, FindArchiveStart(Dos("missing.arq").c_str(), -1));
  EXPECT_EQ(-14, FindArchiveStart(nullptr, -1));
  EXPECT_EQ(-14, FindArchiveStart(nullptr, 20));

  std::int16_t h = Put("start.bin", WithAt(300, kMemberSig, 30));
  EXPECT_EQ(30, FindArchiveStart(Dos("start.bin").c_str(), -1));
  EXPECT_EQ(30, FindArchiveStart(nullptr, h));
  ASSERT_EQ(31, FileSeek(h, 31, 0));
  EXPECT_EQ(-5, FindArchiveStart(nullptr, h));
}

}  // namespace
}  // namespace stub16::test
