#include "tools/arq/selection.h"

#include <vector>

#include "engine/engine_base.h"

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

// The engine's matcher works on (and changes) its own copies.
bool MatchPart(const std::string& pattern, const std::string& name) {
  std::vector<char> p(pattern.begin(), pattern.end());
  std::vector<char> n(name.begin(), name.end());
  p.push_back('\0');
  n.push_back('\0');
  return MatchPattern(p.data(), n.data()) == 0;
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
      if (part.size() >= static_cast<std::size_t>(kNameField) || CheckPattern(part.c_str()) != 0) ok = false;
    }
    if (!ok) {
      *bad = pattern.given;
      return false;
    }
  }
  return true;
}

std::vector<std::string> MemberSelection::EnginePatterns() const {
  std::vector<std::string> out;
  for (const Pattern& pattern : patterns_) {
    std::string last = pattern.parts.back();
    // A literal entry is satisfied by the first member of that name, wherever
    // it lies; "X*" matches what "X" does and stays active.
    if (pattern.parts.size() > 1 && IsLiteralPattern(last.c_str())) last += '*';
    out.push_back(last);
  }
  return out;
}

bool MemberSelection::Matches(const Pattern& pattern, const std::string& localName,
                              const std::vector<std::string>& nameParts) {
  // The last component exactly as the engine matches it; directories only
  // when the pattern names them.
  if (MatchSelection(pattern.parts.back().c_str(), localName.c_str(), true) != 0) return false;
  if (pattern.parts.size() == 1) return true;
  if (pattern.parts.size() != nameParts.size()) return false;
  for (std::size_t i = 0; i + 1 < nameParts.size(); ++i) {
    if (!MatchPart(pattern.parts[i], nameParts[i])) return false;
  }
  return true;
}

bool MemberSelection::Picks(const std::string& localName) const {
  const std::vector<std::string> nameParts = Split(localName);
  for (const Pattern& pattern : patterns_) {
    if (Matches(pattern, localName, nameParts)) return true;
  }
  return false;
}

void MemberSelection::Note(const std::string& localName) {
  const std::vector<std::string> nameParts = Split(localName);
  for (Pattern& pattern : patterns_) {
    if (Matches(pattern, localName, nameParts)) pattern.matched = true;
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
