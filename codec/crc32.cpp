// CRC-32 of member data: reflected polynomial 0xEDB88320, register preset to
// all ones, stored value complemented (the ZIP/PNG checksum).
//
// Blocks of 128 bytes and more are folded with carry-less multiplication
// where the processor has it (crc32_fold.cpp); the rest goes through tables.
// Two sets of tables serve it:
//  - the engine's table (1024 bytes from MemAlloc), built by CrcTableBuild at
//    EngineInit and released at EngineTerm. Its allocation is where memory
//    shortage is reported (-3).
//  - sixteen slices computed at compile time. The block loop needs them all,
//    and the byte step falls back on the first slice while the engine's table
//    is missing, so no update ever reads a table that is not there.
// Both come from the same polynomial and give identical results.
#include "codec/crc32.h"

#include <array>
#include <cstddef>

#include "codec/codec_state.h"
#include "codec/crc32_internal.h"
#include "services/services.h"

namespace stub16 {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

constexpr std::size_t kSliceCount = 16;
// Below this, setting up the folding costs more than it saves.
constexpr std::uint32_t kFoldMinimum = 128;
using Slices = std::array<std::array<std::uint32_t, 256>, kSliceCount>;

constexpr std::uint32_t ByteEntry(std::uint32_t i) {
  std::uint32_t value = i;
  for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ kPolynomial : value >> 1;
  return value;
}

// Slice k advances a byte that stands k bytes before the end of a 16-byte
// group: slice k = slice (k-1) followed by one more zero byte.
constexpr Slices MakeSlices() {
  Slices s{};
  for (std::uint32_t i = 0; i < 256; ++i) s[0][i] = ByteEntry(i);
  for (std::size_t k = 1; k < kSliceCount; ++k)
    for (std::size_t i = 0; i < 256; ++i) s[k][i] = (s[k - 1][i] >> 8) ^ s[0][s[k - 1][i] & 0xFFu];
  return s;
}

constexpr Slices kSlices = MakeSlices();

std::uint32_t* g_table = nullptr;  // the engine's table; null until built

inline std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t SliceUpdate(std::uint32_t reg, const std::uint8_t* p, std::uint32_t length) {
  // Fast loop: sixteen bytes per step, one lookup per byte, all independent.
  // Entry: at least 16 bytes remain; bytes are assembled explicitly, so the
  // loop is right on any byte order and alignment.
  while (length >= 16) {
    const std::uint32_t w0 = Load32(p) ^ reg;
    const std::uint32_t w1 = Load32(p + 4);
    const std::uint32_t w2 = Load32(p + 8);
    const std::uint32_t w3 = Load32(p + 12);
    reg = kSlices[15][w0 & 0xFFu] ^ kSlices[14][(w0 >> 8) & 0xFFu] ^ kSlices[13][(w0 >> 16) & 0xFFu] ^
          kSlices[12][w0 >> 24] ^ kSlices[11][w1 & 0xFFu] ^ kSlices[10][(w1 >> 8) & 0xFFu] ^
          kSlices[9][(w1 >> 16) & 0xFFu] ^ kSlices[8][w1 >> 24] ^ kSlices[7][w2 & 0xFFu] ^
          kSlices[6][(w2 >> 8) & 0xFFu] ^ kSlices[5][(w2 >> 16) & 0xFFu] ^ kSlices[4][w2 >> 24] ^
          kSlices[3][w3 & 0xFFu] ^ kSlices[2][(w3 >> 8) & 0xFFu] ^ kSlices[1][(w3 >> 16) & 0xFFu] ^
          kSlices[0][w3 >> 24];
    p += 16;
    length -= 16;
  }
  // Tail: the plain byte step.
  while (length-- > 0) reg = kSlices[0][(reg ^ *p++) & 0xFFu] ^ (reg >> 8);
  return reg;
}

}  // namespace

std::int16_t CrcTableBuild() {
  if (g_table != nullptr) return 0;
  auto* table = static_cast<std::uint32_t*>(MemAlloc(256 * sizeof(std::uint32_t)));
  if (table == nullptr) return kSvcNoMemory;
  for (std::uint32_t i = 0; i < 256; ++i) table[i] = ByteEntry(i);
  g_table = table;
  return 0;
}

void CrcTableRelease() {
  MemFree(g_table);
  g_table = nullptr;
}

bool CrcTableBuilt() { return g_table != nullptr; }

std::uint32_t CrcAddByte(std::uint32_t reg, std::uint8_t byte) {
  const std::uint32_t* table = g_table != nullptr ? g_table : kSlices[0].data();
  return table[(reg ^ byte) & 0xFFu] ^ (reg >> 8);
}

std::uint32_t CrcAddBlock(std::uint32_t reg, const void* buffer, std::uint32_t length) {
  if (buffer == nullptr) return reg;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  if (length >= kFoldMinimum && CrcFoldAvailable()) {
    const std::uint32_t groups = length / 64;
    std::uint8_t folded[16];
    CrcFoldGroups(reg, p, groups, folded);
    reg = SliceUpdate(0, folded, sizeof folded);
    p += groups * 64;
    length -= groups * 64;
  }
  return SliceUpdate(reg, p, length);
}

std::uint32_t& RunningChecksum() { return Codec().runningChecksum; }

}  // namespace stub16
