#include "tools/arq/selection.h"

#include <vector>

#include "engine/engine_base.h"
#include "tools/arq/selection_match.h"

namespace stub16::arq {

namespace {

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  return parts;
}

// A literal the engine matches exactly as arq does: none of its wildcards
// ("+" included), no ":" (it would take what lies before for a drive) and
// no leading "." (it drops leading dots of a pattern).
bool EngineLiteral(const std::string& part) {
  return part.find_first_of("*?[+:") == std::string::npos && !part.empty() && part[0] != '.';
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

}  // namespace

MemberSelection::MemberSelection(const std::vector<std::string>& patterns) {
  for (const std::string& given : patterns) {
    Pattern pattern;
    pattern.given = given;
    pattern.parts = Split(given);
    // "DIR/" means everything in DIR.
    if (!given.empty() && (given.back() == '/' || given.back() == '\\')) pattern.parts.push_back("*");
    patterns_.push_back(pattern);
  }
  if (patterns_.empty()) patterns_.push_back(Pattern{"*", {"*"}, false});
}

bool MemberSelection::Valid(std::string* bad) const {
  for (const Pattern& pattern : patterns_) {
    bool ok = !pattern.parts.empty();
    for (const std::string& part : pattern.parts) {
      if (part.size() >= static_cast<std::size_t>(kNameField) || !ShellPatternValid(part)) ok = false;
    }
    if (!ok) {
      *bad = pattern.given;
      return false;
    }
  }
  return true;
}

std::vector<std::string> MemberSelection::EnginePatterns() const {
  // Names alone, each given to the engine as it is: an entry for a literal
  // is done after its first member, as extraction has always taken the
  // first member of a name.
  std::vector<std::string> out;
  for (const Pattern& pattern : patterns_) {
    if (pattern.parts.size() != 1 || !EngineLiteral(pattern.parts.back())) return {"*"};
    out.push_back(Upper(pattern.parts.back()));
  }
  return out;
}

bool MemberSelection::Matches(const Pattern& pattern, const std::vector<std::string>& nameParts) {
  if (nameParts.empty() || !ShellMatch(pattern.parts.back(), nameParts.back())) return false;
  if (pattern.parts.size() == 1) return true;
  if (pattern.parts.size() != nameParts.size()) return false;
  for (std::size_t i = 0; i + 1 < nameParts.size(); ++i) {
    if (!ShellMatch(pattern.parts[i], nameParts[i])) return false;
  }
  return true;
}

bool MemberSelection::Picks(const std::string& localName) const {
  const std::vector<std::string> nameParts = Split(localName);
  for (const Pattern& pattern : patterns_) {
    if (Matches(pattern, nameParts)) return true;
  }
  return false;
}

void MemberSelection::Note(const std::string& localName) {
  const std::vector<std::string> nameParts = Split(localName);
  for (Pattern& pattern : patterns_) {
    if (Matches(pattern, nameParts)) pattern.matched = true;
  }
}

std::vector<std::string> MemberSelection::Unmatched() const {
  std::vector<std::string> out;
  for (const Pattern& pattern : patterns_) {
    if (!pattern.matched) out.push_back(pattern.given);
  }
  return out;
}

}  // namespace stub16::arq
