// The match finder's hot path, inline: the string trie over the last 4096
// positions and the sliding input buffer.
//
// The trie holds, for every position of the window, the string of up to 256
// bytes that begins there. Internal nodes carry the length of the prefix
// their strings share (depth) and the most recent position that passed
// through them (latest), so a descent compares only the bytes below each
// node, against that one earlier occurrence. Children hang in doubly linked
// chains reached through heads hashed from (parent, first byte); a chain may
// hold the children of several parents, so a child is the chain member whose
// parent matches. Which chain a child sits in, and where in it, never
// changes which child is found: the matches, and so the output, depend on
// the trie alone.
//
// Positions are kept in leaf-number form (4096..8191): a value below the
// current position is the input index itself, a value at or above it lies
// 4096 lower (it was stored before the buffer last slid). This keeps every
// stored position valid across a slide without touching the tables.
//
// Latest positions travel upwards lazily: a node marked pending is up to date
// but its ancestors have not been told; the next insertion or removal that
// passes by carries the position one level further.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codec/encoder.h"

namespace stub16 {

#define STUB16_HOT [[gnu::always_inline]] inline

constexpr unsigned kLeafBit = kEncWindow;  // OR-ed into an index: its leaf number
constexpr unsigned kRootBase = kEncWindow;

// The input buffer lies in the trie's block, behind the heads, so that one
// base register reaches every table of the loop: with separate pointers the
// compiler runs short of registers and reloads them from the stack on the
// walk's critical path.
constexpr std::size_t kFinderInputOffset = (kTrieBytes + 63) / 64 * 64;
constexpr std::size_t kFinderBlockBytes = kFinderInputOffset + kEncInputSize + kEncInputSlack;

// Reads up to `count` bytes of the source into `into` and counts them as
// done; a short read that is not the end of the file is remembered.
std::uint16_t ReadSource(std::uint8_t* into, std::uint16_t count);

// A stored position (pending flag removed) as an input index of the current
// coordinates.
STUB16_HOT unsigned Unfold(unsigned stored, unsigned p) {
  return stored - (kEncWindow & (0u - static_cast<unsigned>(stored >= p)));
}

// a when `take` holds, else b; written as arithmetic so that the compiler
// keeps it free of branches.
STUB16_HOT unsigned Select(bool take, unsigned a, unsigned b) {
  return b ^ ((a ^ b) & (0u - static_cast<unsigned>(take)));
}

// `value` for an internal node, 0 for a root: roots keep their latest
// position at 0. Arithmetic, since which of the two it is follows the data.
STUB16_HOT std::uint16_t InternalOnly(unsigned node, unsigned value) {
  return static_cast<std::uint16_t>(value & (0u - static_cast<unsigned>(node < kRootBase)));
}

// The length of the common run of a and b from `from` up to `limit`
// (from < limit <= 256). The buffer's slack makes the 8-byte loads safe.
STUB16_HOT unsigned CommonLength(const std::uint8_t* a, const std::uint8_t* b, unsigned from, unsigned limit) {
  unsigned n = from;
  while (n < limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    const std::uint64_t diff = x ^ y;
    if (diff != 0) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      n += static_cast<unsigned>(__builtin_ctzll(diff)) >> 3;
#else
      n += static_cast<unsigned>(__builtin_clzll(diff)) >> 3;
#endif
      return std::min(n, limit);
    }
    n += 8;
  }
  return limit;
}

// The match finder at work: a local copy of the table pointers and scalars,
// so that a loop keeps them in registers (stores into the byte tables could
// otherwise alias anything in memory). Loaded from the engine-wide
// MatchFinder and stored back around each use.
class Finder {
 public:
  explicit Finder(const MatchFinder& m)
      : base(m.trie), freeHead(m.freeHead), position(m.position), remaining(m.remaining),
        matchLength(m.matchLength), matchPosition(m.matchPosition) {}

  void Store(MatchFinder& m) const {
    m.freeHead = static_cast<std::uint16_t>(freeHead);
    m.position = position;
    m.remaining = remaining;
    m.matchLength = matchLength;
    m.matchPosition = matchPosition;
  }

  // Word index of the head of the chain for parent q and first byte c. The
  // parent is scattered over the heads and the byte added, so that one
  // parent's children never share a chain and neighbouring parents' chains
  // seldom overlap: most chains hold a single node.
  STUB16_HOT static unsigned Head(unsigned q, unsigned c) {
    const unsigned h = (((q * 0x9E3779B1u) >> 18) + c) % kTrieHeadCount;
    return kTrieHeadWord + h;
  }

  // A 16-bit field of the block by its byte offset.
  STUB16_HOT std::uint16_t& At(std::size_t offset) const { return *reinterpret_cast<std::uint16_t*>(base + offset); }
  // The links of node x, and a chain field by its word index.
  STUB16_HOT std::uint16_t& Parent(unsigned x) const { return At(sizeof(TrieLink) * x); }
  STUB16_HOT std::uint16_t& Next(unsigned x) const { return At(sizeof(TrieLink) * x + 2); }
  STUB16_HOT std::uint16_t& Prev(unsigned x) const { return At(sizeof(TrieLink) * x + 4); }
  // The links start the block, so a word index counts from its start.
  STUB16_HOT std::uint16_t& Word(unsigned w) const { return At(2 * std::size_t{w}); }
  STUB16_HOT TrieInfo& Info(unsigned x) const {
    return *reinterpret_cast<TrieInfo*>(base + kTrieInfoOffset + sizeof(TrieInfo) * x);
  }
  STUB16_HOT std::uint8_t* In() const { return base + kFinderInputOffset; }
  STUB16_HOT static unsigned NextWord(unsigned x) { return kTrieLinkWords * x + kTrieNextField; }

  STUB16_HOT unsigned FindChild(unsigned q, unsigned c) const {
    unsigned r = Word(Head(q, c));
    Parent(0) = static_cast<std::uint16_t>(q);  // sentinel: the chain ends in node 0
    // The first step without a branch: whether the child is first in its
    // chain is close to a coin toss.
    const unsigned second = Next(r);
    r = Select(Parent(r) == q, r, second);
    while (Parent(r) != q) r = Next(r);
    return r;
  }

  STUB16_HOT void LinkChild(unsigned q, unsigned c, unsigned r) const {
    const unsigned h = Head(q, c);
    const unsigned first = Word(h);
    Next(r) = static_cast<std::uint16_t>(first);
    Prev(first) = static_cast<std::uint16_t>(NextWord(r));
    Word(h) = static_cast<std::uint16_t>(r);
    Prev(r) = static_cast<std::uint16_t>(h);
    Parent(r) = static_cast<std::uint16_t>(q);
    // Eight bits, as the counts of a node with 256 children wrap; only counts
    // of 1 and 2 are ever tested, and those are exact.
    Info(q).childCount = static_cast<std::uint8_t>(Info(q).childCount + 1);
  }

  // `to` takes the place of `from` in from's chain.
  STUB16_HOT void Replace(unsigned from, unsigned to) const {
    const unsigned before = Prev(from);
    const unsigned after = Next(from);
    Next(to) = static_cast<std::uint16_t>(after);
    Prev(to) = static_cast<std::uint16_t>(before);
    Word(before) = static_cast<std::uint16_t>(to);
    Prev(after) = static_cast<std::uint16_t>(NextWord(to));
  }

  STUB16_HOT void Unlink(unsigned x) const {
    const unsigned before = Prev(x);
    const unsigned after = Next(x);
    Word(before) = static_cast<std::uint16_t>(after);
    Prev(after) = static_cast<std::uint16_t>(before);
  }

  // A new internal node at the match length takes old's place; old and the
  // current string become its children.
  STUB16_HOT void Split(unsigned old) {
    const unsigned n = freeHead;
    freeHead = Next(n);
    Info(n).childCount = 0;
    Replace(old, n);
    Parent(n) = Parent(old);
    Info(n).depth = static_cast<std::uint8_t>(matchLength);
    Info(n).latest = static_cast<std::uint16_t>(position);
    LinkChild(n, In()[matchPosition + matchLength], old);
    LinkChild(n, In()[position + matchLength], position);
  }

  // Inserts the string at the current position; leaves its longest match in
  // matchLength / matchPosition (on entry they describe the previous
  // position).
  STUB16_HOT void Insert() {
    const unsigned p = position;
    const std::uint8_t* const here = In() + p;
    unsigned length = matchLength;
    unsigned q;
    unsigned r;

    if (length >= 4) {
      // The previous match, one byte on, agrees with this string in at least
      // length - 1 bytes: start from its leaf instead of the root.
      --length;
      r = (matchPosition + 1) | kLeafBit;
      while (Parent(r) == 0) r = Next(r);  // replaced by an equal newer string
      q = Parent(r);
      while (Info(q).depth >= length) {
        r = q;
        q = Parent(q);
      }
      // Nodes waiting (pending) get this position and pass it on; the first
      // one not waiting gets it and waits itself.
      unsigned up = q;
      {
        // The first node without a branch. When it was not waiting the walk
        // is over: it goes on from a root, where nothing more happens.
        const bool waiting = (Info(up).latest & kTriePending) != 0;
        const unsigned above = Parent(up);
        Info(up).latest = static_cast<std::uint16_t>(Select(waiting, p, InternalOnly(up, p | kTriePending)));
        up = Select(waiting, above, kRootBase);
      }
      while (Info(up).latest & kTriePending) {
        Info(up).latest = static_cast<std::uint16_t>(p);
        up = Parent(up);
      }
      Info(up).latest = InternalOnly(up, p | kTriePending);
    } else {
      q = kRootBase + here[0];
      r = FindChild(q, here[1]);
      if (r == 0) {
        LinkChild(q, here[1], p);
        matchLength = 1;
        return;
      }
      length = 2;
    }

    for (;;) {
      unsigned limit;
      unsigned from;
      if (r >= kRootBase) {  // a leaf: the string itself, compared to full length
        limit = kEncMaxMatch;
        from = r;
      } else {
        limit = Info(r).depth;
        from = Info(r).latest & ~static_cast<unsigned>(kTriePending);
      }
      from = Unfold(from, p);
      matchPosition = from;
      if (length < limit) {
        const unsigned common = CommonLength(here, In() + from, length, limit);
        if (common < limit) {
          matchLength = common;
          Split(r);
          return;
        }
        length = limit;
      }
      if (length >= kEncMaxMatch) break;
      Info(r).latest = static_cast<std::uint16_t>(p);
      q = r;
      r = FindChild(q, here[length]);
      if (r == 0) {
        LinkChild(q, here[length], p);
        matchLength = length;
        return;
      }
      ++length;
    }

    // A full-length match with leaf r: the new leaf takes its place, and the
    // old one points to it for starts that still name the old position.
    matchLength = length;
    Replace(r, p);
    Parent(p) = static_cast<std::uint16_t>(q);
    Parent(r) = 0;
    Next(r) = static_cast<std::uint16_t>(p);
  }

  // Removes the string 4096 positions back, whose leaf has the current
  // position's number; merges its parent away when one child is left.
  STUB16_HOT void Remove() {
    const unsigned p = position;
    const unsigned r = Parent(p);
    if (r == 0) return;
    Unlink(p);
    Parent(p) = 0;
    if (r >= kRootBase) return;
    Info(r).childCount = static_cast<std::uint8_t>(Info(r).childCount - 1);
    if (Info(r).childCount > 1) return;
    Merge(r);
  }

  STUB16_HOT void Advance() {
    --remaining;
    if (++position == 2 * kEncWindow) Slide();
    Remove();
    Insert();
  }

  STUB16_HOT void CapMatch() {
    if (static_cast<std::int32_t>(matchLength) > remaining)
      matchLength = remaining > 0 ? static_cast<unsigned>(remaining) : 0u;
  }

  std::uint8_t* __restrict const base;
  unsigned freeHead;
  unsigned position;
  std::int32_t remaining;
  unsigned matchLength;
  unsigned matchPosition;

 private:
  // Node r has one child left: the child takes its place, and r's latest
  // position goes to the ancestors that are still waiting for one.
  STUB16_HOT void Merge(unsigned r) {
    const unsigned p = position;
    const unsigned last = Unfold(Info(r).latest & ~static_cast<unsigned>(kTriePending), p);
    unsigned newest = last;
    unsigned q = Parent(r);
    {
      // The first ancestor without a branch, as in Insert: when it was not
      // waiting it is told now and the walk goes on from a root.
      const unsigned v = Info(q).latest;
      const bool waiting = (v & kTriePending) != 0;
      newest = std::max(newest, Unfold(v & ~static_cast<unsigned>(kTriePending), p));
      const unsigned above = Parent(q);
      Info(q).latest = static_cast<std::uint16_t>(
          Select(waiting, newest | kLeafBit, InternalOnly(q, newest | kLeafBit | kTriePending)));
      q = Select(waiting, above, kRootBase);
    }
    while (Info(q).latest & kTriePending) {
      const unsigned u = Unfold(Info(q).latest & ~static_cast<unsigned>(kTriePending), p);
      newest = std::max(newest, u);
      Info(q).latest = static_cast<std::uint16_t>(newest | kLeafBit);
      q = Parent(q);
    }
    // The first node not waiting is told too (a root's latest stays 0, and
    // as 0 it changes no maximum).
    newest = std::max(newest, Unfold(Info(q).latest, p));
    Info(q).latest = InternalOnly(q, newest | kLeafBit | kTriePending);

    const unsigned s = FindChild(r, In()[last + Info(r).depth]);
    Unlink(s);
    Replace(r, s);
    Parent(s) = Parent(r);
    Parent(r) = 0;
    Next(r) = static_cast<std::uint16_t>(freeHead);
    freeHead = r;
  }

  // The window moves down by 4096 and the next piece of the source comes in
  // behind the look-ahead.
  [[gnu::noinline]] void Slide() {
    std::memmove(In(), In() + kEncWindow, kEncFirstRead);
    remaining += ReadSource(In() + kEncFirstRead, kEncWindow);
    position = kEncWindow;
  }
};

#undef STUB16_HOT

}  // namespace stub16
