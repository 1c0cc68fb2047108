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
    // "DIR/" names the directory: everything below it. "/" alone is the
    // top, everything.
    const bool slashEnd = !given.empty() && (given.back() == '/' || given.back() == '\\');
    if (slashEnd && pattern.parts.empty()) {
      pattern.parts.push_back("*");
    } else {
      pattern.directoryOnly = slashEnd;
      pattern.anchored = slashEnd || pattern.parts.size() > 1;
    }
    patterns_.push_back(pattern);
  }
  if (patterns_.empty()) {
    Pattern all;
    all.given = "*";
    all.parts.push_back("*");
    patterns_.push_back(all);
  }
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
  // first member of a name. A name that picked a directory's contents, or
  // nothing seen yet (members on later disks of a set), needs arq's own
  // pick over every member.
  std::vector<std::string> out;
  for (const Pattern& pattern : patterns_) {
    if (pattern.parts.size() != 1 || !EngineLiteral(pattern.parts.back()) || pattern.below ||
        !pattern.byName) {
      return {"*"};
    }
    out.push_back(Upper(pattern.parts.back()));
  }
  return out;
}

MemberSelection::Match MemberSelection::Matches(const Pattern& pattern, const std::vector<std::string>& nameParts) {
  if (nameParts.empty()) return Match::None;
  const std::size_t last = nameParts.size() - 1;
  if (!pattern.anchored) {
    const std::string& part = pattern.parts.front();
    if (ShellMatch(part, nameParts[last])) return Match::Name;
    for (std::size_t i = 0; i < last; ++i) {
      if (ShellMatch(part, nameParts[i])) return Match::Below;
    }
    return Match::None;
  }
  const std::size_t count = pattern.parts.size();
  if (count > nameParts.size() || (pattern.directoryOnly && count == nameParts.size())) return Match::None;
  for (std::size_t i = 0; i < count; ++i) {
    if (!ShellMatch(pattern.parts[i], nameParts[i])) return Match::None;
  }
  return count == nameParts.size() ? Match::Name : Match::Below;
}

bool MemberSelection::Picks(const std::string& localName) const {
  const std::vector<std::string> nameParts = Split(localName);
  for (const Pattern& pattern : patterns_) {
    if (Matches(pattern, nameParts) != Match::None) return true;
  }
  return false;
}

void MemberSelection::Note(const std::string& localName) {
  const std::vector<std::string> nameParts = Split(localName);
  for (Pattern& pattern : patterns_) {
    const Match match = Matches(pattern, nameParts);
    if (match == Match::None) continue;
    pattern.matched = true;
    if (match == Match::Name) {
      pattern.byName = true;
    } else {
      pattern.below = true;
    }
  }
}

std::vector<std::string> MemberSelection::Unmatched() const {
  std::vector<std::string> out;
  for (const Pattern& pattern : patterns_) {
    if (!pattern.matched) out.push_back(pattern.given);
  }
  return out;
}

std::vector<std::string> MemberSelection::DirectoryPatterns() const {
  std::vector<std::string> out;
  for (const Pattern& pattern : patterns_) {
    if (pattern.below) out.push_back(pattern.given);
  }
  return out;
}

}  // namespace stub16::arq
