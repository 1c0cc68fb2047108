// Writes the archive target's seed corpus: small valid archives (stored and
// compressed members, a prefix, an end record, host codes, an encrypted
// member's flag) made by the test stream writer. Run it to regenerate
// corpus/archive:
//   archive_fuzz_seeds tests/fuzz/corpus/archive
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/codec_stream_writer.h"

namespace {

struct Member {
  std::string name;
  std::vector<std::uint8_t> original;
  bool compress = false;
  std::uint8_t host = 10;
  std::uint8_t flags = 0;
};

void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Header(std::vector<std::uint8_t>& out, const std::string& name, const std::vector<std::uint8_t>& data,
            std::uint32_t original, std::uint8_t method, std::uint8_t host, std::uint8_t flags) {
  const std::uint8_t sig[] = {0x67, 0x57, 0x04, 0x01, 0x31, 0x12};
  out.insert(out.end(), sig, sig + 6);
  Put(out, static_cast<std::uint32_t>(name.size()), 2);
  out.insert(out.end(), name.begin(), name.end());
  Put(out, 700000000, 4);
  Put(out, 0x81B6, 2);
  Put(out, 0, 4);
  Put(out, static_cast<std::uint32_t>(data.size()), 4);
  Put(out, original, 4);
  Put(out, static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))), 4);
  out.push_back(method);
  out.push_back(host);
  out.push_back(flags);
  out.push_back(0);
  Put(out, 0, 4);
  out.push_back(0);
  Put(out, 0, 2);
  out.insert(out.end(), data.begin(), data.end());
}

std::vector<std::uint8_t> Archive(const std::vector<Member>& members, std::size_t prefix, bool endRecord) {
  std::vector<std::uint8_t> out(prefix, 0x90);
  for (const Member& m : members) {
    std::vector<std::uint8_t> data = m.compress ? stub16::test::EncodeStream(m.original) : m.original;
    Header(out, m.name, data, static_cast<std::uint32_t>(m.original.size()), m.compress ? 2 : 1, m.host, m.flags);
  }
  if (endRecord) Header(out, "", {}, 0, 0, 0, 0);
  return out;
}

std::vector<std::uint8_t> Text(const std::string& line, int times) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), line.begin(), line.end());
  return out;
}

bool Write(const std::string& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const auto text = Text("the setup disk holds the archive\n", 40);
  bool ok = true;
  ok &= Write(dir, "stored-two", Archive({{"A.TXT", text}, {"DIR/B.BIN", {1, 2, 3}}}, 0, true));
  ok &= Write(dir, "compressed", Archive({{"DISK1/SETUP.INI", text, true}}, 0, true));
  ok &= Write(dir, "behind-prefix", Archive({{"APP/README.TXT", text, true, 10, 1}}, 700, true));
  ok &= Write(dir, "host3-text", Archive({{"notes/lower.txt", text, false, 3, 1}}, 0, true));
  ok &= Write(dir, "no-end-record", Archive({{"ONE.TXT", {'x'}}, {"EMPTY.BIN", {}}}, 0, false));
  ok &= Write(dir, "encrypted-flag", Archive({{"SECRET.DAT", text, true, 10, 4}}, 0, true));
  return ok ? 0 : 1;
}
