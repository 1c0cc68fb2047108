// Code construction gives, for any counts, exactly the codes of the plain
// form it was first written in: a binary heap of node numbers compared
// through the counts table. Ties among equal counts decide which symbols go
// deeper, so a faster heap must take every tie the same way; the plain form
// is kept here as the reference and both run on tables full of ties, on
// sparse ones, on counts whose sums wrap in 16 bits and on codes that need
// the repair to 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/encoder.h"

namespace stub16 {
namespace {

// The reference: the construction as first written, step for step.
struct Reference {
  std::uint16_t zero[kMainNodes];
  std::uint16_t one[kMainNodes];
  std::uint16_t heap[kMainSymbolCount + 1];
  std::uint16_t order[kMainSymbolCount];
  std::uint16_t depth[kMainNodes];
  std::uint16_t lengthCount[17];

  void SiftDown(unsigned size, const std::uint16_t* counts, unsigned i) {
    const unsigned k = heap[i];
    while (2 * i <= size) {
      unsigned j = 2 * i;
      if (j < size && counts[heap[j]] > counts[heap[j + 1]]) ++j;
      if (counts[k] <= counts[heap[j]]) break;
      heap[i] = heap[j];
      i = j;
    }
    heap[i] = static_cast<std::uint16_t>(k);
  }

  unsigned Build(unsigned n, std::uint16_t* counts, std::uint8_t* lengths, std::uint16_t* codes) {
    std::memset(lengths, 0, n);
    unsigned size = 0;
    heap[1] = 0;
    for (unsigned s = 0; s < n; ++s)
      if (counts[s] != 0) heap[++size] = static_cast<std::uint16_t>(s);
    if (size < 2) {
      codes[heap[1]] = 0;
      return heap[1];
    }
    for (unsigned i = size / 2; i >= 1; --i) SiftDown(size, counts, i);
    unsigned leaves = 0;
    unsigned next = n;
    unsigned root = 0;
    while (size > 1) {
      const unsigned i = heap[1];
      if (i < n) order[leaves++] = static_cast<std::uint16_t>(i);
      heap[1] = heap[size--];
      SiftDown(size, counts, 1);
      const unsigned j = heap[1];
      if (j < n) order[leaves++] = static_cast<std::uint16_t>(j);
      const unsigned k = next++;
      counts[k] = static_cast<std::uint16_t>(counts[i] + counts[j]);
      heap[1] = static_cast<std::uint16_t>(k);
      SiftDown(size, counts, 1);
      zero[k] = static_cast<std::uint16_t>(i);
      one[k] = static_cast<std::uint16_t>(j);
      root = k;
    }
    std::memset(lengthCount, 0, sizeof lengthCount);
    depth[root] = 0;
    for (unsigned k = root; k >= n; --k) {
      const std::uint16_t d = static_cast<std::uint16_t>(depth[k] + 1);
      for (const unsigned child : {static_cast<unsigned>(zero[k]), static_cast<unsigned>(one[k])}) {
        if (child < n) {
          ++lengthCount[d < 16 ? d : 16];
        } else {
          depth[child] = d;
        }
      }
    }
    std::uint16_t sum = 0;
    for (unsigned l = 16; l >= 1; --l)
      sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(lengthCount[l] << (16 - l)));
    for (; sum != 0; --sum) {
      --lengthCount[16];
      for (unsigned l = 15; l >= 1; --l) {
        if (lengthCount[l] != 0) {
          --lengthCount[l];
          lengthCount[l + 1] = static_cast<std::uint16_t>(lengthCount[l + 1] + 2);
          break;
        }
      }
    }
    unsigned index = 0;
    for (unsigned l = 16; l >= 1; --l)
      for (unsigned c = lengthCount[l]; c > 0; --c) lengths[order[index++]] = static_cast<std::uint8_t>(l);
    std::uint16_t first[18];
    first[1] = 0;
    for (unsigned l = 1; l <= 16; ++l) first[l + 1] = static_cast<std::uint16_t>((first[l] + lengthCount[l]) << 1);
    for (unsigned s = 0; s < n; ++s)
      if (lengths[s] != 0) codes[s] = first[lengths[s]]++;
    return root;
  }
};

struct Outcome {
  unsigned root = 0;
  std::vector<std::uint16_t> counts;  // the symbols' and the tree nodes' counts
  std::vector<std::uint8_t> lengths;
  std::vector<std::uint16_t> codes;   // of the symbols with a length, and the single symbol's
};

Outcome Keep(unsigned n, unsigned root, const std::vector<std::uint16_t>& counts, const std::vector<std::uint8_t>& lengths,
             std::vector<std::uint16_t> codes) {
  Outcome o;
  o.root = root;
  // Node counts past the root were never written.
  const unsigned nodes = root >= n ? root + 1 : n;
  o.counts.assign(counts.begin(), counts.begin() + nodes);
  o.lengths = lengths;
  for (unsigned s = 0; s < n; ++s)
    if (lengths[s] == 0 && s != root) codes[s] = 0;
  o.codes = std::move(codes);
  return o;
}

void ExpectSame(const std::vector<std::uint16_t>& symbolCounts) {
  const unsigned n = static_cast<unsigned>(symbolCounts.size());
  std::vector<std::uint16_t> counts(2 * n, 0);
  std::copy(symbolCounts.begin(), symbolCounts.end(), counts.begin());
  std::vector<std::uint16_t> refCounts = counts;

  auto work = std::make_unique<HuffmanWork>();
  std::vector<std::uint8_t> lengths(n, 0xEE);
  std::vector<std::uint16_t> codes(n, 0xEEEE);
  const unsigned root = BuildHuffmanCode(*work, n, counts.data(), lengths.data(), codes.data());

  auto ref = std::make_unique<Reference>();
  std::vector<std::uint8_t> refLengths(n, 0xEE);
  std::vector<std::uint16_t> refCodes(n, 0xEEEE);
  const unsigned refRoot = ref->Build(n, refCounts.data(), refLengths.data(), refCodes.data());

  const Outcome got = Keep(n, root, counts, lengths, codes);
  const Outcome want = Keep(n, refRoot, refCounts, refLengths, refCodes);
  ASSERT_EQ(got.root, want.root);
  EXPECT_EQ(got.counts, want.counts);
  EXPECT_EQ(got.lengths, want.lengths);
  EXPECT_EQ(got.codes, want.codes);
}

struct Draw {
  std::uint32_t x;
  unsigned Next(unsigned below) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % below;
  }
};

TEST(CodecHuffmanSame, CodesMatchThePlainHeapOnEveryKindOfTable) {
  struct Kind {
    const char* what;
    unsigned top;      // counts drawn from 1..top
    unsigned percent;  // share of symbols that occur
  };
  // Small tops make ties everywhere; large ones with many symbols make sums
  // that wrap in 16 bits; one or two symbols take the single form and the
  // smallest tree.
  const Kind kinds[] = {
      {"all ties", 1, 100}, {"two values", 2, 100}, {"few values", 4, 60}, {"sparse ties", 3, 8},
      {"spread", 300, 70},  {"wrapping", 65535, 90}, {"one or two", 50, 1},
  };
  Draw draw{2024};
  for (const unsigned n : {kDistanceSymbolCount, kLengthSymbolCount, 64u, kMainSymbolCount}) {
    for (const Kind& kind : kinds) {
      for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(std::string(kind.what) + ", n " + std::to_string(n) + ", round " + std::to_string(round));
        std::vector<std::uint16_t> counts(n, 0);
        for (auto& c : counts)
          if (draw.Next(100) < kind.percent) c = static_cast<std::uint16_t>(1 + draw.Next(kind.top));
        ExpectSame(counts);
      }
    }
  }
}

TEST(CodecHuffmanSame, CodesMatchThePlainHeapWhereTheRepairRuns) {
  // Fibonacci-like counts give depths far past 16; capped at a bound they
  // end in long runs of ties. Reversed, the rarest symbols come last.
  for (const unsigned n : {kDistanceSymbolCount, kLengthSymbolCount, 40u, kMainSymbolCount}) {
    for (const std::uint32_t cap : {200u, 1200u, 65535u}) {
      SCOPED_TRACE("n " + std::to_string(n) + ", cap " + std::to_string(cap));
      std::vector<std::uint16_t> counts(n);
      std::uint32_t a = 1, b = 1;
      for (auto& c : counts) {
        c = static_cast<std::uint16_t>(std::min(a, cap));
        const std::uint32_t s = std::min<std::uint32_t>(a + b, 1u << 20);
        a = b;
        b = s;
      }
      ExpectSame(counts);
      std::reverse(counts.begin(), counts.end());
      ExpectSame(counts);
    }
  }
}

}  // namespace
}  // namespace stub16
