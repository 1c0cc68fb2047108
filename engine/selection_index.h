// The member loop's lookup of the entry that claims a member. The loop asks
// once per member which entry of the selection list matches first; walking
// the whole list each time makes a list of one literal entry per member
// (what a wildcard delete or an interrupted add hands the engine) quadratic.
// Entries that match names of one fixed spelling are found through a table
// of those names instead, and only the entries with wildcards are matched one
// by one.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_state.h"

namespace stub16 {

class SelectionIndex {
 public:
  // Indexes the engine's selection list as it stands now.
  void Build();
  // True when the list has changed since Build (an entry appended or the
  // list released): the index must be built again.
  bool Stale() const;
  // The first entry of the list whose pattern MatchSelection accepts for
  // the member name, or null: the very entry a walk in list order finds.
  SelectionEntry* Claiming(const char* memberName, bool recursive) const;
  // Entries whose kind is not kEntrySatisfied, as counted by Build.
  std::int32_t& Unsatisfied() { return unsatisfied_; }

 private:
  bool MemberKey(const char* name, bool recursive, std::uint64_t* key) const;

  struct Literal {
    std::uint64_t key;    // hash of the name the entry's pattern stands for
    std::uint32_t order;  // place in the list
  };
  std::vector<SelectionEntry*> entries_;  // the list in order
  std::vector<Literal> literals_;         // sorted by key, then order
  std::vector<std::uint32_t> wild_;       // places of the other entries, in order
  std::uint8_t classOf_[256] = {};        // the class of each character
  std::uint32_t generation_ = 0;
  std::int32_t unsatisfied_ = 0;
};

}  // namespace stub16
