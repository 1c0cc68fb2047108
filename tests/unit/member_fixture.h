// Member headers built byte by byte, independent of the engine's writer, and
// a scratch fixture that opens them through the file table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_base.h"
#include "tests/support/test_support.h"

namespace stub16::test {

// Builds archive member headers as raw bytes, so that the engine's reader can be tested against
// input its own writer had no part in. A test fills in HeaderFields, HeaderBytes lays them out in
// stored order with PutLE for the numbers, and Concat joins headers, data and the end record into
// a file. MemberTest then writes those bytes to a scratch file and opens it, and the handle goes
// into a MemberRecord for the calls under test.
inline const std::vector<std::uint8_t> kMemberSig = {0x67, 0x57, 0x04, 0x01};

// The sizes and the checksum are not worked out from any data: a test that adds data must set them
// to match. The lengths of name and extra are taken from the containers when the bytes are
// written.
struct HeaderFields {
  std::string name = "A.TXT";
  std::uint8_t madeBy = 0x31;
  std::uint8_t needed = 0x12;
  std::uint32_t time = 836470800;
  std::uint16_t mode = 0x81B6;
  std::uint16_t user = 0;
  std::uint16_t group = 0;
  std::uint32_t packed = 0;
  std::uint32_t original = 0;
  std::uint32_t checksum = 0;
  std::uint8_t method = 1;
  std::uint8_t host = 10;
  std::uint8_t flags = 0;
  std::uint8_t reserved = 0;
  // These bytes are written without a length of their own, so another count than five moves
  // everything behind them.
  std::vector<std::uint8_t> volume = {0, 0, 0, 0, 0};
  std::vector<std::uint8_t> extra;
};

// Lowest byte first: 0x81B6 with a count of 2 gives B6 81. The count may be at most 4, since a
// shift by 32 bits is undefined.
inline void PutLE(std::vector<std::uint8_t>& out, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The order of the statements is the layout. With the default fields the result is 46 bytes, 5 of
// them the name.
inline std::vector<std::uint8_t> HeaderBytes(const HeaderFields& f) {
  std::vector<std::uint8_t> out = kMemberSig;
  out.push_back(f.madeBy);
  out.push_back(f.needed);
  PutLE(out, static_cast<std::uint32_t>(f.name.size()), 2);
  out.insert(out.end(), f.name.begin(), f.name.end());
  PutLE(out, f.time, 4);
  PutLE(out, f.mode, 2);
  PutLE(out, f.user, 2);
  PutLE(out, f.group, 2);
  PutLE(out, f.packed, 4);
  PutLE(out, f.original, 4);
  PutLE(out, f.checksum, 4);
  out.push_back(f.method);
  out.push_back(f.host);
  out.push_back(f.flags);
  out.push_back(f.reserved);
  out.insert(out.end(), f.volume.begin(), f.volume.end());
  PutLE(out, static_cast<std::uint32_t>(f.extra.size()), 2);
  out.insert(out.end(), f.extra.begin(), f.extra.end());
  return out;
}

// The end record is an ordinary header whose name is empty, 41 bytes with the other defaults.
inline std::vector<std::uint8_t> EndRecordBytes() {
  HeaderFields end;
  end.name.clear();
  return HeaderBytes(end);
}

inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The same size and seed give the same bytes on every run. The value comes from bits 16 to 23
// because the lowest bits of such a generator repeat after a few steps; seed 1 starts with 0xC6.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t x = seed;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
    if (b == 0x67) b = 0x66;  // never a signature's first byte by chance
  }
  return out;
}

class MemberTest : public ScratchTest {
 protected:
  // Writes the bytes to a scratch file and opens it with the given flags.
  std::int16_t Put(const std::string& relative, const std::vector<std::uint8_t>& bytes,
                   std::int16_t flags = kOpenRead) {
    WriteHostFile(Host(relative), bytes);
    return FileOpen(Dos(relative).c_str(), flags);
  }
  // Opened for reading as well as writing, so a test can check what was written through the same
  // handle.
  std::int16_t Create(const std::string& relative) {
    return FileOpen(Dos(relative).c_str(), kOpenRead | kOpenWrite | kOpenCreate);
  }
  static MemberRecord Reading(std::int16_t handle) {
    MemberRecord r = FreshRecord();
    r.inputHandle = handle;
    return r;
  }
};

}  // namespace stub16::test
