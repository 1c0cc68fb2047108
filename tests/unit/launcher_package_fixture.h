// Building packages for the launcher's tests: a program image stand-in, the
// preamble, then an archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stub16::test {

// The preamble signature, written out here on purpose: the test's own
// image may hold it, the launcher's may not.
inline const std::vector<std::uint8_t> kPreambleMark = {0x67, 0x57, 0x04, 0x02};

struct PreambleFields {
  std::uint32_t total = 0;
  std::string product = "Sample Product";
  std::string enable = "TRUE";
  std::string title = "Sample Setup";
  std::string text = "Install the sample?";
  std::string program = "Disk1\\setup.exe";
  std::string arguments = "";
};

inline void PutLE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void PutString(std::vector<std::uint8_t>& out, const std::string& s) {
  PutLE(out, static_cast<std::uint32_t>(s.size()), 2);
  out.insert(out.end(), s.begin(), s.end());
}

// Signature, total and the six strings (the arguments even when empty: a
// zero length, which the reader takes as "no arguments").
inline std::vector<std::uint8_t> PreambleBytes(const PreambleFields& f) {
  std::vector<std::uint8_t> out = kPreambleMark;
  PutLE(out, f.total, 4);
  for (const std::string* s : {&f.product, &f.enable, &f.title, &f.text, &f.program, &f.arguments}) {
    PutString(out, *s);
  }
  return out;
}

inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace stub16::test
