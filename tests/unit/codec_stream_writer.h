// A writer of compressed streams for the decoder's tests, benchmark and fuzz
// seeds, written from the format's description and independent of the
// engine's encoder: an MSB-first bit writer, the table forms one field at a
// time (so tests can also send what a well-formed stream never would), and a
// plain greedy LZ77 + Huffman encoder for round trips.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace stub16::test {

class BitWriter {
 public:
  // Appends the low n (0..32) bits of value, most significant first.
  void Put(std::uint32_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      acc_ = static_cast<std::uint8_t>(acc_ << 1 | ((value >> i) & 1u));
      if (++fill_ == 8) {
        bytes_.push_back(acc_);
        acc_ = 0;
        fill_ = 0;
      }
    }
    bits_ += n;
  }
  std::uint64_t BitCount() const { return bits_; }
  // The stream as the format ends it: 7 zero bits, then the whole bytes.
  std::vector<std::uint8_t> Finish() const {
    BitWriter copy = *this;
    copy.Put(0, 7);
    return copy.bytes_;
  }
  // The bytes so far plus a partial last byte filled with zeros.
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out = bytes_;
    if (fill_ != 0) out.push_back(static_cast<std::uint8_t>(acc_ << (8 - fill_)));
    return out;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint8_t acc_ = 0;
  unsigned fill_ = 0;
  std::uint64_t bits_ = 0;
};

// Canonical codes: by increasing length, within a length by increasing symbol.
inline std::vector<std::uint32_t> CanonicalCodes(const std::vector<std::uint8_t>& lengths) {
  unsigned count[18] = {};
  for (std::uint8_t l : lengths) ++count[l];
  count[0] = 0;
  std::uint32_t next[18] = {};
  for (unsigned l = 1; l <= 16; ++l) next[l + 1] = (next[l] + count[l]) << 1;
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  return codes;
}

// Code lengths for the given frequencies, none longer than `limit`; symbols of
// frequency 0 get 0. A lone used symbol gets length 1.
inline std::vector<std::uint8_t> HuffmanLengths(std::vector<std::uint32_t> freq, unsigned limit = 16) {
  const std::size_t n = freq.size();
  std::vector<std::uint8_t> lengths(n, 0);
  for (;;) {
    using Item = std::pair<std::uint64_t, int>;  // weight, node
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    std::vector<int> parent;
    std::vector<int> leafNode(n, -1);
    for (std::size_t s = 0; s < n; ++s) {
      if (freq[s] == 0) continue;
      leafNode[s] = static_cast<int>(parent.size());
      parent.push_back(-1);
      heap.push({freq[s], leafNode[s]});
    }
    if (parent.empty()) return lengths;
    if (parent.size() == 1) {
      for (std::size_t s = 0; s < n; ++s) lengths[s] = freq[s] ? 1 : 0;
      return lengths;
    }
    while (heap.size() > 1) {
      const Item a = heap.top();
      heap.pop();
      const Item b = heap.top();
      heap.pop();
      const int node = static_cast<int>(parent.size());
      parent.push_back(-1);
      parent[a.second] = node;
      parent[b.second] = node;
      heap.push({a.first + b.first, node});
    }
    unsigned longest = 0;
    for (std::size_t s = 0; s < n; ++s) {
      if (leafNode[s] < 0) continue;
      unsigned depth = 0;
      for (int v = leafNode[s]; parent[v] >= 0; v = parent[v]) ++depth;
      lengths[s] = static_cast<std::uint8_t>(depth);
      longest = std::max(longest, depth);
    }
    if (longest <= limit) return lengths;
    for (auto& f : freq)
      if (f != 0) f = (f >> 1) | 1u;  // flatten and try again
  }
}

// ---- Table fields --------------------------------------------------------------

// One length of a small table: 0..6 in 3 bits, 7..16 as 111, ones, a zero.
inline void PutSmallLength(BitWriter& w, unsigned len) {
  if (len < 7) {
    w.Put(len, 3);
    return;
  }
  w.Put(7, 3);
  for (unsigned i = 7; i < len; ++i) w.Put(1, 1);
  w.Put(0, 1);
}

// A small table sent with count = lengths.size() (trailing zeros included as
// given). With `zerosAfterThird`, the 2-bit field after entry 2 says how many
// of entries 3..5 are zero and not sent.
inline void PutSmallTable(BitWriter& w, const std::vector<std::uint8_t>& lengths, unsigned countBits,
                          bool zerosAfterThird) {
  w.Put(static_cast<std::uint32_t>(lengths.size()), countBits);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    PutSmallLength(w, lengths[i]);
    if (zerosAfterThird && i == 2) {
      unsigned z = 0;
      while (z < 3 && i + 1 + z < lengths.size() && lengths[i + 1 + z] == 0) ++z;
      w.Put(z, 2);
      i += z;
    }
  }
}

inline void PutSingleSymbolTable(BitWriter& w, unsigned symbol, unsigned countBits) {
  w.Put(0, countBits);
  w.Put(symbol, countBits);
}

// A code-length symbol with its extra field (for symbols 1 and 2).
struct LengthItem {
  unsigned symbol;
  unsigned extra;
};

// The main lengths 0..count-1 as code-length symbols, zeros as runs.
inline std::vector<LengthItem> MainLengthItems(const std::vector<std::uint8_t>& lengths, std::size_t count) {
  std::vector<LengthItem> items;
  std::size_t i = 0;
  while (i < count) {
    if (lengths[i] != 0) {
      items.push_back({lengths[i] + 2u, 0});
      ++i;
      continue;
    }
    std::size_t run = 0;
    while (i + run < count && lengths[i + run] == 0) ++run;
    i += run;
    while (run > 0) {
      if (run >= 20) {
        const std::size_t take = std::min<std::size_t>(run, 531);
        items.push_back({2, static_cast<unsigned>(take - 20)});
        run -= take;
      } else if (run >= 3) {
        const std::size_t take = std::min<std::size_t>(run, 18);
        items.push_back({1, static_cast<unsigned>(take - 3)});
        run -= take;
      } else {
        items.push_back({0, 0});
        --run;
      }
    }
  }
  return items;
}

inline void PutLengthItems(BitWriter& w, const std::vector<LengthItem>& items,
                           const std::vector<std::uint8_t>& codeLengths) {
  const std::vector<std::uint32_t> codes = CanonicalCodes(codeLengths);
  for (const LengthItem& item : items) {
    w.Put(codes[item.symbol], codeLengths[item.symbol]);
    if (item.symbol == 1) w.Put(item.extra, 4);
    if (item.symbol == 2) w.Put(item.extra, 9);
  }
}

// ---- Tokens and blocks -----------------------------------------------------------

struct Token {
  unsigned symbol;    // 0..255 literal, 256..509 match of length symbol - 253
  unsigned distance;  // 1..4096 for a match
};

inline Token Literal(std::uint8_t byte) { return {byte, 0}; }
inline Token Match(unsigned length, unsigned distance) { return {length + 253, distance}; }

inline unsigned DistanceClass(unsigned distance) {
  unsigned d = distance - 1, k = 0;
  while (d >> k) ++k;
  return k;
}

struct BlockCodes {
  std::vector<std::uint8_t> main;      // 510 lengths; empty: single-symbol form
  std::vector<std::uint8_t> distance;  // 13 lengths; empty: single-symbol form
  unsigned mainSingle = 0;
  unsigned distanceSingle = 0;
};

inline void PutTokens(BitWriter& w, const std::vector<Token>& tokens, const BlockCodes& c) {
  const std::vector<std::uint32_t> mainCodes = c.main.empty() ? std::vector<std::uint32_t>() : CanonicalCodes(c.main);
  const std::vector<std::uint32_t> distCodes =
      c.distance.empty() ? std::vector<std::uint32_t>() : CanonicalCodes(c.distance);
  for (const Token& t : tokens) {
    if (!c.main.empty()) w.Put(mainCodes[t.symbol], c.main[t.symbol]);
    if (t.symbol < 256) continue;
    const unsigned k = DistanceClass(t.distance);
    if (!c.distance.empty()) w.Put(distCodes[k], c.distance[k]);
    if (k > 1) w.Put((t.distance - 1) - (1u << (k - 1)), k - 1);
  }
}

// One block with codes fitted to its tokens, in the forms a careful encoder
// picks: single-symbol tables where only one symbol occurs.
inline void PutBlock(BitWriter& w, const std::vector<Token>& tokens) {
  std::vector<std::uint32_t> mainFreq(510, 0), distFreq(13, 0);
  for (const Token& t : tokens) {
    ++mainFreq[t.symbol];
    if (t.symbol >= 256) ++distFreq[DistanceClass(t.distance)];
  }
  BlockCodes c;
  const auto used = [](const std::vector<std::uint32_t>& f) {
    return static_cast<std::size_t>(std::count_if(f.begin(), f.end(), [](std::uint32_t x) { return x != 0; }));
  };
  w.Put(static_cast<std::uint32_t>(tokens.size() & 0xFFFF), 16);
  if (used(mainFreq) <= 1) {
    c.mainSingle = static_cast<unsigned>(std::find_if(mainFreq.begin(), mainFreq.end(), [](std::uint32_t x) {
                                           return x != 0;
                                         }) - mainFreq.begin()) % 510;
    PutSingleSymbolTable(w, 0, 5);
    PutSingleSymbolTable(w, c.mainSingle, 9);
  } else {
    c.main = HuffmanLengths(mainFreq);
    std::size_t count = 510;
    while (c.main[count - 1] == 0) --count;
    const std::vector<LengthItem> items = MainLengthItems(c.main, count);
    std::vector<std::uint32_t> itemFreq(19, 0);
    for (const LengthItem& item : items) ++itemFreq[item.symbol];
    if (used(itemFreq) == 1) {
      const unsigned only = items.front().symbol;
      PutSingleSymbolTable(w, only, 5);
      w.Put(static_cast<std::uint32_t>(count), 9);
      for (const LengthItem& item : items) {  // no code bits, only the extra fields
        if (item.symbol == 1) w.Put(item.extra, 4);
        if (item.symbol == 2) w.Put(item.extra, 9);
      }
    } else {
      std::vector<std::uint8_t> codeLengths = HuffmanLengths(itemFreq);
      std::size_t n = 19;
      while (codeLengths[n - 1] == 0) --n;
      PutSmallTable(w, std::vector<std::uint8_t>(codeLengths.begin(), codeLengths.begin() + n), 5, true);
      w.Put(static_cast<std::uint32_t>(count), 9);
      PutLengthItems(w, items, codeLengths);
    }
  }
  if (used(distFreq) <= 1) {
    c.distanceSingle = static_cast<unsigned>(
        std::find_if(distFreq.begin(), distFreq.end(), [](std::uint32_t x) { return x != 0; }) - distFreq.begin()) % 13;
    PutSingleSymbolTable(w, c.distanceSingle, 4);
  } else {
    c.distance = HuffmanLengths(distFreq);
    std::size_t n = 13;
    while (c.distance[n - 1] == 0) --n;
    PutSmallTable(w, std::vector<std::uint8_t>(c.distance.begin(), c.distance.begin() + n), 4, false);
  }
  PutTokens(w, tokens, c);
}

// Greedy LZ77 over a 4096-byte window (matches 3..256, never beyond the input).
inline std::vector<Token> ParseTokens(const std::vector<std::uint8_t>& data, unsigned chainDepth = 32) {
  std::vector<Token> tokens;
  const std::size_t n = data.size();
  std::vector<int> head(1 << 15, -1), prev(n, -1);
  const auto hash = [&](std::size_t i) {
    return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & 0x7FFF;
  };
  const auto insert = [&](std::size_t i) {
    if (i + 2 >= n) return;
    const int h = hash(i);
    prev[i] = head[h];
    head[h] = static_cast<int>(i);
  };
  std::size_t i = 0;
  while (i < n) {
    unsigned bestLen = 0, bestDist = 0;
    if (i + 2 < n) {
      int cand = head[hash(i)];
      const std::size_t maxLen = std::min<std::size_t>(256, n - i);
      for (unsigned depth = 0; cand >= 0 && depth < chainDepth; ++depth, cand = prev[cand]) {
        const std::size_t dist = i - static_cast<std::size_t>(cand);
        if (dist > 4096) break;
        std::size_t len = 0;
        while (len < maxLen && data[cand + len] == data[i + len]) ++len;
        if (len > bestLen) {
          bestLen = static_cast<unsigned>(len);
          bestDist = static_cast<unsigned>(dist);
        }
      }
    }
    if (bestLen >= 3) {
      tokens.push_back(Match(bestLen, bestDist));
      for (unsigned k = 0; k < bestLen; ++k) insert(i + k);
      i += bestLen;
    } else {
      tokens.push_back(Literal(data[i]));
      insert(i);
      ++i;
    }
  }
  return tokens;
}

// A whole stream: the data parsed and sent in blocks of at most
// `tokensPerBlock` tokens.
inline std::vector<std::uint8_t> EncodeStream(const std::vector<std::uint8_t>& data,
                                              std::size_t tokensPerBlock = 16384) {
  const std::vector<Token> tokens = ParseTokens(data);
  BitWriter w;
  for (std::size_t at = 0; at < tokens.size(); at += tokensPerBlock) {
    const std::size_t end = std::min(tokens.size(), at + tokensPerBlock);
    PutBlock(w, std::vector<Token>(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                                   tokens.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  return w.Finish();
}

}  // namespace stub16::test
