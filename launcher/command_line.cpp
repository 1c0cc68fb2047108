#include "launcher/command_line.h"

#include <cstring>

namespace stub16 {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

std::int16_t ParseCommandLine(const char* commandLine, PackageInfo& package) {
  if (commandLine == nullptr) return 0;
  if (EqualNoCase(commandLine, "-h") || EqualNoCase(commandLine, "/h")) return 1;

  // The switch is found anywhere, even inside a word, and case matters; a
  // "-d" anywhere wins over a "/d" before it.
  const char* at = std::strstr(commandLine, "-d");
  if (at == nullptr) at = std::strstr(commandLine, "/d");
  if (at == nullptr) return 0;
  package.extractOnly = 1;
  // Two switch characters and one separator are skipped, whatever it is.
  if (std::strlen(at) >= 4) package.extractionDirectory.Assign(at + 3);
  return 0;
}

}  // namespace stub16
