// Emptying the trie between members without clearing the whole block: a
// short member touches only the records of the positions it inserted and
// of the internal nodes it took, and the heads.
#include <cstring>

#include "codec/encoder.h"

namespace stub16 {

namespace {

// Below this many bytes read a member never slid its window: it inserted
// at most one position per byte, and a match never takes the finder past
// the bytes read, so its positions stay below 2 * kEncWindow. The margin of
// a longest match keeps that true without reasoning about the last steps.
constexpr std::uint32_t kShortMember = kEncWindow - kEncMaxMatch;

}  // namespace

void TrieSetUpAgain(std::uint32_t bytesRead) {
  MatchFinder& m = Encoder().finder;
  const unsigned last = m.position;  // the highest position the member inserted
  if (bytesRead >= kShortMember || last < kEncWindow || last > kEncWindow + bytesRead + kEncMaxMatch) {
    TrieSetUp();
    return;
  }
  // Each insertion after the first splits at most one node, and the free
  // list hands out 1, 2, 3, ... before any it took back, so no internal
  // node above this was ever taken.
  const unsigned taken = last - kEncWindow < kEncWindow - 1 ? last - kEncWindow + 1 : kEncWindow - 1;

  // Every record the member can have written gets the value TrieSetUp
  // gives it, so the block is then exactly the one TrieSetUp leaves: the
  // link records of node 0 (the chain's sentinel), of the internal nodes
  // taken and of the leaves inserted; the data of the roots (their child
  // counts) and of the internal nodes taken; every head.
  std::memset(&m.link[0], 0, sizeof(TrieLink));
  for (unsigned i = 1; i <= taken; ++i) m.link[i] = TrieLink{0, static_cast<std::uint16_t>(i + 1), 0};
  m.link[kEncWindow - 1].next = 0;
  std::memset(&m.link[kEncWindow], 0, (last - kEncWindow + 1) * sizeof(TrieLink));
  std::memset(&m.info[0], 0, (taken + 1) * sizeof(TrieInfo));
  for (unsigned c = 0; c < 256; ++c) m.info[kEncWindow + c] = TrieInfo{0, 1, 0};
  std::memset(m.trie + kTrieHeadOffset, 0, kTrieHeadCount * sizeof(std::uint16_t));
  m.freeHead = 1;
}

}  // namespace stub16
