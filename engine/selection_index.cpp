// The member loop's table of selection entries that match names of one
// fixed spelling (selection_index.h).
//
// MatchSelection compares a member name with the last component of an
// entry's pattern, upper-cased. A pattern of plain characters and small sets
// ("[[-^]", "[*]": what callers use to name one member whose name holds a
// special character) takes exactly one name character per element, so it
// can only match names of its own length whose characters each lie in that
// element. Characters that share a set are put in one class; the key of such
// a pattern is then the sequence of its elements' classes, and a member name
// is looked up under the sequence of its characters' classes. A key's hit is
// only a candidate: MatchSelection itself decides, so a shared class or a
// collision of the hash can never claim a member.
#include "engine/selection_index.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>
#include <utility>

#include "services/services.h"

namespace stub16 {

namespace {

// A set taking more characters than this (a range of letters, a negated
// set) would put them all in one class: such patterns are matched one by
// one instead.
constexpr std::size_t kMaxSetCharacters = 8;
constexpr std::size_t kMaxSets = 64;

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

using CharSet = std::bitset<256>;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

const char* BehindLastSeparator(const char* text) {
  const char* part = text;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == ':' || *p == '\\') part = p + 1;
  }
  return part;
}

// The part of a pattern MatchSelection compares, upper-cased as the match
// does; false when the pattern is too long ever to match.
bool ComparedPart(const char* pattern, std::string* part) {
  if (std::strlen(pattern) >= static_cast<std::size_t>(kNameField)) return false;
  const char* p = pattern;
  if (p[0] != '\0' && p[1] == ':') p += 2;
  while (*p == '.' || *p == '\\') ++p;
  part->assign(BehindLastSeparator(p));
  for (char& c : *part) c = Upper(c);
  return true;
}

// The characters one set of a pattern takes, and the lowest of them.
struct SetChars {
  CharSet chars;
  std::uint8_t first = 0;
};

// Character classes: each set of an indexed pattern lies within one class.
struct Classes {
  std::uint8_t parent[256];
  // By the set's text. Callers spell names with a handful of distinct sets,
  // so a short list searched in order serves; past kMaxSets, further sets
  // take nothing here and their patterns are left to the matcher.
  std::vector<std::pair<std::string, SetChars>> sets;

  Classes() {
    for (int c = 0; c < 256; ++c) parent[c] = static_cast<std::uint8_t>(c);
  }
  std::uint8_t Find(std::uint8_t c) {
    while (parent[c] != c) c = parent[c] = parent[parent[c]];
    return c;
  }
  void Join(std::uint8_t a, std::uint8_t b) {
    a = Find(a);
    b = Find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  SetChars Accepted(const std::string& setText) {
    for (const auto& [text, chars] : sets) {
      if (text == setText) return chars;
    }
    SetChars accepted;
    if (sets.size() >= kMaxSets) return accepted;
    for (int c = 255; c >= 1; --c) {
      if (MatchSet(setText.c_str(), static_cast<char>(c)) == 0) {
        accepted.chars.set(static_cast<std::size_t>(c));
        accepted.first = static_cast<std::uint8_t>(c);
      }
    }
    // Its characters become one class once, whichever patterns hold it; a
    // set too large to index joins nothing.
    if (accepted.chars.count() <= kMaxSetCharacters) {
      for (int c = accepted.first + 1; c < 256; ++c) {
        if (accepted.chars.test(static_cast<std::size_t>(c))) Join(accepted.first, static_cast<std::uint8_t>(c));
      }
    }
    sets.emplace_back(setText, accepted);
    return accepted;
  }
};

// Walks the elements of a compared part: `visit(first)` for each, with the
// lowest character it takes (a set's characters share its class). False
// when the part has an element that does not take exactly one character of
// a small set ("*", "+", "?", a large or empty set, or one the matcher would
// read past its "]").
template <typename Visit>
bool ForEachElement(const std::string& part, Classes& classes, Visit visit) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '*' || c == '+' || c == '?') return false;
    if (c != '[') {
      visit(static_cast<std::uint8_t>(c));
      continue;
    }
    // The set ends at the first "]" behind its "[", as the matcher skips it.
    // A range open at that "]" ("[A-]") makes the set test read on behind
    // it: such a set is left to the matcher.
    const std::size_t close = part.find(']', i + 1);
    if (close == std::string::npos || (close - 1 > i + 1 && part[close - 1] == '-')) return false;
    const SetChars accepted = classes.Accepted(part.substr(i, close - i + 1));
    if (accepted.chars.none() || accepted.chars.count() > kMaxSetCharacters) return false;
    visit(accepted.first);
    i = close;
  }
  return true;
}

std::uint64_t Step(std::uint64_t h, std::uint8_t value) { return (h ^ value) * kFnvPrime; }

}  // namespace

void SelectionIndex::Build() {
  entries_.clear();
  literals_.clear();
  wild_.clear();
  unsatisfied_ = 0;
  generation_ = Engine().selectionGeneration;
  for (SelectionEntry* entry = Engine().selection; entry != nullptr; entry = entry->next) {
    entries_.push_back(entry);
    if (entry->kind != kEntrySatisfied) ++unsatisfied_;
  }

  // First the classes, from every set of the patterns that qualify; then the
  // keys under the final classes.
  Classes classes;
  std::vector<bool> fixed(entries_.size(), false);
  std::string part;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!ComparedPart(entries_[i]->pattern, &part)) continue;
    fixed[i] = ForEachElement(part, classes, [](std::uint8_t) {});
  }
  for (int c = 0; c < 256; ++c) classOf_[c] = classes.Find(static_cast<std::uint8_t>(c));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto order = static_cast<std::uint32_t>(i);
    if (!fixed[i]) {
      wild_.push_back(order);
      continue;
    }
    ComparedPart(entries_[i]->pattern, &part);
    std::uint64_t key = kFnvOffset;
    ForEachElement(part, classes, [&](std::uint8_t first) { key = Step(key, classOf_[first]); });
    literals_.push_back(Literal{key, order});
  }
  std::sort(literals_.begin(), literals_.end(), [](const Literal& a, const Literal& b) {
    return a.key != b.key ? a.key < b.key : a.order < b.order;
  });
}

bool SelectionIndex::Stale() const { return generation_ != Engine().selectionGeneration; }

// The key a member name is looked up under; false when the name is too long
// for any entry to match it.
bool SelectionIndex::MemberKey(const char* name, bool recursive, std::uint64_t* key) const {
  if (std::strlen(name) >= static_cast<std::size_t>(kNameField)) return false;
  // The recursive match takes the name's last component, which the path
  // helper upper-cases under the upper-case switch; the whole match
  // upper-cases the name when the engine converts names.
  const bool upper = Engine().convertNames || (recursive && UpperCaseSwitch());
  std::uint64_t h = kFnvOffset;
  for (const char* p = recursive ? BehindLastSeparator(name) : name; *p != '\0'; ++p) {
    h = Step(h, classOf_[static_cast<unsigned char>(upper ? Upper(*p) : *p)]);
  }
  *key = h;
  return true;
}

SelectionEntry* SelectionIndex::Claiming(const char* memberName, bool recursive) const {
  std::uint32_t best = static_cast<std::uint32_t>(entries_.size());
  std::uint64_t key = 0;
  if (!literals_.empty() && MemberKey(memberName, recursive, &key)) {
    auto it = std::lower_bound(literals_.begin(), literals_.end(), key,
                               [](const Literal& l, std::uint64_t k) { return l.key < k; });
    for (; it != literals_.end() && it->key == key; ++it) {
      if (MatchSelection(entries_[it->order]->pattern, memberName, recursive) == 0) {
        best = it->order;
        break;
      }
    }
  }
  for (const std::uint32_t order : wild_) {
    if (order >= best) break;
    if (MatchSelection(entries_[order]->pattern, memberName, recursive) == 0) return entries_[order];
  }
  return best < entries_.size() ? entries_[best] : nullptr;
}

}  // namespace stub16
