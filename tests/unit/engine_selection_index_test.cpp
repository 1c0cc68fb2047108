// The member loop's index of the selection list: for every member it must
// name the very entry that a walk of the list in order with MatchSelection
// finds, whatever the patterns (plain names, names spelt with one-character
// sets, wildcards, sets the index leaves to the matcher) and the name
// switches.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/selection_index.h"
#include "services/services.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class SelectionIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ResetAll(); }
  void TearDown() override {
    SetUpperCaseSwitch(true);
    test::ResetAll();
  }

  // Appends an entry as the session's operations do (they need an open
  // archive; the index needs only the list).
  static void Append(const std::string& pattern, std::int16_t kind) {
    auto* entry = static_cast<SelectionEntry*>(MemAlloc(sizeof(SelectionEntry)));
    ASSERT_NE(entry, nullptr);
    entry->pattern = static_cast<char*>(MemAlloc(static_cast<std::uint16_t>(pattern.size() + 1)));
    ASSERT_NE(entry->pattern, nullptr);
    std::memcpy(entry->pattern, pattern.c_str(), pattern.size() + 1);
    entry->destination = nullptr;
    entry->kind = kind;
    entry->next = nullptr;
    SelectionEntry** tail = &Engine().selection;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = entry;
    SelectionListChanged();
  }

  static SelectionEntry* Walk(const char* name, bool recursive) {
    for (SelectionEntry* entry = Engine().selection; entry != nullptr; entry = entry->next) {
      if (MatchSelection(entry->pattern, name, recursive) == 0) return entry;
    }
    return nullptr;
  }
};

// Pieces of patterns: characters the index keys, the sets callers spell
// single names with, and what it must leave to the matcher.
const char* const kPieces[] = {"A", "b", "9", ":", ";", ".", "\\", "^", "]", "-", "!", "[[-^]", "[9-;]", "[*]",
                               "[?]", "[A-C]", "[!A]", "[]", "[A-]", "[[-]", "*", "?", "+", "[a]", "[\\]"};
const char kNameCharacters[] = "Ab9:;.\\^[]-!*?+aBc";

std::string RandomPattern(std::mt19937& rng) {
  std::string pattern;
  const int length = std::uniform_int_distribution<int>(0, 5)(rng);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  // Mostly plain names, as a delete or an interrupted add hands over.
  const bool plain = std::uniform_int_distribution<int>(0, 2)(rng) != 0;
  for (int i = 0; i < length; ++i) pattern += plain ? kPieces[piece(rng) % 11] : kPieces[piece(rng)];
  return pattern;
}

std::string RandomName(std::mt19937& rng) {
  std::string name;
  const int length = std::uniform_int_distribution<int>(0, 5)(rng);
  std::uniform_int_distribution<std::size_t> pick(0, std::strlen(kNameCharacters) - 1);
  for (int i = 0; i < length; ++i) name += kNameCharacters[pick(rng)];
  return name;
}

TEST_F(SelectionIndexTest, ClaimsWhatTheWalkInListOrderClaims) {
  std::mt19937 rng(1613);
  for (int round = 0; round < 60; ++round) {
    test::ResetAll();
    const bool recursive = round % 2 == 1;
    Engine().convertNames = round % 3 != 2;
    SetUpperCaseSwitch(round % 5 != 4);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
      const std::string pattern = RandomPattern(rng);
      Append(pattern, static_cast<std::int16_t>(i % 4));
      // Names the entries were made for, and others.
      names.push_back(pattern);
      names.push_back(RandomName(rng));
    }
    names.push_back(std::string(kNameField, 'A'));  // too long for any entry
    SelectionIndex index;
    index.Build();
    for (const std::string& name : names) {
      ASSERT_EQ(index.Claiming(name.c_str(), recursive), Walk(name.c_str(), recursive))
          << "name \"" << name << "\", round " << round;
    }
  }
}

TEST_F(SelectionIndexTest, FirstOfSeveralEntriesForOneNameClaimsIt) {
  Append("D*", kEntryExtract);           // a wildcard after the names would lose to them
  Append("B[[-^]X", kEntryDelete);
  Append("b\\x", kEntryExtract);         // its last component alone takes part: "X"
  Append("B[[-^]X", kEntryExtract);
  Append("[?]", kEntrySatisfied);
  SelectionIndex index;
  index.Build();
  EXPECT_EQ(index.Unsatisfied(), 4);
  EXPECT_EQ(index.Claiming("B\\X", false), Engine().selection->next);
  EXPECT_EQ(index.Claiming("B^X", false), Engine().selection->next);
  EXPECT_EQ(index.Claiming("X", false), Engine().selection->next->next);
  EXPECT_EQ(index.Claiming("DISK", false), Engine().selection);
  EXPECT_EQ(index.Claiming("?", false), Engine().selection->next->next->next->next);
  EXPECT_EQ(index.Claiming("Q", false), nullptr);

  EXPECT_FALSE(index.Stale());
  Append("Q", kEntryExtract);
  EXPECT_TRUE(index.Stale());
}

TEST_F(SelectionIndexTest, SetsTheMatcherReadsPastTheirEndAreLeftToIt) {
  // A range open at the "]" makes the set test read on into what follows:
  // "[[-]A" takes "A" at its first place too.
  Append("[[-]A", kEntryDelete);
  SelectionIndex index;
  index.Build();
  ASSERT_EQ(Walk("AA", false), Engine().selection);
  EXPECT_EQ(index.Claiming("AA", false), Engine().selection);
  EXPECT_EQ(index.Claiming("]A", false), Engine().selection);
}

}  // namespace
}  // namespace stub16
