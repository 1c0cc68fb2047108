// The package preamble as the packaging side writes it: the signature, the
// total size, and six strings, each a 16-bit length and that many bytes
// (product, prompt enable, dialog title, dialog text, setup program,
// arguments). The archive's first member follows it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stub16::arq {

struct PreambleText {
  std::uint32_t totalSize = 0;
  std::string product;
  std::string promptEnable;  // "TRUE" or "FALSE"
  std::string dialogTitle;
  std::string dialogText;    // line breaks as single line feeds
  std::string setupProgram;  // relative to the extraction directory, DOS separators
  std::string arguments;     // may be empty: the program then gets none
};

// The longest string the 16-bit length can announce.
inline constexpr std::size_t kMaxPreambleString = 0xFFFF;

// The preamble's bytes. False, with *error naming the field, when a string
// would not fit its length field or is empty where the launcher needs text
// (every field but the arguments).
bool BuildPreamble(const PreambleText& text, std::vector<std::uint8_t>* out, std::string* error);

// The text as typed on a command line: "\n" becomes a line break and "\\" a
// backslash; any other backslash is kept as it is.
std::string UnescapeLineBreaks(const std::string& typed);

}  // namespace stub16::arq
