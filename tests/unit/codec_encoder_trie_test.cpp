// The match finder's trie, driven one position at a time over inputs that
// stress it (small alphabets, runs, periods around the window size): every
// match it reports is checked against a search of the whole window, and the
// trie's structure against what it must hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/codec_encoder_fixture.h"

namespace stub16 {
namespace {

using test::EncoderFixture;

// Input index of a stored position once the string at position p has been
// inserted (the finder reads them from the next position on).
unsigned Unfold(unsigned stored, unsigned p) {
  stored &= 0x7FFFu;
  return stored > p ? stored - 4096 : stored;
}

unsigned Common(const std::uint8_t* input, unsigned a, unsigned b) {
  unsigned n = 0;
  while (n < 256 && input[a + n] == input[b + n]) ++n;
  return n;
}

class EncoderTrieTest : public EncoderFixture {
 protected:
  // Every node in the trie sits in the chain of its parent and first byte,
  // shares its parent's prefix with the string the parent's latest position
  // names, and internal nodes have at least two children and the right
  // count. Used and free internal nodes add up to all of them.
  void CheckStructure() {
    const MatchFinder& m = Encoder().finder;
    const unsigned p = m.position;
    std::vector<bool> isFree(kTrieNodes, false);
    unsigned free = 0;
    for (unsigned n = m.freeHead; n != 0; n = m.link[n].next) {
      ASSERT_LE(++free, 4095u) << "free list loops";
      isFree[n] = true;
    }
    std::vector<unsigned> children(kTrieNodes, 0);
    for (unsigned x = 1; x < kTrieLeafEnd; ++x)
      if (m.link[x].parent != 0 && !(x < 4096 && isFree[x])) ++children[m.link[x].parent];
    unsigned used = 0;
    for (unsigned x = 1; x < kTrieLeafEnd; ++x) {
      const unsigned q = m.link[x].parent;
      if (q == 0 || (x < 4096 && isFree[x])) continue;
      ASSERT_TRUE(q < kTrieNodes) << "parent of " << x << " is a leaf";
      const bool internal = x < 4096;
      const unsigned pos = internal ? Unfold(m.info[x].latest, p) : Unfold(x, p);
      const unsigned parentDepth = q >= 4096 ? 1u : m.info[q].depth;
      if (internal) {
        ++used;
        ASSERT_GE(children[x], 2u) << "internal node " << x << " not merged";
        ASSERT_EQ(m.info[x].childCount, children[x] % 256) << "child count of " << x;
        ASSERT_GT(m.info[x].depth, parentDepth) << "depth of " << x;
      }
      if (q >= 4096) {
        ASSERT_EQ(m.input[pos], q - 4096) << "node " << x << " under the wrong root";
      } else {
        const unsigned qpos = Unfold(m.info[q].latest, p);
        ASSERT_EQ(std::memcmp(m.input + pos, m.input + qpos, parentDepth), 0)
            << "node " << x << " does not share the prefix of its parent " << q;
      }
      ASSERT_EQ(TrieFindChild(q, m.input[pos + parentDepth]), x) << "node " << x << " not found in its chain";
    }
    ASSERT_EQ(used + free, 4095u);
  }

  // Drives the finder over `data` with AdvancePosition as the main loop does
  // between decisions. `stride`: every how many positions the match is
  // checked against the whole window.
  void Walk(const std::vector<std::uint8_t>& data, unsigned stride) {
    MemberRecord record = FreshRecord();
    ASSERT_TRUE(OpenPair(data, Dos("OUT.ARQ"), &record));
    Engine().codecInput = record.inputHandle;
    Engine().codecOutput = record.outputHandle;
    ASSERT_TRUE(MatchFinderAllocate());
    TrieSetUp();
    MatchFinderStart();
    const MatchFinder& m = Encoder().finder;
    for (std::size_t at = 1; at < data.size(); ++at) {
      AdvancePosition();
      const unsigned p = m.position;
      ASSERT_EQ(m.input[p], data[at]) << "input out of step at " << at;
      if (m.matchLength >= 3) {
        const unsigned distance = p - m.matchPosition;
        ASSERT_TRUE(distance >= 1 && distance <= 4096) << "distance " << distance << " at " << at;
        ASSERT_GE(Common(m.input, p, m.matchPosition), m.matchLength) << "false match at " << at;
      }
      if (at % stride == 0) {
        // The longest match among the last 4095 positions of the file.
        unsigned best = 0;
        const std::size_t back = std::min<std::size_t>(at, 4095);
        for (std::size_t j = 1; j <= back; ++j) best = std::max(best, Common(m.input, p, p - static_cast<unsigned>(j)));
        if (best < 2) {
          ASSERT_EQ(m.matchLength, 1u) << "at " << at;
        } else {
          ASSERT_EQ(m.matchLength, best) << "not the longest match at " << at;
        }
      }
      if (at % 509 == 0 || at + 1 == data.size()) {
        CheckStructure();
        if (HasFatalFailure()) {
          ADD_FAILURE() << "structure broken at " << at;
          break;
        }
      }
    }
    MatchFinderRelease();
    FileClose(record.inputHandle);
    FileClose(record.outputHandle);
  }
};

std::vector<std::uint8_t> Letters(std::size_t count, unsigned letters, std::uint32_t seed) {
  std::vector<std::uint8_t> out(count);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>('a' + (seed >> 16) % letters);
  }
  return out;
}

std::vector<std::uint8_t> FibonacciWord(std::size_t count) {
  std::string a = "a", b = "ab";
  while (b.size() < count) {
    std::string c = b + a;
    a = b;
    b = c;
  }
  return std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(count));
}

// Runs of every period from 1 to 60, then pieces repeated at the window's edge.
std::vector<std::uint8_t> Periods() {
  std::vector<std::uint8_t> out;
  for (unsigned period = 1; period <= 60; ++period) {
    const std::vector<std::uint8_t> piece = test::PseudoRandomBytes(period, period);
    for (unsigned i = 0; i < 300; ++i) out.push_back(piece[i % period]);
  }
  return out;
}

TEST_F(EncoderTrieTest, TwoLetterNoiseKeepsTrieSound) { Walk(Letters(30000, 2, 5), 1); }
TEST_F(EncoderTrieTest, FourLetterNoiseKeepsTrieSound) { Walk(Letters(30000, 4, 6), 1); }
TEST_F(EncoderTrieTest, TextKeepsTrieSound) { Walk(test::TextBytes(40000, 2), 1); }
TEST_F(EncoderTrieTest, RandomBytesKeepTrieSound) { Walk(test::PseudoRandomBytes(30000, 8), 1); }
TEST_F(EncoderTrieTest, FibonacciWordKeepsTrieSound) { Walk(FibonacciWord(30000), 5); }
TEST_F(EncoderTrieTest, ShortPeriodsKeepTrieSound) { Walk(Periods(), 3); }
// Equal 256-byte strings replace each other all the time.
TEST_F(EncoderTrieTest, LongRunKeepsTrieSound) { Walk(std::vector<std::uint8_t>(20000, 0x5A), 11); }
// The string 4096 back is removed just before its twin is inserted.
TEST_F(EncoderTrieTest, PieceOfWindowSizeRepeatedKeepsTrieSound) {
  Walk(test::RepeatBytes(test::PseudoRandomBytes(4096, 3), 5), 1);
}
TEST_F(EncoderTrieTest, PieceOneShortOfWindowRepeatedKeepsTrieSound) {
  Walk(test::RepeatBytes(Letters(4095, 3, 4), 5), 7);
}

}  // namespace
}  // namespace stub16
