#include "tools/arq/password.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

// The code points of a UTF-8 text when all are below 0x100; false for text
// that is not UTF-8 or has characters outside Latin-1.
bool Latin1Form(std::string_view text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Only the two-byte forms C2 xx and C3 xx reach 0x80..0xFF.
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= text.size()) return false;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if ((next & 0xC0) != 0x80) return false;
    out->push_back(static_cast<char>(((c & 0x03) << 6) | (next & 0x3F)));
    i += 2;
  }
  return true;
}

}  // namespace

std::string ToArchiveCharset(std::string_view text) {
  std::string latin1;
  if (Latin1Form(text, &latin1)) return latin1;
  return std::string(text);
}

bool LoadPassword(const std::string& file, PasswordSetting* out, std::string* error) {
  *out = PasswordSetting{};
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      *error = "cannot read the password file " + Printable(file) + ": " + std::strerror(errno);
      return false;
    }
    std::string line;
    std::getline(in, line);
    // A file that opens but cannot be read (a directory, say) gives no password.
    if (in.bad()) {
      *error = "cannot read the password file " + Printable(file) + ": " + std::strerror(errno);
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out->given = true;
    out->bytes = ToArchiveCharset(line);
    return true;
  }
  if (const char* env = std::getenv(kPasswordVariable)) {
    out->given = true;
    out->bytes = ToArchiveCharset(env);
  }
  return true;
}

bool PasswordPrompt::Ask(const std::string& shown, std::string* password) {
  if (!canAsk_) return false;
  std::string typed;
  if (!AskLine("password for " + Printable(shown) + " (empty: skip encrypted members): ", &typed, false) ||
      typed.empty()) {
    canAsk_ = false;
    return false;
  }
  *password = ToArchiveCharset(typed);
  return true;
}

}  // namespace stub16::arq
