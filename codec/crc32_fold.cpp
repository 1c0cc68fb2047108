// Long blocks of CRC-32 by folding with carry-less multiplication.
//
// The CRC of a message depends only on the message polynomial modulo P. A
// 16-byte block B followed by n more bits contributes B * x^n, so B can be
// replaced by any 128-bit value congruent to B * x^n mod P that is added into
// the block n bits further on. With B = H * x^64 + L (H the first eight bytes)
// that value is H * (x^(n+64) mod P) + L * (x^n mod P): two 64 x 32-bit
// carry-less products. Four lanes of 16 bytes are folded 512 bits ahead per
// step, then into one another; the last block is finished by the table step.
//
// Bit order: bytes enter least significant bit first, so bit i of a
// little-endian 128-bit block is the coefficient of x^(127 - i). A product of
// two such 64-bit operands lands one bit low; each constant is therefore
// x^(k - 1) mod P, bit-reflected into the upper half of its 64-bit operand.
#include "codec/crc32_internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define STUB16_CRC_FOLD 1
#include <immintrin.h>
#endif

namespace stub16 {

namespace {

constexpr std::uint64_t kPolynomialFull = 0x104C11DB7u;  // x^32 + ... + 1, unreflected

// x^k mod P in the ordinary bit order (bit d: coefficient of x^d).
constexpr std::uint32_t PowerModP(unsigned k) {
  std::uint64_t v = 1;
  for (unsigned i = 0; i < k; ++i) {
    v <<= 1;
    if ((v >> 32) & 1u) v ^= kPolynomialFull;
  }
  return static_cast<std::uint32_t>(v);
}

constexpr std::uint32_t Reflect32(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i)
    if ((v >> i) & 1u) r |= 1u << (31 - i);
  return r;
}

// The operand that multiplies by x^k across a fold.
constexpr std::uint64_t FoldConstant(unsigned k) {
  return static_cast<std::uint64_t>(Reflect32(PowerModP(k - 1))) << 32;
}

}  // namespace

#ifdef STUB16_CRC_FOLD

namespace {

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x00);  // first eight bytes by x^(n+64)
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x11);   // last eight bytes by x^n
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

bool CrcFoldAvailable() {
  static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return available;
}

__attribute__((target("pclmul,sse2"))) void CrcFoldGroups(std::uint32_t reg, const std::uint8_t* data,
                                                          std::uint32_t groups, std::uint8_t out[16]) {
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(FoldConstant(512)),
                                       static_cast<long long>(FoldConstant(512 + 64)));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(FoldConstant(128)),
                                       static_cast<long long>(FoldConstant(128 + 64)));
  __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = Load(data + 16);
  __m128i x2 = Load(data + 32);
  __m128i x3 = Load(data + 48);
  // Entry: each further group is 64 readable bytes.
  for (std::uint32_t g = 1; g < groups; ++g) {
    data += 64;
    x0 = Fold(x0, by512, Load(data));
    x1 = Fold(x1, by512, Load(data + 16));
    x2 = Fold(x2, by512, Load(data + 32));
    x3 = Fold(x3, by512, Load(data + 48));
  }
  x1 = Fold(x0, by128, x1);
  x2 = Fold(x1, by128, x2);
  x3 = Fold(x2, by128, x3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x3);
}

#else

bool CrcFoldAvailable() { return false; }

void CrcFoldGroups(std::uint32_t, const std::uint8_t*, std::uint32_t, std::uint8_t*) {}

#endif

}  // namespace stub16
