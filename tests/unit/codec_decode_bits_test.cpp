// The bit input: most significant bit first, bytes taken only when the 16-bit
// window needs them, zeros past the member's data, 0xFF for a failed read,
// the checksum over the archive's bytes and deciphering after it.
#include <gtest/gtest.h>

#include <vector>

#include "codec/cipher.h"
#include "tests/unit/codec_decode_fixture.h"

namespace stub16 {
namespace {

class BitInput : public test::DecodeFixture {
 protected:
  // Puts `data` behind a lead and trailer as the archive, with `packed` bytes
  // claimed by the member, and starts the bit input.
  void Start(const std::vector<std::uint8_t>& data, std::uint32_t packed) {
    const std::uint8_t lead[3] = {1, 2, 3}, trailer[4] = {0xEE, 0xDD, 0xCC, 0xBB};
    std::vector<std::uint8_t> file(3 + data.size() + 4);
    std::copy(lead, lead + 3, file.begin());
    std::copy(data.begin(), data.end(), file.begin() + 3);
    std::copy(trailer, trailer + 4, file.end() - 4);
    test::WriteHostFile(Host("IN.ARQ"), file);
    ASSERT_TRUE(OpenHandles(Dos("IN.ARQ"), 3));
    Codec().bytesLeft = packed;
    RunningChecksum() = 0xFFFFFFFFu;
    BitInputStart();
  }
  std::uint32_t Taken(std::uint32_t packed) const { return packed - Codec().bytesLeft; }
};

// Bit c of the stream as the format defines it; zeros past `packed` bytes.
unsigned StreamBit(const std::vector<std::uint8_t>& data, std::size_t packed, std::uint64_t c) {
  const std::size_t byte = c / 8;
  if (byte >= packed) return 0;
  return (data[byte] >> (7 - c % 8)) & 1u;
}

TEST_F(BitInput, ReadsMsbFirstAndTakesBytesOnlyWhenTheWindowNeedsThem) {
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(300, 7);
  const std::uint32_t packed = 260;  // the rest lies behind the member
  Start(data, packed);
  std::uint64_t consumed = 0;
  std::uint32_t widths = 0x9E3779B9u;
  // Past the member's data too: those bits read as zero.
  while (consumed < 8ull * packed + 200) {
    widths = widths * 1664525u + 1013904223u;
    const unsigned n = (widths >> 24) % 17;
    std::uint32_t expected = 0;
    for (unsigned i = 0; i < n; ++i) expected = expected << 1 | StreamBit(data, packed, consumed + i);
    ASSERT_EQ(ReadBits(n), expected) << "at bit " << consumed << ", width " << n;
    consumed += n;
    const std::uint64_t need = (consumed + 16 + 7) / 8;
    const std::uint32_t taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(packed, need));
    ASSERT_EQ(Taken(packed), taken) << "at bit " << consumed;
    ASSERT_EQ(FileTell(input_), 3 + static_cast<std::int32_t>(taken));
    const std::vector<std::uint8_t> prefix(data.begin(), data.begin() + taken);
    ASSERT_EQ(~RunningChecksum(), test::ReferenceCrc(prefix));
  }
}

TEST_F(BitInput, SkipBitsMatchesReadBitsAndZeroWidthConsumesNothing) {
  const std::vector<std::uint8_t> data = {0xB5, 0x3C, 0xF0, 0x0F, 0x81, 0x7E};
  Start(data, 6);
  EXPECT_EQ(Codec().bitWindow, 0xB53C);
  EXPECT_EQ(ReadBits(0), 0);
  EXPECT_EQ(Taken(6), 2u);
  SkipBits(0);
  EXPECT_EQ(Codec().bitWindow, 0xB53C);
  SkipBits(3);
  EXPECT_EQ(Codec().bitWindow, static_cast<std::uint16_t>(0xB53CF0 >> 5));
  EXPECT_EQ(ReadBits(16), static_cast<std::uint16_t>(0xB53CF00F >> 13));
  EXPECT_EQ(Taken(6), 5u);
}

TEST_F(BitInput, ByteMissingFromTheArchiveReadsAsFFAndCountsInTheChecksum) {
  // The member claims 6 bytes, but the file ends after the trailer's 4.
  std::vector<std::uint8_t> file = {1, 2, 3, 0x12, 0x34};
  test::WriteHostFile(Host("IN.ARQ"), file);
  ASSERT_TRUE(OpenHandles(Dos("IN.ARQ"), 3));
  Codec().bytesLeft = 6;
  RunningChecksum() = 0xFFFFFFFFu;
  BitInputStart();
  EXPECT_EQ(ReadBits(16), 0x1234);
  EXPECT_EQ(ReadBits(16), 0xFFFF);
  EXPECT_EQ(ReadBits(16), 0xFFFF);
  EXPECT_EQ(ReadBits(16), 0x0000);  // past the claimed size
  EXPECT_EQ(Codec().bytesLeft, 0u);
  EXPECT_EQ(~RunningChecksum(), test::ReferenceCrc({0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(BitInput, EncryptedBytesAreCheckedAsStoredAndDecipheredAfterwards) {
  const std::vector<std::uint8_t> data = test::PseudoRandomBytes(40, 99);
  std::vector<std::uint8_t> plain = data;
  CipherReset("Lantern-2468");
  CipherDecryptBlock(plain.data(), static_cast<std::uint32_t>(plain.size()));

  CipherReset("Lantern-2468");
  Engine().encryptionActive = true;
  Start(data, 40);
  for (std::size_t i = 0; i + 1 < 40; i += 2) {
    ASSERT_EQ(ReadBits(16), plain[i] << 8 | plain[i + 1]) << "at byte " << i;
  }
  EXPECT_EQ(~RunningChecksum(), test::ReferenceCrc(data));
}

}  // namespace
}  // namespace stub16
