// Which members the user's patterns pick. The engine matches a pattern
// against a member's last name component only; a pattern with directories
// (PACK/*.TXT) must also hold for the member's directories, which arq
// checks itself, component by component, with the engine's own matcher.
#pragma once

#include <string>
#include <vector>

namespace stub16::arq {

class MemberSelection {
 public:
  // No patterns: every member ("*").
  explicit MemberSelection(const std::vector<std::string>& patterns);

  // False, with the offending pattern, when one has a bad syntax.
  bool Valid(std::string* bad) const;
  // One engine pattern per user pattern, in order: its last component
  // (kept a wildcard when the user's pattern has directories, so the engine
  // does not retire it at the first member of that name elsewhere).
  std::vector<std::string> EnginePatterns() const;
  // Whether some pattern picks the member (name in local form).
  bool Picks(const std::string& localName) const;
  // Records which patterns pick the member, for Unmatched().
  void Note(const std::string& localName);
  // The patterns (as the user gave them) that picked no noted member.
  std::vector<std::string> Unmatched() const;

 private:
  struct Pattern {
    std::string given;
    std::vector<std::string> parts;  // local form, empty and "." parts dropped
    bool matched = false;
  };
  static bool Matches(const Pattern& pattern, const std::string& localName,
                      const std::vector<std::string>& nameParts);

  std::vector<Pattern> patterns_;
};

}  // namespace stub16::arq
