// The encoder writes the same bytes for the same file, release after release:
// archives made before a change to the match finder, the token queue or the
// block writer must come out unchanged after it. Each input below is made
// here from fixed rules, packed as a member, and its packed size and a digest
// of its packed bytes are compared with the figures recorded once from the
// encoder as it was. A faster structure that finds the same matches passes;
// one that picks another match of the same length anywhere fails.
//
// The inputs are the awkward ones for a trie over a 4096-byte window: runs,
// patterns whose period is just below, at and above the window, every byte
// value, noise, zeros, the shortest files, repetitive lines, sizes around the
// window and the buffer's slide, several blocks, and the text of the
// benchmark corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/whole/corpus_text.h"
#include "tests/unit/codec_encoder_fixture.h"

namespace stub16 {
namespace {

using test::EncoderFixture;
using test::PackRun;

using Bytes = std::vector<std::uint8_t>;

// splitmix64, for noise that is the same everywhere.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 56); }

 private:
  std::uint64_t state_;
};

Bytes Random(std::size_t n, std::uint64_t seed) {
  Noise noise(seed);
  Bytes out(n);
  for (auto& b : out) b = noise.Byte();
  return out;
}

// A piece of `period` bytes repeated up to `n`.
Bytes Repeated(const Bytes& piece, std::size_t n) {
  const std::size_t period = piece.size();
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = piece[i % period];
  return out;
}

Bytes Text(std::size_t n) {
  const std::string text = bench::CorpusText(n);
  return Bytes(text.begin(), text.end());
}

Bytes Periodic(std::size_t period, std::size_t n, std::uint64_t seed) { return Repeated(Random(period, seed), n); }

// Runs of one byte of growing and shrinking lengths, 1..300.
Bytes Runs(std::size_t n) {
  Bytes out;
  Noise noise(7);
  unsigned length = 1;
  while (out.size() < n) {
    const std::uint8_t value = static_cast<std::uint8_t>("abc\0"[noise.Next() % 4]);
    out.insert(out.end(), length, value);
    length = length * 7 % 301;
  }
  out.resize(n);
  return out;
}

Bytes AllBytes(std::size_t rounds) {
  Bytes out;
  for (std::size_t r = 0; r < rounds; ++r)
    for (unsigned c = 0; c < 256; ++c) out.push_back(static_cast<std::uint8_t>(r % 2 == 0 ? c : 255 - c));
  return out;
}

// Lines as a manual page's source has them: the same requests and fonts over
// and over, with a few words changing.
Bytes ManLines(std::size_t n) {
  static const char* const kOptions[] = {"all", "archive", "force", "list", "quiet", "recurse", "test", "verbose"};
  static const char* const kWords[] = {"the member", "each file", "the archive", "a directory", "the output"};
  Noise noise(0x4D414E);
  std::string text = ".TH ARQ 1 \"2026\" \"arq\" \"User Commands\"\n.SH NAME\narq \\- archive tool\n.SH OPTIONS\n";
  while (text.size() < n) {
    const char* option = kOptions[noise.Next() % 8];
    const char* word = kWords[noise.Next() % 5];
    text += ".TP\n.BR \\-";
    text += option[0];
    text += " \", \" \\-\\-";
    text += option;
    text += "\nTreat ";
    text += word;
    text += " as \\fI";
    text += kWords[noise.Next() % 5];
    text += "\\fR; see \\fB";
    text += option;
    text += "\\fP below.\n";
    if (noise.Next() % 6 == 0) text += ".PP\n";
  }
  text.resize(n);
  return Bytes(text.begin(), text.end());
}

// Code-like bytes: little-endian words, small opcodes, zero padding and
// strings between them.
Bytes ProgramLike(std::size_t n) {
  Noise noise(0x454C46);
  Bytes out;
  while (out.size() < n) {
    switch (noise.Next() % 5) {
      case 0:
        out.insert(out.end(), noise.Next() % 64, 0);
        break;
      case 1: {
        const std::uint32_t base = static_cast<std::uint32_t>(noise.Next() % 4096) * 16;
        for (unsigned k = 0; k < 8; ++k)
          for (unsigned b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>((base + 8 * k) >> (8 * b)));
        break;
      }
      case 2: {
        static const std::uint8_t kCode[] = {0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, 0x10, 0xE8, 0x00, 0x00, 0xC3};
        out.insert(out.end(), kCode, kCode + 7 + noise.Next() % 5);
        break;
      }
      case 3: {
        static const char* const kNames[] = {"memcpy", "__libc_start_main", "strlen", ".text", ".rodata"};
        const char* name = kNames[noise.Next() % 5];
        while (*name != '\0') out.push_back(static_cast<std::uint8_t>(*name++));
        out.push_back(0);
        break;
      }
      default:
        for (unsigned k = noise.Next() % 24; k > 0; --k) out.push_back(noise.Byte());
        break;
    }
  }
  out.resize(n);
  return out;
}


// FNV-1a, 64 bits: enough to tell a changed stream.
std::uint64_t Digest(const Bytes& bytes) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ULL;
  return h;
}

struct Case {
  const char* label;
  Bytes (*make)();
  std::uint32_t packedSize;
  std::uint64_t digest;
};

// clang-format off
const Case kCases[] = {
    {"empty",              [] { return Bytes{}; }, 0, 0xCBF29CE484222325ULL},
    {"one byte",           [] { return Bytes{'x'}; }, 1, 0xAF63F54C86021707ULL},
    {"two bytes",          [] { return Bytes{0, 0}; }, 2, 0x08328807B4EB6FEDULL},
    {"three bytes",        [] { return Bytes{'a', 'a', 'a'}; }, 3, 0xE71CBC19053F4DA2ULL},
    {"zeros 4096",         [] { return Bytes(4096, 0); }, 12, 0x506851A5BB68BEEAULL},
    {"zeros 8448",         [] { return Bytes(8448, 0); }, 14, 0xD22F18E7698723E6ULL},
    {"zeros 300000",       [] { return Bytes(300000, 0); }, 157, 0x0F681D4D5B63CEB4ULL},
    {"runs 200000",        [] { return Runs(200000); }, 1943, 0x4630CAA96C8DCAF7ULL},
    {"period 1..9",        [] { Bytes b; for (unsigned p = 1; p < 10; ++p) { const Bytes x = Periodic(p, 5000, p); b.insert(b.end(), x.begin(), x.end()); } return b; }, 198, 0x38FBE107B8024665ULL},
    {"period 4095",        [] { return Periodic(4095, 30000, 1); }, 4386, 0x017486F52FD1D23FULL},
    {"period 4096",        [] { return Periodic(4096, 30000, 2); }, 30000, 0x5708483CBBB01199ULL},
    {"period 4097",        [] { return Periodic(4097, 30000, 3); }, 30000, 0x1E0281A21F37C9ECULL},
    {"text period 4095",   [] { return Repeated(Text(4095), 40000); }, 2093, 0x5115F4763235D6A5ULL},
    {"text period 4096",   [] { return Repeated(Text(4096), 40000); }, 14856, 0x85E8D794CDE9BA3DULL},
    {"text period 4097",   [] { return Repeated(Text(4097), 40000); }, 14863, 0x8A457950B67FE5F4ULL},
    {"text period 4352",   [] { return Repeated(Text(4352), 40000); }, 14851, 0x63560B772AC47299ULL},
    {"all 256 bytes",      [] { return AllBytes(64); }, 660, 0x6A911081CD62FF72ULL},
    {"random 4096",        [] { return Random(4096, 11); }, 4096, 0x1D4912CAE58F9294ULL},
    {"random 100000",      [] { return Random(100000, 12); }, 100000, 0x56D193B2725326E4ULL},
    {"random then zeros",  [] { Bytes b(60000, 0); const Bytes r = Random(20000, 13); std::copy(r.begin(), r.end(), b.begin()); return b; }, 20247, 0x2B4F89E11936211AULL},
    {"two letters",        [] { Bytes b = Random(120000, 14); for (auto& c : b) c = static_cast<std::uint8_t>('a' + (c & 1)); return b; }, 18514, 0xCA6FB7E3D7BA259EULL},
    {"four letters",       [] { Bytes b = Random(120000, 15); for (auto& c : b) c = static_cast<std::uint8_t>('a' + (c & 3)); return b; }, 35623, 0xBBD62DBB1AEB521AULL},
    {"man lines",          [] { return ManLines(400000); }, 22979, 0x9E95E516BC96CEECULL},
    {"program-like",       [] { return ProgramLike(400000); }, 134054, 0xE38BA0810C0F21A2ULL},
    {"text 4095",          [] { return Text(4095); }, 1764, 0x6C8DC115F96184F0ULL},
    {"text 4096",          [] { return Text(4096); }, 1764, 0x6CF9E115F9BCDA30ULL},
    {"text 4097",          [] { return Text(4097); }, 1765, 0x1C0ABC90A74FD650ULL},
    {"text 4352",          [] { return Text(4352); }, 1857, 0x36A8E59BB64884F8ULL},
    {"text 8191",          [] { return Text(8191); }, 3304, 0xB115C7AFBBDD8673ULL},
    {"text 8192",          [] { return Text(8192); }, 3305, 0xB14E359CBF7F5BD9ULL},
    {"text 8193",          [] { return Text(8193); }, 3305, 0x6B28DD9C97869C41ULL},
    {"text 8448",          [] { return Text(8448); }, 3403, 0x34CD7B2F0454FC5EULL},
    {"text 12289",         [] { return Text(12289); }, 4813, 0xD24F30AC60574772ULL},
    {"text 65537",         [] { return Text(65537); }, 24240, 0x8E00BADCA51CF71FULL},
    {"corpus text 2 MiB",  [] { return Text(2u << 20); }, 769652, 0x1BACEA35161C8E8BULL},
};
// clang-format on

class CodecSameBytes : public EncoderFixture {};

TEST_F(CodecSameBytes, PackedBytesMatchTheRecordedOnes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const Bytes data = c.make();
    const PackRun run = Run(data);
    ASSERT_EQ(run.result, 0);
    const Bytes packed = Packed(run);
    const std::uint64_t digest = Digest(packed);
    EXPECT_EQ(run.record.packedSize, c.packedSize);
    EXPECT_EQ(digest, c.digest) << "digest 0x" << std::hex << std::uppercase << digest;
    // A changed stream that still expands right is no excuse, but a digest
    // that matches must also come back whole.
    EXPECT_EQ(Expand(run), data);
  }
}

}  // namespace
}  // namespace stub16
