// Small valid archives for the seed generators: member headers with their
// data and checksum, optionally behind a prefix and closed by an end record.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/codec_stream_writer.h"

namespace stub16::fuzz {

// One member to be written. The archive records the size of `original` even when `compress` makes
// the stored data a different length.
struct SeedMember {
  std::string name;
  std::vector<std::uint8_t> original;
  bool compress = false;
  std::uint8_t host = 10;
  std::uint8_t flags = 0;
};

// Writes the low `bytes` bytes of the value, lowest first: 0x81B6 with 2 bytes gives B6 81. Higher
// bytes are dropped silently.
inline void PutLE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Appends one header and its data. `data` is what goes into the file, compressed or not, and
// `original` is its expanded size, so the two sizes differ for a compressed member.
inline void PutHeader(std::vector<std::uint8_t>& out, const std::string& name, const std::vector<std::uint8_t>& data,
                      std::uint32_t original, std::uint8_t method, std::uint8_t host, std::uint8_t flags) {
  const std::uint8_t sig[] = {0x67, 0x57, 0x04, 0x01, 0x31, 0x12};
  out.insert(out.end(), sig, sig + 6);
  PutLE(out, static_cast<std::uint32_t>(name.size()), 2);
  out.insert(out.end(), name.begin(), name.end());
  PutLE(out, 700000000, 4);
  PutLE(out, 0x81B6, 2);
  PutLE(out, 0, 4);
  PutLE(out, static_cast<std::uint32_t>(data.size()), 4);
  PutLE(out, original, 4);
  // The checksum covers the bytes as stored, so for a compressed member it is taken over the
  // compressed stream.
  PutLE(out, static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))), 4);
  out.push_back(method);
  out.push_back(host);
  out.push_back(flags);
  out.push_back(0);
  PutLE(out, 0, 4);
  out.push_back(0);
  PutLE(out, 0, 2);
  out.insert(out.end(), data.begin(), data.end());
}

inline std::vector<std::uint8_t> SeedArchive(const std::vector<SeedMember>& members, std::size_t prefix,
                                             bool endRecord) {
  std::vector<std::uint8_t> out(prefix, 0x90);
  for (const SeedMember& m : members) {
    std::vector<std::uint8_t> data = m.compress ? stub16::test::EncodeStream(m.original) : m.original;
    PutHeader(out, m.name, data, static_cast<std::uint32_t>(m.original.size()), m.compress ? 2 : 1, m.host,
              m.flags);
  }
  // The end record is a header with an empty name, no data and method 0.
  if (endRecord) PutHeader(out, "", {}, 0, 0, 0, 0);
  return out;
}

inline std::vector<std::uint8_t> SeedText(const std::string& line, int times) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), line.begin(), line.end());
  return out;
}

inline bool WriteSeed(const std::string& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failing close counts too, since buffered
  // bytes may reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace stub16::fuzz
