// How a transcript line quotes a text: in double quotes on one line, with
// quotes, backslashes and control characters escaped. The launcher's
// stand-in and the Windows test launcher's observer both write transcripts,
// and the scenario tests compare them line for line, so they share this.
#pragma once

#include <cstdio>
#include <string>

namespace stub16 {

inline std::string TranscriptQuote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace stub16
