/*
 * Keeps the first failure of standard output, and turns bytes of unknown encoding into text for a
 * terminal or for JSON. SequenceAt is the one UTF-8 decoder: IsUtf8 runs it over a whole text, and
 * that verdict decides whether Printable works by code points or by single bytes and whether
 * Utf8Name converts. The recorded failure is a global that FlushOutput sets once and nothing here
 * clears.
 */
#include "tools/arq/terminal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace stub16::arq {

namespace {
std::string g_outputFailure;
}  // namespace

void FlushOutput() {
  // A write that failed before this flush left its reason in errno: the
  // Windows C runtime writes each printf out at once, and the flush then
  // finds nothing left to write and gives no reason of its own.
  const int earlier = std::ferror(stdout) ? errno : 0;
  errno = 0;
  // A write may have failed earlier while this flush succeeds, hence ferror as well; the test for
  // empty keeps the first reason.
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && g_outputFailure.empty()) {
    const int cause = errno != 0 ? errno : earlier;
    g_outputFailure = cause != 0 ? std::strerror(cause) : "write error";
  }
}

std::string OutputFailure() {
  FlushOutput();
  return g_outputFailure;
}

bool CanAsk() { return IsTerminal(kStdinFd) && IsTerminal(kStderrFd); }

namespace {

// Bytes of the UTF-8 sequence that starts at text[at] and its code point in
// *code; 0 when the bytes there are no valid sequence.
std::size_t SequenceAt(std::string_view text, std::size_t at, std::uint32_t* code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length;
  std::uint32_t value, least;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // "least" is the smallest code point that needs this many bytes; a smaller value is an
    // overlong form, such as E0 80 80 (value 0, below 0x800).
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[at + i]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (c & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
}

bool IsControl(std::uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

}  // namespace

bool IsUtf8(std::string_view text) {
  std::uint32_t code;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = SequenceAt(text, at, &code);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One bad byte puts the whole text in the ASCII form: C3 A9 alone is shown as it is, C3 A9 FF as
  // \xc3\xa9\xff.
  if (!IsUtf8(text)) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      const auto c = static_cast<unsigned char>(text[at]);
      if (c >= 0x20 && c < 0x7F) {
        out += text[at];
      } else {
        AppendEscaped(out, text.substr(at, 1));
      }
    }
    return out;
  }
  std::uint32_t code = 0;
  for (std::size_t at = 0; at < text.size();) {
    // IsUtf8 accepted the text, so the length is at least 1 and the loop moves on.
    const std::size_t length = SequenceAt(text, at, &code);
    if (IsControl(code)) {
      AppendEscaped(out, text.substr(at, length));
    } else {
      out += text.substr(at, length);
    }
    at += length;
  }
  return out;
}

std::string Utf8FromLatin1(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // Two bytes are enough for 0x80-0xFF: E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Utf8Name(const std::string& name) { return IsUtf8(name) ? name : Utf8FromLatin1(name); }

}  // namespace stub16::arq
