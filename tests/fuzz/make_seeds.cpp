// Writes the decoder's seed corpus: small members in the fuzz target's input
// layout (3 bytes original size, 1 byte options, packed bytes), made by the
// test stream writer. Run it to regenerate corpus/decoder:
//   decoder_fuzz_seeds tests/fuzz/corpus/decoder
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/cipher.h"
#include "codec/crc32.h"
#include "tests/unit/codec_stream_writer.h"

namespace {

using namespace stub16;

// A linear congruential generator with a caller-given start value, so each run writes the same
// bytes. The value is taken from bit 16 upward because the low bits of such a generator repeat
// after short periods. An alphabet of 5 yields bytes 0 to 4; it must not be 0.
std::vector<std::uint8_t> Bytes(std::size_t count, std::uint32_t seed, unsigned alphabet) {
  std::vector<std::uint8_t> out(count);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>((seed >> 16) % alphabet);
  }
  return out;
}

std::vector<std::uint8_t> Text(std::size_t count) {
  static const char* words[] = {"setup ", "disk ", "the ", "archive ", "\r\n", "member ", "of "};
  std::vector<std::uint8_t> out;
  std::uint32_t x = 3;
  while (out.size() < count) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 7];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  // The loop stops only after a whole word, so the last one may overshoot and is cut here.
  out.resize(count);
  return out;
}

bool Write(const std::string& dir, const std::string& name, std::uint32_t original, std::uint8_t options,
           std::vector<std::uint8_t> packed) {
  // Only the packed bytes are encrypted, since the target reads the four leading bytes as they
  // are. The reset starts the key afresh for each seed and must use the target's password.
  if (options & 1) {
    CipherReset("fuzz");
    CipherEncryptBlock(packed.data(), static_cast<std::uint32_t>(packed.size()));
  }
  std::vector<std::uint8_t> file = {static_cast<std::uint8_t>(original), static_cast<std::uint8_t>(original >> 8),
                                    static_cast<std::uint8_t>(original >> 16), options};
  file.insert(file.end(), packed.begin(), packed.end());
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // Closing comes first so that the file is closed even after a short write, and a failed final
  // flush counts as failure.
  return std::fclose(f) == 0 && ok;
}

// Nothing follows the three tables: a lone symbol needs no code bits, so 40 copies of Q cost no
// more than one.
std::vector<std::uint8_t> Singles(unsigned count, unsigned mainSymbol, unsigned distClass) {
  test::BitWriter w;
  w.Put(count, 16);
  test::PutSingleSymbolTable(w, 0, 5);
  test::PutSingleSymbolTable(w, mainSymbol, 9);
  test::PutSingleSymbolTable(w, distClass, 4);
  return w.Finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  CrcTableBuild();
  bool ok = true;
  const auto encoded = [&](const char* name, const std::vector<std::uint8_t>& data, std::size_t perBlock,
                           std::uint8_t options) {
    ok = Write(dir, name, static_cast<std::uint32_t>(data.size()), options, test::EncodeStream(data, perBlock)) && ok;
  };
  encoded("text", Text(3000), 300, 0);
  encoded("text-hook", Text(1500), 100, 2);
  encoded("text-encrypted", Text(1200), 5000, 1);
  encoded("noise", Bytes(600, 1, 256), 5000, 0);
  encoded("small-alphabet", Bytes(5000, 2, 5), 700, 0);
  std::vector<std::uint8_t> runs;
  for (unsigned period = 1; period <= 8; ++period)
    for (unsigned i = 0; i < 300; ++i) runs.push_back(static_cast<std::uint8_t>('a' + i % period));
  encoded("runs", runs, 5000, 0);
  std::vector<std::uint8_t> skewed;
  // Setting bit 8 keeps the argument nonzero and caps the count at 8. Odd bytes, half of all
  // values, become 0, 12 becomes 2 * 29 = 58, and 0 becomes 232.
  for (std::uint8_t b : Bytes(3000, 4, 256)) skewed.push_back(static_cast<std::uint8_t>(__builtin_ctz(b | 0x100u) * 29));
  encoded("skewed", skewed, 5000, 0);
  std::vector<std::uint8_t> far = Bytes(4096, 5, 256);
  far.insert(far.end(), far.begin(), far.begin() + 4096);
  encoded("distance-4096", far, 800, 2);
  ok = Write(dir, "single-literal", 40, 0, Singles(40, 'Q', 0)) && ok;
  // 65536 does not fit the 16-bit count, which is written as 0.
  ok = Write(dir, "count-zero-65536", 65536, 0, Singles(0, 'z', 0)) && ok;
  {
    test::BitWriter w;
    w.Put(1, 16);
    test::PutSingleSymbolTable(w, 0, 5);
    test::PutSingleSymbolTable(w, 'a', 9);
    test::PutSingleSymbolTable(w, 0, 4);
    w.Put(3, 16);
    test::PutSingleSymbolTable(w, 0, 5);
    // One literal and three matches of 7 bytes make the 22 bytes declared below.
    test::PutSingleSymbolTable(w, 260, 9);
    test::PutSmallTable(w, {1, 2, 2}, 4, false);
    // Code lengths 1, 2, 2 give the codes 0, 10 and 11, so each match takes a different distance
    // class.
    w.Put(0b0, 1);
    w.Put(0b10, 2);
    w.Put(0b11, 2);
    w.Put(1, 2);
    ok = Write(dir, "single-match-symbol", 22, 0, w.Finish()) && ok;
  }
  ok = Write(dir, "damaged-count", 100, 0, {0x00, 0x05, 0xA0, 0x00}) && ok;
  // A failed write does not stop the later seeds; it is reported once, here.
  if (!ok) {
    std::fprintf(stderr, "cannot write the corpus\n");
    return 1;
  }
  return 0;
}
