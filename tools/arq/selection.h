// Which members the user's patterns pick, by the shell's rules
// (selection_match.h): a pattern without directories matches a member's
// last name component wherever it lies; one with directories (PACK/*.TXT)
// matches component by component from the top. A pattern that matches a
// directory of a member's name the same way (DISK1, docs/sub, docs/sub/)
// picks everything below that directory, as tar, 7z and unzip users expect.
// arq decides every pick itself: the engine is only handed entries that
// offer it a superset of the members.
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
  // The engine's extraction entries: the names themselves when every
  // pattern is a plain name the engine matches as arq does and that picked
  // noted members by their own name only, else "*" alone (the caller passes
  // over the members Picks() does not take).
  std::vector<std::string> EnginePatterns() const;
  // Whether some pattern picks the member (name in local form).
  bool Picks(const std::string& localName) const;
  // Records which patterns pick the member, for Unmatched() and
  // EnginePatterns().
  void Note(const std::string& localName);
  // The patterns (as the user gave them) that picked no noted member.
  std::vector<std::string> Unmatched() const;

  // The patterns (as given) that picked noted members as a directory's contents.
  std::vector<std::string> DirectoryPatterns() const;

 private:
  enum class Match { None, Name, Below };
  struct Pattern {
    std::string given;
    std::vector<std::string> parts;  // local form, empty and "." parts dropped
    bool anchored = false;           // held a "/": matched from the top only
    bool directoryOnly = false;      // ended in "/": names a directory
    bool matched = false;
    bool byName = false;             // picked a noted member by its own name
    bool below = false;              // picked a noted member as a directory's contents
  };
  static Match Matches(const Pattern& pattern, const std::vector<std::string>& nameParts);

  std::vector<Pattern> patterns_;
};

}  // namespace stub16::arq
