#include "tools/arq/password.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tools/arq/host_files.h"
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
    // Through the host's files: their names are UTF-8 on every host, and a
    // directory is told as one.
    const int fd = files::OpenForReading(file);
    if (fd < 0) {
      *error = "cannot read the password file " + Printable(file) + ": " + std::strerror(errno);
      return false;
    }
    std::string line;
    int readError = 0;
    for (;;) {
      char buffer[256];
      const std::int64_t got = files::ReadSome(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) readError = errno;
      if (got <= 0) break;
      const std::string_view piece(buffer, static_cast<std::size_t>(got));
      const std::size_t end = piece.find('\n');
      line.append(piece.substr(0, end));
      if (end != std::string_view::npos) break;
    }
    files::CloseFile(fd);
    // A file that opens but cannot be read (a directory, say) gives no password.
    if (readError != 0) {
      *error = "cannot read the password file " + Printable(file) + ": " + std::strerror(readError);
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
