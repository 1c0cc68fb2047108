// Match finding: the finder's tables and their set-up, and the lazy main
// loop that turns the finder's matches into tokens. The trie itself is in
// encoder_finder.h.
#include <cstring>

#include "codec/codec_state.h"
#include "codec/encoder.h"
#include "codec/encoder_finder.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "services/services.h"

namespace stub16 {

namespace {

constexpr unsigned kPassesPerEvent = 2048;

}  // namespace

std::uint16_t ReadSource(std::uint8_t* into, std::uint16_t count) {
  EncoderState& e = Encoder();
  CodecState& c = Codec();
  // A source that grows past what 32 bits count cannot become a member.
  if (count > 0xFFFFFFFFu - c.bytesDone) {
    e.readFailed = true;
    return 0;
  }
  std::uint16_t got = 0;
  if (e.io.read != nullptr) {
    got = e.io.read(e.io.context, into, count, &e.readFailed);
  } else {
    const std::int16_t handle = Engine().codecInput;
    got = FileRead(handle, into, count);
    if (got < count && FileAtEnd(handle) != 1) e.readFailed = true;
  }
  c.bytesDone += got;
  return got;
}

bool MatchFinderAllocate() {
  MatchFinder& m = Encoder().finder;
  // Larger than one block of the services' allocator: taken from the host's.
  m.trie = static_cast<std::uint8_t*>(host::Alloc(kFinderBlockBytes));
  if (m.trie) {
    m.input = m.trie + kFinderInputOffset;
    m.link = reinterpret_cast<TrieLink*>(m.trie);
    m.info = reinterpret_cast<TrieInfo*>(m.trie + kTrieInfoOffset);
    return true;
  }
  MatchFinderRelease();
  return false;
}

void MatchFinderRelease() {
  MatchFinder& m = Encoder().finder;
  host::Free(m.trie);
  m = MatchFinder{};
}

void TrieSetUp() {
  MatchFinder& m = Encoder().finder;
  // Only the leaves' parents, the roots and the heads need setting; the rest
  // is cleared as well so that no table holds undefined bytes.
  std::memset(m.trie, 0, kTrieBytes);
  for (unsigned c = 0; c < 256; ++c) m.info[kRootBase + c].depth = 1;
  // The free list: internal nodes 1, 2, ..., 4095 through their chain-next.
  for (unsigned i = 1; i < kEncWindow - 1; ++i) m.link[i].next = static_cast<std::uint16_t>(i + 1);
  m.link[kEncWindow - 1].next = 0;
  m.freeHead = 1;
}

void MatchFinderStart() {
  MatchFinder& m = Encoder().finder;
  // Bytes beyond the end of a short file take part in comparisons (never in
  // a sent match, which is cut at the end); zeros make them the same on
  // every run.
  std::memset(m.input, 0, kEncInputSize + kEncInputSlack);
  m.remaining = ReadSource(m.input + kEncWindow, kEncFirstRead);
  m.matchLength = 0;
  m.matchPosition = 0;
  m.position = kEncWindow;
  Finder f(m);
  f.Insert();
  f.CapMatch();
  f.Store(m);
}

std::uint16_t TrieFindChild(unsigned q, unsigned c) {
  return static_cast<std::uint16_t>(Finder(Encoder().finder).FindChild(q, c));
}

void TrieLinkChild(unsigned q, unsigned c, unsigned r) { Finder(Encoder().finder).LinkChild(q, c, r); }

void TrieSplit(unsigned old) {
  MatchFinder& m = Encoder().finder;
  Finder f(m);
  f.Split(old);
  f.Store(m);
}

void TrieInsert() {
  MatchFinder& m = Encoder().finder;
  Finder f(m);
  f.Insert();
  f.Store(m);
}

void TrieRemove() {
  MatchFinder& m = Encoder().finder;
  Finder f(m);
  f.Remove();
  f.Store(m);
}

void AdvancePosition() {
  MatchFinder& m = Encoder().finder;
  Finder f(m);
  f.Advance();
  f.Store(m);
}

void MatchFinderRunToEnd() {
  MatchFinder& m = Encoder().finder;
  Finder f(m);
  while (f.remaining > 0) f.Advance();
  f.Store(m);
}

void RunMatchLoop(MemberRecord* record) {
  EncoderState& e = Encoder();
  Finder f(e.finder);
  const EncoderIo io = e.io;
  const bool progress = io.read != nullptr ? io.progress != nullptr : Engine().eventCallback != nullptr;
  unsigned passes = 0;
  while (record->status != kStatusCancel && f.remaining > 0 && !e.overrun) {
    if (progress && ++passes == kPassesPerEvent) {
      if (io.read != nullptr) {
        io.progress(io.context, Codec().bytesDone);
      } else {
        RaiseEvent(record, kEvPacking, static_cast<std::int32_t>(Codec().bytesDone));
      }
      passes = 0;
    }
    const unsigned lastLength = f.matchLength;
    const unsigned lastPosition = f.matchPosition;
    f.Advance();
    f.CapMatch();
    if (f.matchLength > lastLength || lastLength < 3) {
      QueueTokenInto(e, f.In()[f.position - 1], 0);
    } else {
      // A match found at the previous position that the next one does not
      // beat. The distance counts across a slide too: positions are taken
      // mod 4096.
      QueueTokenInto(e, lastLength + 253, (f.position - lastPosition - 2) & (kEncWindow - 1));
      for (unsigned i = 1; i < lastLength; ++i) f.Advance();
      f.CapMatch();
    }
  }
  f.Store(e.finder);
}

}  // namespace stub16
