// Reads the members of a sample archive straight from its bytes, so tests of
// the cipher and the text hooks can use an independent writer's data before
// (and apart from) the engine's own member reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_base.h"

namespace stub16::test {

struct SampleMember {
  MemberRecord record;                 // header fields as the engine holds them
  std::vector<std::uint8_t> data;      // the packed bytes as stored
};

inline std::uint32_t SampleLE(const std::uint8_t* p, int count) {
  std::uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Members from offset 0 up to the end-of-archive record; empty when the bytes
// do not hold a well-formed sequence of headers.
inline std::vector<SampleMember> SampleMembers(const std::vector<std::uint8_t>& archive) {
  std::vector<SampleMember> members;
  std::size_t at = 0;
  while (at + 8 <= archive.size()) {
    const std::uint8_t* h = archive.data() + at;
    if (h[0] != 0x67 || h[1] != 0x57 || h[2] != 0x04 || h[3] != 0x01) return {};
    const std::uint16_t n = static_cast<std::uint16_t>(SampleLE(h + 6, 2));
    if (n == 0) return members;
    if (at + 41 + n > archive.size()) return {};
    const std::uint8_t* f = h + 8 + n;
    SampleMember m;
    std::memset(&m.record, 0, sizeof m.record);
    MemberRecord& r = m.record;
    r.versionMadeBy = h[4];
    r.versionNeeded = h[5];
    r.nameLength = n;
    std::memcpy(r.name, h + 8, n);
    r.time = SampleLE(f, 4);
    r.mode = static_cast<std::uint16_t>(SampleLE(f + 4, 2));
    r.packedSize = SampleLE(f + 10, 4);
    r.originalSize = SampleLE(f + 14, 4);
    r.checksum = SampleLE(f + 18, 4);
    r.method = f[22];
    r.hostCode = f[23];
    r.flags = f[24];
    std::memcpy(r.volumeBytes, f + 26, 5);
    r.extraLength = static_cast<std::uint16_t>(SampleLE(f + 31, 2));
    const std::size_t dataAt = at + 41 + n + r.extraLength;
    if (dataAt + r.packedSize > archive.size()) return {};
    m.data.assign(archive.begin() + static_cast<std::ptrdiff_t>(dataAt),
                  archive.begin() + static_cast<std::ptrdiff_t>(dataAt + r.packedSize));
    members.push_back(std::move(m));
    at = dataAt + r.packedSize;
  }
  return {};
}

inline const SampleMember* FindSample(const std::vector<SampleMember>& members, const std::string& name) {
  for (const SampleMember& m : members)
    if (name == m.record.name) return &m;
  return nullptr;
}

}  // namespace stub16::test
