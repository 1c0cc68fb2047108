// The patterns users type to arq, matched the way a shell matches file
// names: "*" any run of characters, "?" one character, "[...]" one
// character of a set (ranges "a-z", "!" or "^" first negates, "]" first is
// a member), every other character itself. ASCII letter case is ignored.
// The engine's own matcher never backtracks ("*.GZ" misses A.B.GZ) and
// takes "+" as a wildcard; what users see must not depend on that.
//
// Callers split paths into components first: nothing here knows "/".
#pragma once

#include <cstddef>
#include <string_view>

namespace stub16::arq {

namespace match_detail {

inline unsigned char Fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

inline unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// The end of the set that opens at pattern[at] ("["), one past its "]", or
// npos when it is not closed.
inline std::size_t SetEnd(std::string_view pattern, std::size_t at) {
  std::size_t i = at + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;  // a member, not the end
  while (i < pattern.size() && pattern[i] != ']') ++i;
  return i < pattern.size() ? i + 1 : std::string_view::npos;
}

inline bool InRange(unsigned char c, unsigned char low, unsigned char high) {
  const auto in = [&](unsigned char x) { return low <= x && x <= high; };
  return in(c) || in(Fold(c)) || in(Lower(c));
}

// Whether the set pattern[at, end) accepts c.
inline bool SetAccepts(std::string_view pattern, std::size_t at, std::size_t end, unsigned char c) {
  std::size_t i = at + 1;
  const bool negated = pattern[i] == '!' || pattern[i] == '^';
  if (negated) ++i;
  const std::size_t close = end - 1;
  bool hit = false;
  for (bool first = true; i < close; first = false) {
    const auto low = static_cast<unsigned char>(pattern[i]);
    if (!first && low == ']') break;
    if (i + 2 < close && pattern[i + 1] == '-') {
      hit = hit || InRange(c, low, static_cast<unsigned char>(pattern[i + 2]));
      i += 3;
    } else {
      hit = hit || Fold(low) == Fold(c);
      i += 1;
    }
  }
  return hit != negated;
}

}  // namespace match_detail

// False when a set is not closed ("[A-"): most likely a typing slip, and
// taken as a literal "[" it would silently pick nothing.
inline bool ShellPatternValid(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '[') continue;
    const std::size_t end = match_detail::SetEnd(pattern, i);
    if (end == std::string_view::npos) return false;
    i = end - 1;
  }
  return true;
}

// Whether `name` matches `pattern` (which must be valid). Backtracks to the
// last "*" only: linear in the name for each star, never exponential.
inline bool ShellMatch(std::string_view pattern, std::string_view name) {
  using namespace match_detail;
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        starP = ++p;
        starN = n;
        continue;
      }
      if (pc == '[') {
        const std::size_t end = SetEnd(pattern, p);
        if (end != std::string_view::npos && SetAccepts(pattern, p, end, static_cast<unsigned char>(name[n]))) {
          p = end;
          ++n;
          continue;
        }
      } else if (pc == '?' || Fold(static_cast<unsigned char>(pc)) == Fold(static_cast<unsigned char>(name[n]))) {
        ++p;
        ++n;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    n = ++starN;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Whether a pattern holds anything but literal characters.
inline bool ShellPatternIsWild(std::string_view pattern) {
  return pattern.find_first_of("*?[") != std::string_view::npos;
}

}  // namespace stub16::arq
