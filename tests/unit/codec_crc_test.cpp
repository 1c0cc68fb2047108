// CRC-32: check values, the block loop against the byte step, and the
// table's lifecycle under memory shortage.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "platform/host.h"
#include "tests/support/test_support.h"
#include "tests/unit/sample_members.h"

namespace stub16 {
namespace {

// Checks the CRC-32 code by running CrcAddBlock and the plain byte step over the same data and
// comparing the registers. A register starts at 0xFFFFFFFF and is complemented at the end to give
// the stored checksum. The lookup table is shared by the whole process and outlives a test, so
// tests that depend on its presence or absence build or release it themselves. Both update
// functions must give the same result with and without it.
std::uint32_t ByteSteps(std::uint32_t reg, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) reg = CrcAddByte(reg, p[i]);
  return reg;
}

struct CheckCase {
  std::vector<std::uint8_t> bytes;
  // The finished value, after the complement.
  std::uint32_t crc;
};

std::vector<CheckCase> CheckCases() {
  const std::string digits = "123456789";
  return {
      {{digits.begin(), digits.end()}, 0xCBF43926u},
      {{0x0D, 0x0A, 0x1A}, 0xF0145BB1u},
      {{}, 0x00000000u},  // an empty member
      {std::vector<std::uint8_t>(32, 0x00), 0x190A55ADu},
      {std::vector<std::uint8_t>(32, 0xFF), 0xFF6CAB0Bu},
  };
}

// Makes no assumption about the table, so it serves both states. For the empty case the register
// stays 0xFFFFFFFF and its complement is 0.
void ExpectCheckValues() {
  for (const CheckCase& c : CheckCases()) {
    EXPECT_EQ(c.crc, ~ByteSteps(0xFFFFFFFFu, c.bytes.data(), c.bytes.size())) << c.bytes.size();
    EXPECT_EQ(c.crc, ~CrcAddBlock(0xFFFFFFFFu, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())))
        << c.bytes.size();
  }
}

TEST(Crc, CheckValuesWithTheEngineTable) {
  ASSERT_EQ(0, CrcTableBuild());
  ASSERT_TRUE(CrcTableBuilt());
  ExpectCheckValues();
}

TEST(Crc, MissingTableIsReportedAndUpdatesStayRight) {
  // A table left by an earlier test would make the build succeed without allocating, and the
  // forced failure would never be met.
  CrcTableRelease();
  host::FailAllocations(1);
  EXPECT_EQ(-3, CrcTableBuild());
  host::FailAllocations(0, 0);
  EXPECT_FALSE(CrcTableBuilt());
  ExpectCheckValues();

  EXPECT_EQ(0, CrcTableBuild());
  EXPECT_TRUE(CrcTableBuilt());
  CrcTableRelease();
  EXPECT_FALSE(CrcTableBuilt());
  ExpectCheckValues();
}

TEST(Crc, SecondBuildTakesNoMemory) {
  ASSERT_EQ(0, CrcTableBuild());
  const std::uint64_t before = host::AllocationCount();
  EXPECT_EQ(0, CrcTableBuild());
  // The counter must not move at all: a second build finds the table and returns 0.
  EXPECT_EQ(before, host::AllocationCount());
}

TEST(Crc, BlockLoopMatchesTheByteStepAtEveryLengthAndAlignment) {
  std::mt19937 rng(1234);
  // The 64 extra bytes leave room for the largest block at an offset of up to 63.
  std::vector<std::uint8_t> buffer(65536 + 64);
  for (auto& b : buffer) b = static_cast<std::uint8_t>(rng());
  ASSERT_EQ(0, CrcTableBuild());
  // Sixteen offsets cover each position relative to a 16-byte boundary.
  for (std::size_t offset = 0; offset < 16; ++offset) {
    // Up to 300 bytes: the table loop, its tail, and the folding of long
    // blocks (from 128 bytes) with every tail behind it.
    for (std::size_t length = 0; length <= 300; ++length) {
      // A random starting register shows that the block loop carries over any earlier state, not
      // just the usual initial value.
      const std::uint32_t seed = rng();
      ASSERT_EQ(ByteSteps(seed, buffer.data() + offset, length),
                CrcAddBlock(seed, buffer.data() + offset, static_cast<std::uint32_t>(length)))
          << "offset " << offset << " length " << length;
    }
  }
  for (std::size_t length : {511u, 512u, 1023u, 4095u, 4096u, 65535u, 65536u}) {
    const std::size_t offset = rng() % 64;
    EXPECT_EQ(ByteSteps(0xFFFFFFFFu, buffer.data() + offset, length),
              CrcAddBlock(0xFFFFFFFFu, buffer.data() + offset, static_cast<std::uint32_t>(length)))
        << length;
  }
}

TEST(Crc, BlocksInPiecesGiveTheCrcOfTheWhole) {
  std::mt19937 rng(99);
  std::vector<std::uint8_t> data(10007);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  const std::uint32_t whole = CrcAddBlock(0xFFFFFFFFu, data.data(), static_cast<std::uint32_t>(data.size()));
  for (int trial = 0; trial < 20; ++trial) {
    std::uint32_t reg = 0xFFFFFFFFu;
    std::size_t at = 0;
    while (at < data.size()) {
      // A piece may be 0 bytes long, which must leave the register alone. The minimum keeps the
      // last piece inside the data.
      const std::size_t piece = std::min<std::size_t>(data.size() - at, rng() % 300);
      reg = CrcAddBlock(reg, data.data() + at, static_cast<std::uint32_t>(piece));
      at += piece;
    }
    EXPECT_EQ(whole, reg);
  }
  // A null buffer returns the register unchanged, even with a length of 100.
  EXPECT_EQ(0x12345678u, CrcAddBlock(0x12345678u, nullptr, 100));
}

// The stored checksum covers the data as it stands in the archive: the packed
// bytes of compressed members, the file's bytes of stored ones.
TEST(Crc, SampleChecksumsCoverThePackedBytes) {
  int compressed = 0;
  for (const char* file : {"basic-mixed.arq", "stream-long.arq", "basic-tiny.arq"}) {
    const std::vector<test::SampleMember> members = test::SampleMembers(test::ReadHostFile(test::VectorFile(file)));
    ASSERT_FALSE(members.empty()) << file;
    for (const test::SampleMember& m : members) {
      const auto length = static_cast<std::uint32_t>(m.data.size());
      EXPECT_EQ(m.record.checksum, ~CrcAddBlock(0xFFFFFFFFu, m.data.data(), length)) << file << " " << m.record.name;
      // Counted so that the test cannot pass on stored members alone.
      if (m.record.method == 2) ++compressed;
    }
  }
  EXPECT_GT(compressed, 0);
}

TEST(Crc, RunningChecksumIsTheCodecRegister) {
  // RunningChecksum returns a reference into the codec state, so assigning through it changes the
  // register that the decoder updates.
  RunningChecksum() = 0xA5A5A5A5u;
  EXPECT_EQ(0xA5A5A5A5u, Codec().runningChecksum);
}

}  // namespace
}  // namespace stub16
