// Packing one member: the choice between storing and compressing, the stored
// fall-back, the events and their values, cancellation, full disks,
// encryption, sources that change size, and memory shortage at every
// allocation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/unit/codec_encoder_fixture.h"

namespace stub16 {
namespace {

using test::EncoderFixture;
using test::EventSeen;
using test::PackRun;

class PackTest : public EncoderFixture {
 protected:
  void TearDown() override {
    host::FailAllocations(0, 0);
    host::SetAllocHook(nullptr);
    EncoderFixture::TearDown();
  }

  std::vector<std::int16_t> Codes() const {
    std::vector<std::int16_t> codes;
    for (const EventSeen& e : events_) codes.push_back(e.code);
    return codes;
  }

  bool Saw(std::int16_t code, std::int32_t value) const {
    for (const EventSeen& e : events_)
      if (e.code == code && e.value == value) return true;
    return false;
  }

  // Maps D: (fixed) or E: (removable) to a directory of its own with
  // `freeBytes` of room.
  std::string SmallDrive(char letter, host::DriveKind kind, std::int64_t freeBytes) {
    const std::string dir = Host(std::string("drive") + letter);
    EXPECT_TRUE(std::filesystem::create_directory(dir));
    host::DriveConfig config;
    config.kind = kind;
    config.root = dir;
    config.capacity = freeBytes;
    config.freeBytes = freeBytes;
    EXPECT_TRUE(host::MapDrive(letter, config));
    return std::string(1, letter) + ":\\OUT.ARQ";
  }
};

const std::vector<std::uint8_t>& Compressible() {
  static const std::vector<std::uint8_t> data = test::TextBytes(30000, 17);
  return data;
}

TEST_F(PackTest, StoredTypesAreStoredAndOthersCompressed) {
  struct NameCase {
    const char* name;
    std::int16_t method;
  };
  const std::vector<NameCase> cases = {
      {"TOOL.ZIP", kMethodStored},        {"OLD.LZH", kMethodStored},      {"SETUP.CAB", kMethodStored},
      {"DIR\\BACKUP.ARQ", kMethodStored}, {".ARJ", kMethodStored},         {"tool.zip", kMethodCompressed},
      {"DATA.ZIPX", kMethodCompressed},   {"README", kMethodCompressed},   {"OLD.ZIP\\NOTES", kMethodCompressed},
      {"A.ZI", kMethodCompressed},        {"P.RQ.Z", kMethodCompressed},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PackRun run = Run(Compressible(), c.name);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.record.method, c.method);
    EXPECT_EQ(run.record.originalSize, Compressible().size());
    EXPECT_EQ(Expand(run), Compressible());
  }
}

TEST_F(PackTest, EmptyAndTinyFilesAreStored) {
  for (std::size_t size : {0u, 1u, 2u}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> data(size, 'z');
    const PackRun run = Run(data);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.record.method, kMethodStored);
    EXPECT_EQ(run.record.packedSize, size);
    EXPECT_EQ(run.record.checksum, size == 0 ? 0u : test::ReferenceCrc(data));
    EXPECT_EQ(run.data, data);
  }
}

// Noise does not pay: the member is rewritten stored from its first byte over
// the compressed attempt, and the archive ends with it.
TEST_F(PackTest, IncompressibleFileIsRewrittenStoredOverTheAttempt) {
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(50000, 9);
  const PackRun run = Run(data);
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.record.method, kMethodStored);
  EXPECT_EQ(run.record.packedSize, data.size());
  EXPECT_EQ(run.record.originalSize, data.size());
  EXPECT_EQ(run.record.checksum, test::ReferenceCrc(data));
  EXPECT_EQ(run.data, data);
  EXPECT_EQ(run.endPosition, static_cast<std::int64_t>(data.size()));
}

TEST_F(PackTest, RecordTakesTheSourceStatus) {
  test::WriteHostFile(Host("SRC.BIN"), Compressible());
  FileStatus expected;
  ASSERT_EQ(PathStat(Dos("SRC.BIN").c_str(), &expected), 0);
  const PackRun run = Run(Compressible());
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.record.time, expected.mtime);
  EXPECT_EQ(run.record.mode, expected.mode);
  EXPECT_EQ(run.record.user, expected.user);
  EXPECT_EQ(run.record.group, expected.group);
}

// Sizes are 32 bits in a member; a source of 4 GiB or more (reported as the
// largest size) is refused before anything is written.
TEST_F(PackTest, SourceLargerThanAMemberHoldsIsRefusedBeforeItIsRead) {
  // Sparse sources: 4 GiB, and 4 GiB + 16 (which a 32-bit size would wrap
  // to 16 bytes).
  for (const long long size : {0x100000000ll, 0x100000010ll}) {
    events_.clear();
    WatchEvents();
    beforeRun_ = [this, size](MemberRecord&) {
      std::error_code ec;
      std::filesystem::resize_file(Host("SRC.BIN"), static_cast<std::uintmax_t>(size), ec);
      ASSERT_FALSE(ec) << ec.message();
    };
    const PackRun run = Run({1, 2, 3}, "HUGE.BIN");
    EXPECT_EQ(run.result, kErrMemberTooLarge);
    EXPECT_TRUE(Saw(kErrMemberTooLarge, 0));
    EXPECT_FALSE(Saw(kEvPacking, 0));  // nothing of it was read
    EXPECT_STREQ(run.record.name, "HUGE.BIN");
    EXPECT_EQ(run.endPosition, 0);
  }
}

TEST_F(PackTest, NegativeHandlesAreRefusedWithoutEvents) {
  WatchEvents();
  MemberRecord record = FreshRecord();
  record.inputHandle = -1;
  record.outputHandle = 3;
  EXPECT_EQ(PackMemberData(&record), kErrBadHandle);
  record.inputHandle = 2;
  record.outputHandle = -1;
  EXPECT_EQ(PackMemberData(&record), kErrBadHandle);
  EXPECT_TRUE(events_.empty());
}

// Compression reports progress every 2048 tokens with the bytes read so far
// (the input comes in pieces: 4352 bytes, then 4096 at a time).
TEST_F(PackTest, CompressionSendsStartProgressAndEndEvents) {
  WatchEvents();
  const std::vector<std::uint8_t> data = test::TextBytes(100000, 5);
  const PackRun run = Run(data);
  ASSERT_EQ(run.result, 0);
  ASSERT_EQ(run.record.method, kMethodCompressed);
  const test::ParsedStream parsed = test::ParseStream(Packed(run), run.record.originalSize);
  ASSERT_TRUE(parsed.ok);
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_.front().code, kEvPacking);
  EXPECT_EQ(events_.front().value, 0);
  EXPECT_EQ(events_.back().code, kEvPacked);
  EXPECT_EQ(events_.back().value, 0);
  const std::size_t progress = events_.size() - 2;
  EXPECT_EQ(progress, parsed.tokens.size() / 2048);
  std::int32_t last = 0;
  for (std::size_t i = 1; i + 1 < events_.size(); ++i) {
    const EventSeen& e = events_[i];
    EXPECT_EQ(e.code, kEvPacking);
    EXPECT_TRUE(e.value == 100000 || (e.value - 4352) % 4096 == 0) << e.value;
    EXPECT_GE(e.value, last);
    last = e.value;
  }
}

TEST_F(PackTest, ReplacingMemberStartsWithEventFourAndClearsTheSwitch) {
  WatchEvents();
  Engine().replacing = true;
  const PackRun run = Run(Compressible());
  ASSERT_EQ(run.result, 0);
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.front().code, kEvReplacing);
  EXPECT_FALSE(Engine().replacing);
  events_.clear();
  Run(Compressible());
  EXPECT_EQ(events_.front().code, kEvPacking);
}

// A stored member of 40,960 bytes is copied in ten blocks of 4096: progress
// after every second one.
TEST_F(PackTest, StoringSendsProgressEverySecondBlock) {
  WatchEvents();
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(40960, 2);
  const PackRun run = Run(data, "SET.ZIP");
  ASSERT_EQ(run.result, 0);
  ASSERT_EQ(run.record.method, kMethodStored);
  const std::vector<EventSeen> expected = {{kEvPacking, 0},     {kEvPacking, 8192},  {kEvPacking, 16384},
                                           {kEvPacking, 24576}, {kEvPacking, 32768}, {kEvPacking, 40960},
                                           {kEvPacked, 0}};
  ASSERT_EQ(events_.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events_[i].code, expected[i].code) << i;
    EXPECT_EQ(events_[i].value, expected[i].value) << i;
  }
}

TEST_F(PackTest, CancelDuringCompressionFailsTheMember) {
  WatchEvents();
  onEvent_ = [](MemberRecord* record, std::int16_t code, std::int32_t value) {
    if (code == kEvPacking && value > 0) record->status = kStatusCancel;
  };
  const PackRun run = Run(test::TextBytes(100000, 6));
  EXPECT_EQ(run.result, kErrCancelled);
  EXPECT_TRUE(Saw(kErrCancelled, 0));
  EXPECT_FALSE(Saw(kEvPacked, 0));
  EXPECT_EQ(Codes().size(), 3u) << "start, one progress event, the cancel";
}

// A stored copy cut short by a cancel must not pass for the whole member.
TEST_F(PackTest, CancelDuringStoringFailsTheMember) {
  WatchEvents();
  onEvent_ = [](MemberRecord* record, std::int16_t code, std::int32_t value) {
    if (code == kEvPacking && value > 0) record->status = kStatusCancel;
  };
  const PackRun run = Run(test::PseudoRandomBytes(40960, 3), "SET.ZIP");
  EXPECT_EQ(run.result, kErrCancelled);
  EXPECT_TRUE(Saw(kErrCancelled, 0));
  EXPECT_FALSE(Saw(kEvPacked, 0));
  EXPECT_EQ(run.record.packedSize, 8192u) << "the record tells what was written";
}

// On a full fixed disk the archive is shorter than the member's data: event
// -31 with the drive (D: is 3) and the archive back at the member's start.
TEST_F(PackTest, FullFixedDiskFailsWithTheDriveNumber) {
  WatchEvents();
  const std::string archive = SmallDrive('D', host::DriveKind::Fixed, 3000);
  for (const char* name : {"DATA.TXT", "SET.ZIP"}) {
    SCOPED_TRACE(name);
    events_.clear();
    const PackRun run = Run(test::TextBytes(40000, 8), name, &PackMemberData, archive);
    EXPECT_EQ(run.result, kErrIncomplete);
    EXPECT_TRUE(Saw(kErrIncomplete, 3));
    EXPECT_FALSE(Saw(kEvPacked, 0));
    EXPECT_EQ(run.endPosition, 0);
  }
}

// A removable disk has no length check of its own, but a write that falls
// short still fails the member rather than leaving a header that claims
// bytes the disk does not hold.
TEST_F(PackTest, WriteThatFallsShortOnRemovableDiskFailsTheMember) {
  WatchEvents();
  const std::string archive = SmallDrive('E', host::DriveKind::Removable, 3000);
  for (const char* name : {"DATA.TXT", "SET.ZIP"}) {
    SCOPED_TRACE(name);
    events_.clear();
    const PackRun run = Run(test::TextBytes(40000, 8), name, &PackMemberData, archive);
    EXPECT_EQ(run.result, kErrIncomplete);
    EXPECT_TRUE(Saw(kErrIncomplete, 4));
    EXPECT_FALSE(Saw(kEvPacked, 0));
  }
}

TEST_F(PackTest, MemberThatFitsTheDiskExactlyPasses) {
  WatchEvents();
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(2995, 4);
  const std::string archive = SmallDrive('D', host::DriveKind::Fixed, 3000);
  const PackRun run = Run(data, "SET.ZIP", &PackMemberData, archive);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.data, data);
}

// With a password every member is enciphered after compression and carries
// the encrypted flag and check bytes made from its checksum.
TEST_F(PackTest, PasswordEnciphersStoredAndCompressedMembers) {
  for (const char* name : {"DATA.TXT", "SET.ZIP"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(SetPassword(""), 0);
    const PackRun plain = Run(Compressible(), name);
    ASSERT_EQ(plain.result, 0);
    EXPECT_EQ(plain.record.flags & kFlagEncrypted, 0);

    ASSERT_EQ(SetPassword("Lantern-2468"), 0);
    const PackRun secret = Run(Compressible(), name);
    ASSERT_EQ(secret.result, 0);
    EXPECT_EQ(secret.record.flags & kFlagEncrypted, kFlagEncrypted);
    EXPECT_EQ(secret.record.method, plain.record.method);
    ASSERT_EQ(secret.record.packedSize, plain.record.packedSize);
    EXPECT_EQ(secret.record.checksum, test::ReferenceCrc(Packed(secret))) << "checksum of the enciphered bytes";

    // The enciphered bytes are the plain member's, deciphered.
    std::vector<std::uint8_t> deciphered = Packed(secret);
    CipherReset("Lantern-2468");
    CipherDecryptBlock(deciphered.data(), static_cast<std::uint32_t>(deciphered.size()));
    EXPECT_EQ(deciphered, Packed(plain));

    CipherReset("Lantern-2468");
    EXPECT_EQ(secret.record.volumeBytes[1], CipherEncryptByte(static_cast<std::uint8_t>(secret.record.checksum)));
    EXPECT_EQ(secret.record.volumeBytes[2], CipherEncryptByte(static_cast<std::uint8_t>(secret.record.checksum >> 8)));
    MemberRecord check = secret.record;
    EXPECT_EQ(PasswordMatches(&check), 1);
    EXPECT_EQ(Expand(secret), Compressible());
  }
}

// A source that shrinks after its status was taken (here from the start
// event): the member records the bytes really read, never a size whose
// bytes were not there.
TEST_F(PackTest, SourceShorterThanItsStatusRecordsWhatWasRead) {
  for (const char* name : {"DATA.TXT", "SET.ZIP"}) {
    SCOPED_TRACE(name);
    WatchEvents();
    const std::string path = Host("SRC.BIN");
    onEvent_ = [path](MemberRecord*, std::int16_t code, std::int32_t value) {
      if (code == kEvPacking && value == 0) {
        std::error_code ec;
        std::filesystem::resize_file(path, 12345, ec);
        ASSERT_FALSE(ec) << ec.message();
      }
    };
    const PackRun run = Run(Compressible(), name);
    onEvent_ = nullptr;
    ASSERT_EQ(run.result, 0);
    const std::vector<std::uint8_t> head(Compressible().begin(), Compressible().begin() + 12345);
    EXPECT_EQ(run.record.originalSize, head.size());
    if (run.record.method == kMethodStored) {
      EXPECT_EQ(run.record.packedSize, head.size());
    }
    EXPECT_EQ(Expand(run), head);
  }
}

// A stored source that grows meanwhile is taken at the size its status gave.
TEST_F(PackTest, StoredSourceThatGrowsIsTakenAtItsStatedSize) {
  WatchEvents();
  const std::string path = Host("SRC.BIN");
  onEvent_ = [path](MemberRecord*, std::int16_t code, std::int32_t value) {
    if (code == kEvPacking && value == 0) {
      std::vector<std::uint8_t> longer = Compressible();
      longer.insert(longer.end(), 5000, '#');
      test::WriteHostFile(path, longer);
    }
  };
  const PackRun run = Run(Compressible(), "SET.ZIP");
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.record.originalSize, Compressible().size());
  EXPECT_EQ(run.data, Compressible());
}

// Every allocation of a packing refused in turn: the member is either packed
// correctly or fails with out of memory, reported by an event; nothing leaks
// (the sanitizer build checks that).
TEST_F(PackTest, OutOfMemoryAtAnyAllocationFailsCleanly) {
  WatchEvents();
  for (const char* name : {"DATA.TXT", "SET.ZIP", "NOISE.BIN"}) {
    const std::vector<std::uint8_t> data =
        std::string(name) == "NOISE.BIN" ? test::PseudoRandomBytes(20000, 1) : Compressible();
    for (std::uint64_t k = 1;; ++k) {
      SCOPED_TRACE(std::string(name) + " allocation " + std::to_string(k));
      events_.clear();
      std::uint64_t before = 0;
      beforeRun_ = [&](MemberRecord&) {
        before = host::AllocationCount();
        host::FailAllocations(k, 1);
      };
      const PackRun run = Run(data, name);
      const std::uint64_t made = host::AllocationCount() - before;
      host::FailAllocations(0, 0);
      beforeRun_ = nullptr;
      if (run.result == 0) {
        EXPECT_EQ(Expand(run), data);
      } else {
        EXPECT_EQ(run.result, kErrNoMemory);
        EXPECT_TRUE(Saw(kErrNoMemory, 0));
        EXPECT_FALSE(Saw(kEvPacked, 0));
      }
      if (made < k) break;  // this run refused nothing: every allocation has had its turn
      ASSERT_LT(k, 100u);
    }
  }
}

// From some allocation on nothing can be had: the queue's shrinking and the
// stored copy's halving both run out, and the member fails soundly.
TEST_F(PackTest, MemoryRunningOutFromAnyPointFailsCleanly) {
  WatchEvents();
  for (std::uint64_t k = 1; k < 12; ++k) {
    SCOPED_TRACE(k);
    events_.clear();
    beforeRun_ = [&](MemberRecord&) { host::FailAllocations(k, 1000000); };
    const PackRun run = Run(Compressible());
    host::FailAllocations(0, 0);
    beforeRun_ = nullptr;
    if (run.result == 0) {
      EXPECT_EQ(Expand(run), Compressible());
    } else {
      EXPECT_TRUE(run.result == kErrNoMemory || run.result == kErrRead || run.result == kErrIncomplete)
          << run.result;
      EXPECT_FALSE(Saw(kEvPacked, 0));
      EXPECT_FALSE(events_.empty());
      EXPECT_EQ(events_.back().code, run.result);
    }
  }
}

}  // namespace
}  // namespace stub16
