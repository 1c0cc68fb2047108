// Where the password comes from: a file, the environment variable
// ARQ_PASSWORD, or a question without echo on a terminal - never the command
// line, where every user of the machine could read it.
#pragma once

#include <string>
#include <string_view>

namespace stub16::arq {

constexpr const char* kPasswordVariable = "ARQ_PASSWORD";

struct PasswordSetting {
  bool given = false;   // from --password-file or ARQ_PASSWORD
  std::string bytes;    // in the archive's character set
};

// --password-file FILE (its first line) wins over ARQ_PASSWORD. False, with
// *error set, when the file cannot be read.
bool LoadPassword(const std::string& file, PasswordSetting* out, std::string* error);

// Archives hold 8-bit passwords. Text typed as UTF-8 is handed over in
// Latin-1 when every character has a Latin-1 form; otherwise byte for byte.
std::string ToArchiveCharset(std::string_view text);

// Asks for the password of an encrypted member, at most until the user gives
// an empty answer. False when no password was typed.
class PasswordPrompt {
 public:
  explicit PasswordPrompt(bool canAsk) : canAsk_(canAsk) {}
  bool Ask(const std::string& shown, std::string* password);

 private:
  bool canAsk_;
};

}  // namespace stub16::arq
