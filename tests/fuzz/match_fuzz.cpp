// Fuzz target for the wildcard matcher: one pattern and one name per input,
// matched directly and as a selection entry, with properties that any
// single-pass matcher of this pattern language keeps:
//   - the result is 0 or -1, and the selection match leaves its inputs alone;
//   - letter case never matters;
//   - a pattern free of * + ? [ matches exactly the names equal to it;
//   - "*" and "*.*" match every name, "?" repeated k times every name of
//     length k;
//   - a pattern that matches still matches with "*" before or behind it
//     (the single pass takes the leftmost occurrence, which an exact
//     comparison has just found).
//
// Input layout: 1 byte of options (bit 0: the selection match is recursive),
// then the pattern, a NUL byte and the name (up to the next NUL or the end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine_base.h"
#include "engine/engine_state.h"

namespace {

using namespace stub16;

// MatchPattern changes both strings, so it always works on copies.
int Match(const std::string& pattern, const std::string& name) {
  std::string p = pattern;
  std::string n = name;
  const std::int16_t result = MatchPattern(p.data(), n.data());
  if (result != 0 && result != -1) std::abort();
  return result;
}

char SwapCase(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

std::string SwapCase(std::string text) {
  for (char& c : text) c = SwapCase(c);
  return text;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool HasWildcard(const std::string& pattern) { return pattern.find_first_of("*+?[") != std::string::npos; }

// True when every set closes and holds no range. An unclosed set would take
// an added "*" in as a member, and a range may read on past the "]" that
// the set ends with ("[\-]" is the range from the backslash to "]"), so only
// such patterns keep their sets when something is added around them.
bool PlainSets(const std::string& pattern) {
  for (std::size_t at = pattern.find('['); at != std::string::npos; at = pattern.find('[', at)) {
    const std::size_t close = pattern.find(']', at + 1);
    if (close == std::string::npos || pattern.find('-', at) < close) return false;
    at = close + 1;
  }
  return true;
}

void CheckSelection(const std::string& pattern, const std::string& name, bool recursive) {
  const std::string patternBefore = pattern;
  const std::string nameBefore = name;
  const std::int16_t result = MatchSelection(pattern.c_str(), name.c_str(), recursive);
  if (result != 0 && result != -1) std::abort();
  if (pattern != patternBefore || name != nameBefore) std::abort();
  // A name the engine can hold is claimed by "*", across separators as well.
  if (name.size() < static_cast<std::size_t>(kNameField) && MatchSelection("*", name.c_str(), recursive) != 0)
    std::abort();
  // A plain file name selects itself in any letter case.
  if (!HasWildcard(pattern) && !pattern.empty() && pattern.size() < static_cast<std::size_t>(kNameField) &&
      pattern.find_first_of(":\\") == std::string::npos && pattern[0] != '.') {
    if (MatchSelection(pattern.c_str(), SwapCase(pattern).c_str(), recursive) != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool recursive = (data[0] & 1) != 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  const std::size_t split = std::strlen(std::string(text, length).c_str());
  const std::string pattern(text, split);
  std::string name;
  if (split < length) {
    const std::string rest(text + split + 1, length - split - 1);
    name = rest.c_str();
  }

  Engine().convertNames = true;
  const std::int16_t syntax = CheckPattern(pattern.c_str());
  if (syntax > 0 || syntax < -3) std::abort();

  const int result = Match(pattern, name);
  if (Match(SwapCase(pattern), SwapCase(name)) != result) std::abort();
  if (!HasWildcard(pattern) && (result == 0) != EqualNoCase(pattern, name)) std::abort();
  if (Match("*", name) != 0 || Match("*.*", name) != 0) std::abort();
  if (Match(std::string(name.size(), '?'), name) != 0) std::abort();
  if (Match(std::string(name.size() + 1, '?'), name) == 0) std::abort();
  // "*.*" stands for "*" only as the whole pattern.
  const std::string plain = pattern == "*.*" ? "*" : pattern;
  if (PlainSets(pattern) && result == 0 && (Match(plain + "*", name) != 0 || Match("*" + plain, name) != 0))
    std::abort();

  CheckSelection(pattern, name, recursive);
  return 0;
}
