// Structure-aware mutator for the archive target. Raw byte mutations almost
// always break a member's CRC-32 (and, for an encrypted member, the two
// check bytes that test the password), so extraction ends at the checksum
// comparison or the password test. This mutator finds the member headers,
// mutates either the whole input, one member's data, one header field or the
// member list, and then makes the checksums and check bytes fit the data
// again. One mutation in ten keeps its checksums as they came out, so that
// the paths for damaged members stay covered.
//
// Linked into the libFuzzer program only; the corpus replay has no use for it.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/cipher.h"
#include "codec/crc32.h"
#include "engine/engine_base.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using namespace stub16;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kLead = 8;  // signature, versions, name length
constexpr std::size_t kFixed = kHeaderFixedPart;
constexpr std::size_t kAtPacked = 10;
constexpr std::size_t kAtOriginal = 14;
constexpr std::size_t kAtChecksum = 18;
constexpr std::size_t kAtMethod = 22;
constexpr std::size_t kAtHost = 23;
constexpr std::size_t kAtFlags = 24;
constexpr std::size_t kAtCheckBytes = 27;  // the volume bytes' second and third
constexpr std::size_t kAtExtra = 31;
const char kPassword[] = "fuzz";  // the archive target's password

struct Member {
  std::size_t header;  // the signature
  std::size_t fixed;   // the fixed part behind the name
  std::size_t data;    // the first data byte
  std::size_t end;     // behind the data as far as the input holds it
};

std::uint32_t Load(const Bytes& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

void Store(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The members as the engine's walk would find them: from the first member
// signature, header after header, up to the end record, a header that does
// not fit, or data running past the end.
std::vector<Member> Parse(const Bytes& b) {
  std::vector<Member> members;
  std::uint8_t signature[4];
  MemberSignature(signature);
  const auto first = std::search(b.begin(), b.end(), signature, signature + 4);
  std::size_t at = static_cast<std::size_t>(first - b.begin());
  while (at + kLead <= b.size() && std::memcmp(&b[at], signature, 4) == 0) {
    const std::size_t nameLength = Load(b, at + 6, 2);
    if (nameLength == 0 || nameLength > static_cast<std::size_t>(kMaxMemberName)) break;
    Member m;
    m.header = at;
    m.fixed = at + kLead + nameLength;
    if (m.fixed + kFixed > b.size()) break;
    m.data = m.fixed + kFixed + Load(b, m.fixed + kAtExtra, 2);
    if (m.data > b.size()) break;
    const std::size_t packed = Load(b, m.fixed + kAtPacked, 4);
    m.end = m.data + std::min(packed, b.size() - m.data);
    members.push_back(m);
    if (packed > b.size() - m.data) break;
    at = m.end;
  }
  return members;
}

// Makes each member's checksum that of its data, and an encrypted member's
// check bytes those the target's password gives for that checksum.
void FixChecksums(Bytes& b) {
  for (const Member& m : Parse(b)) {
    const auto crc = static_cast<std::uint32_t>(crc32(0, b.data() + m.data, static_cast<uInt>(m.end - m.data)));
    Store(b, m.fixed + kAtChecksum, crc, 4);
    if (b[m.fixed + kAtFlags] & kFlagEncrypted) {
      CipherReset(kPassword);
      b[m.fixed + kAtCheckBytes] = CipherEncryptByte(static_cast<std::uint8_t>(crc));
      b[m.fixed + kAtCheckBytes + 1] = CipherEncryptByte(static_cast<std::uint8_t>(crc >> 8));
    }
  }
  CrcTableRelease();  // the cipher built it; the engine builds its own
}

std::uint32_t Interesting(std::mt19937& rng, std::uint32_t old) {
  static const std::uint32_t values[] = {0,          1,          2,          0x7F,       0x80,      0xFF,
                                         0x100,      0xFFF,      0x1000,     0x1001,     0x7FFF,    0x8000,
                                         0xFFFF,     0x10000,    0x20000,    0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  switch (rng() % 4) {
    case 0: return values[rng() % (sizeof values / sizeof values[0])];
    case 1: return old + 1 + rng() % 16;
    case 2: return old - 1 - rng() % 16;
    default: return rng();
  }
}

// One member's data through libFuzzer's own mutations; the packed size
// follows the new length most of the time.
void MutateData(Bytes& b, const Member& m, std::size_t maxSize, std::mt19937& rng) {
  if (m.end == m.data && maxSize <= b.size()) return;  // nothing to mutate and no room to grow
  Bytes data(b.begin() + static_cast<std::ptrdiff_t>(m.data), b.begin() + static_cast<std::ptrdiff_t>(m.end));
  const std::size_t room = maxSize > b.size() ? maxSize - b.size() : 0;
  const std::size_t oldLength = data.size();
  data.resize(oldLength + room + 1);
  const std::size_t length = LLVMFuzzerMutate(data.data(), oldLength, oldLength + room);
  data.resize(length);
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(m.data), b.begin() + static_cast<std::ptrdiff_t>(m.end));
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(m.data), data.begin(), data.end());
  if (rng() % 4 != 0) Store(b, m.fixed + kAtPacked, static_cast<std::uint32_t>(length), 4);
}

// A new name for one member: names that try to leave the destination, device
// and drive names, long names, separators of both kinds.
void ReplaceName(Bytes& b, const Member& m, std::mt19937& rng) {
  static const char* names[] = {"..\\..\\ESCAPE.TXT", "/ABS.TXT", "A\\..\\..\\B.TXT", "C:\\ROOT.TXT", "CON",
                                "A/B/C/D.TXT", "DIR\\", ".", "..", "\\\\SERVER\\SHARE\\X", "A:B", "NUL.TXT",
                                "x\\.\\y.txt", "SETUP.EXE"};
  std::string name = names[rng() % (sizeof names / sizeof names[0])];
  if (rng() % 8 == 0) name = std::string(200 + rng() % 60, 'N');
  const std::size_t oldLength = m.fixed - m.header - kLead;
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(m.header + kLead),
          b.begin() + static_cast<std::ptrdiff_t>(m.header + kLead + oldLength));
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(m.header + kLead), name.begin(), name.end());
  Store(b, m.header + 6, static_cast<std::uint32_t>(name.size()), 2);
}

void MutateField(Bytes& b, const Member& m, std::mt19937& rng) {
  switch (rng() % 8) {
    case 0: Store(b, m.fixed + kAtPacked, Interesting(rng, Load(b, m.fixed + kAtPacked, 4)), 4); break;
    case 1: Store(b, m.fixed + kAtOriginal, Interesting(rng, Load(b, m.fixed + kAtOriginal, 4)), 4); break;
    case 2: b[m.fixed + kAtMethod] = static_cast<std::uint8_t>(rng() % 4); break;
    case 3: b[m.fixed + kAtHost] = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 3 + 7 * (rng() % 2)); break;
    case 4: b[m.fixed + kAtFlags] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
    case 5: b[m.header + 5] = static_cast<std::uint8_t>(rng() % 2 ? 0x12 : rng()); break;  // version needed
    case 6: Store(b, m.fixed + kAtExtra, rng() % 2 ? 0 : rng() % 64, 2); break;
    default: ReplaceName(b, m, rng); break;
  }
}

// Duplicates, drops or swaps whole members (header and data).
void MutateList(Bytes& b, const std::vector<Member>& members, std::mt19937& rng) {
  const Member& m = members[rng() % members.size()];
  const Bytes block(b.begin() + static_cast<std::ptrdiff_t>(m.header), b.begin() + static_cast<std::ptrdiff_t>(m.end));
  switch (rng() % 3) {
    case 0: b.insert(b.begin() + static_cast<std::ptrdiff_t>(m.end), block.begin(), block.end()); break;
    case 1:
      b.erase(b.begin() + static_cast<std::ptrdiff_t>(m.header), b.begin() + static_cast<std::ptrdiff_t>(m.end));
      break;
    default: {
      const Member& other = members[rng() % members.size()];
      if (other.header <= m.header) break;
      const Bytes second(b.begin() + static_cast<std::ptrdiff_t>(other.header),
                         b.begin() + static_cast<std::ptrdiff_t>(other.end));
      b.erase(b.begin() + static_cast<std::ptrdiff_t>(other.header), b.begin() + static_cast<std::ptrdiff_t>(other.end));
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(other.header), block.begin(), block.end());
      b.erase(b.begin() + static_cast<std::ptrdiff_t>(m.header), b.begin() + static_cast<std::ptrdiff_t>(m.end));
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(m.header), second.begin(), second.end());
      break;
    }
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  std::mt19937 rng(seed);
  Bytes b(data, data + size);
  const std::vector<Member> members = Parse(b);
  const unsigned choice = rng() % 10;
  if (members.empty() || choice < 3) {
    b.resize(std::max(size, maxSize));
    b.resize(LLVMFuzzerMutate(b.data(), size, maxSize));
  } else if (choice < 6) {
    MutateData(b, members[rng() % members.size()], maxSize, rng);
  } else if (choice < 9) {
    MutateField(b, members[rng() % members.size()], rng);
  } else {
    MutateList(b, members, rng);
  }
  if (b.size() > maxSize) b.resize(maxSize);
  if (rng() % 10 != 0) FixChecksums(b);
  std::copy(b.begin(), b.end(), data);
  return b.size();
}
