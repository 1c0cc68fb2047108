// make_stored: writes an archive whose members are all stored (method 1), closed by an
// end-of-archive record, so that extraction can be measured before `arq add` exists.
//
//   make_stored ARCHIVE FILE...
//
// Each member is named after the last part of its file's path, upper-cased as the engine
// writes names, and carries the file's modification time and mode 0x81B6.
#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace stub16::bench {
namespace {

constexpr std::uint8_t kVersionMadeBy = 0x31;
constexpr std::uint8_t kVersionNeeded = 0x12;
constexpr std::uint8_t kMethodStored = 1;
constexpr std::uint8_t kHostCode = 10;
constexpr std::uint16_t kModeRegular = 0x81B6;
constexpr std::size_t kMaxName = 254;

void Put(std::vector<std::uint8_t>* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The 41 + N header bytes of one member; an empty name gives the end-of-archive record.
std::vector<std::uint8_t> Header(const std::string& name, std::uint32_t time, std::uint32_t size,
                                 std::uint32_t crc) {
  std::vector<std::uint8_t> h = {0x67, 0x57, 0x04, 0x01, kVersionMadeBy, kVersionNeeded};
  Put(&h, static_cast<std::uint32_t>(name.size()), 2);
  h.insert(h.end(), name.begin(), name.end());
  Put(&h, time, 4);
  Put(&h, name.empty() ? 0 : kModeRegular, 2);
  Put(&h, 0, 2);  // user
  Put(&h, 0, 2);  // group
  Put(&h, size, 4);  // packed size: stored data is the file itself
  Put(&h, size, 4);  // original size
  Put(&h, crc, 4);
  h.push_back(name.empty() ? 0 : kMethodStored);
  h.push_back(kHostCode);
  h.push_back(0);  // flags: no content test, so neither text nor binary
  h.push_back(0);  // reserved
  h.insert(h.end(), 5, 0);  // volume and check bytes
  Put(&h, 0, 2);  // extra length
  return h;
}

std::string MemberName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Streams the file through `sink`; the CRC pass and the copy pass read it separately so that
// memory stays at one buffer whatever the file size.
template <typename Sink>
bool ReadAll(const std::string& path, Sink sink) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "make_stored: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::array<unsigned char, 65536> buffer{};
  std::size_t n = 0;
  bool ok = true;
  while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) ok = sink(buffer.data(), n);
  ok = ok && !std::ferror(f);
  std::fclose(f);
  if (!ok) std::fprintf(stderr, "make_stored: cannot read %s\n", path.c_str());
  return ok;
}

bool AddMember(std::FILE* archive, const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "make_stored: %s is not a readable regular file\n", path.c_str());
    return false;
  }
  const std::string name = MemberName(path);
  if (name.empty() || name.size() > kMaxName) {
    std::fprintf(stderr, "make_stored: the name of %s must be 1..%zu characters\n", path.c_str(), kMaxName);
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) {
    std::fprintf(stderr, "make_stored: %s is too large for a member\n", path.c_str());
    return false;
  }
  const auto size = static_cast<std::uint32_t>(st.st_size);
  const auto time = static_cast<std::uint32_t>(st.st_mtime < 0 ? 0 : st.st_mtime);

  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t seen = 0;
  if (!ReadAll(path, [&](const unsigned char* p, std::size_t n) {
        crc = crc32(crc, p, static_cast<uInt>(n));
        seen += n;
        return true;
      })) {
    return false;
  }
  if (seen != size) {
    std::fprintf(stderr, "make_stored: %s changed while it was read\n", path.c_str());
    return false;
  }
  const std::vector<std::uint8_t> header = Header(name, time, size, static_cast<std::uint32_t>(crc));
  if (std::fwrite(header.data(), 1, header.size(), archive) != header.size()) return false;
  std::uint64_t copied = 0;
  const bool ok = ReadAll(path, [&](const unsigned char* p, std::size_t n) {
    copied += n;
    return std::fwrite(p, 1, n, archive) == n;
  });
  if (ok && copied != size) {
    std::fprintf(stderr, "make_stored: %s changed while it was read\n", path.c_str());
    return false;
  }
  return ok;
}

int Main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: make_stored ARCHIVE FILE...\n", stderr);
    return 2;
  }
  const std::string archivePath = argv[1];
  std::FILE* archive = std::fopen(archivePath.c_str(), "wb");
  if (archive == nullptr) {
    std::fprintf(stderr, "make_stored: cannot create %s: %s\n", archivePath.c_str(), std::strerror(errno));
    return 1;
  }
  bool ok = true;
  for (int i = 2; ok && i < argc; ++i) ok = AddMember(archive, argv[i]);
  if (ok) {
    const std::vector<std::uint8_t> end = Header("", 0, 0, 0);
    ok = std::fwrite(end.data(), 1, end.size(), archive) == end.size();
  }
  ok = std::fflush(archive) == 0 && ok;
  ok = std::fclose(archive) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "make_stored: writing %s failed\n", archivePath.c_str());
    std::remove(archivePath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace stub16::bench

int main(int argc, char** argv) { return stub16::bench::Main(argc, argv); }
