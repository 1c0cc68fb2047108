// Wildcard patterns: the syntax test, the single-pass matcher and the
// selection match of one entry against one member name.
//
// The matcher never backtracks: a pending "*" is resolved by the leftmost
// occurrence of the next literal or set and never retried. Names that a
// backtracking matcher would accept (*A against BAXA) are refused here, and
// stored archives and callers rely on exactly that.
#include <cstring>

#include "engine/engine_state.h"
#include "services/services.h"

namespace stub16 {

namespace {

constexpr std::int16_t kPatternTrailingEscape = -1;
constexpr std::int16_t kPatternRangeOpen = -2;
constexpr std::int16_t kPatternSetOpen = -3;

void UpperAscii(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

// One element of a set in the syntax test: a character, or "\" and the
// character after it. Returns the position behind it, or null when a "\"
// stands last (the set cannot be closed then).
const char* SkipSetElement(const char* p) {
  if (*p == '\\') {
    if (p[1] == '\0') return nullptr;
    return p + 2;
  }
  return p + 1;
}

// The syntax test of a set; `p` stands behind its "[". Returns 0 and the
// position behind the closing "]", or a negative result.
std::int16_t CheckSet(const char*& p) {
  for (;;) {
    if (*p == '\0') return kPatternSetOpen;
    if (*p == ']') {
      ++p;
      return 0;
    }
    p = SkipSetElement(p);
    if (p == nullptr) return kPatternSetOpen;
    if (*p == '-') {
      ++p;
      if (*p == '\0' || *p == ']') return kPatternRangeOpen;
      p = SkipSetElement(p);
      if (p == nullptr) return kPatternSetOpen;
    }
  }
}

// Behind the first "]" after the "[" at `p`, or at the end of the pattern
// when the set is not closed (only patterns that passed CheckPattern come
// here, but the end is never crossed).
char* SkipSet(char* p) {
  char* close = std::strchr(p + 1, ']');
  return close != nullptr ? close + 1 : p + std::strlen(p);
}

}  // namespace

std::int16_t CheckPattern(const char* pattern) {
  if (pattern == nullptr) return kErrBadArgument;
  const char* p = pattern;
  for (;;) {
    if (*p == '\0') return 0;
    if (*p == '\\') {
      if (p[1] == '\0') return kPatternTrailingEscape;
      p += 2;
    } else if (*p == '[') {
      ++p;
      std::int16_t result = CheckSet(p);
      if (result != 0) return result;
    } else {
      ++p;
    }
  }
}

std::int16_t MatchSet(const char* set, char c) {
  if (set == nullptr) return 1;
  const char* p = set + 1;  // behind the "["
  bool negated = false;
  if (*p == '!' || *p == '^') {
    negated = true;
    ++p;
  }
  // Ranges compare as signed 8-bit values whatever the host's char is, so
  // that sets over bytes 0x80..0xFF behave as they always did.
  const auto value = static_cast<std::int8_t>(c);
  bool hit = false;
  while (!hit && *p != ']' && *p != '\0') {
    if (p[1] == '-' && p[2] != '\0') {
      const auto low = static_cast<std::int8_t>(p[0]);
      const auto high = static_cast<std::int8_t>(p[2]);
      hit = low <= value && value <= high;
      p += 3;
    } else {
      hit = *p == c;
      ++p;
    }
  }
  return (hit != negated) ? 0 : 1;
}

std::int16_t MatchPattern(char* pattern, char* name) {
  if (pattern == nullptr || name == nullptr) return -1;
  if (std::strcmp(pattern, "*.*") == 0) pattern[1] = '\0';
  UpperAscii(pattern);
  if (Engine().convertNames) UpperAscii(name);

  char* p = pattern;
  char* n = name;
  int pending = 0;  // "*" and "+" still waiting for the next fixed point
  bool failed = false;
  while (*p != '\0' && *n != '\0' && !failed) {
    switch (*p) {
      case '*':
        ++pending;
        ++p;
        break;
      case '+':
        ++p;
        ++n;
        ++pending;
        break;
      case '?':
        ++p;
        ++n;
        if (pending > 0) --pending;
        break;
      case '[':
        if (pending == 0) {
          failed = MatchSet(p, *n) != 0;
          ++n;
        } else {
          while (*n != '\0' && MatchSet(p, *n) != 0) ++n;
          if (*n == '\0') {
            failed = true;
          } else {
            ++n;
          }
        }
        pending = 0;
        p = SkipSet(p);
        break;
      default:
        if (pending == 0) {
          failed = *n != *p;
          ++p;
          ++n;
        } else {
          char* hit = std::strchr(n, *p);
          if (hit == nullptr) {
            failed = true;
          } else {
            pending = 0;
            ++p;
            n = hit + 1;
          }
        }
        break;
    }
  }
  if (pending > 0) n += std::strlen(n);
  while (*p == '*') ++p;
  return (!failed && *p == '\0' && *n == '\0') ? 0 : -1;
}

std::int16_t MatchSelection(const char* pattern, const char* memberName, bool recursive) {
  if (pattern == nullptr || memberName == nullptr) return -1;
  // Both are matched on copies: the entry's pattern and the member's name
  // stay as they are for the next entry and for the extraction.
  char patternCopy[kNameField];
  char nameCopy[kNameField];
  const std::size_t patternLength = std::strlen(pattern);
  const std::size_t nameLength = std::strlen(memberName);
  if (patternLength >= sizeof patternCopy || nameLength >= sizeof nameCopy) return -1;
  std::memcpy(patternCopy, pattern, patternLength + 1);
  std::memcpy(nameCopy, memberName, nameLength + 1);

  char* p = patternCopy;
  if (p[0] != '\0' && p[1] == ':') p += 2;
  while (*p == '.' || *p == '\\') ++p;
  // Only the pattern's last component takes part: its directory is where
  // files come from when adding, never a condition on member names.
  char* patternPart = PathFilePart(p);
  char* namePart = recursive ? PathFilePart(nameCopy) : nameCopy;
  return MatchPattern(patternPart, namePart);
}

bool IsLiteralPattern(const char* pattern) {
  if (pattern == nullptr) return true;
  return std::strpbrk(pattern, "*?[") == nullptr;
}

}  // namespace stub16
