// Emptying the trie after a member restores only what the member can have
// written, and leaves the block byte for byte as a full set-up does: the
// next member then finds the same trie, so it packs to the same bytes.
// Members of every kind that stress the trie (full-length repeats, many
// splits, no matches at all), around the size where the short path ends
// and past a slide of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "tests/unit/codec_encoder_fixture.h"

namespace stub16 {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct MemorySource {
  const Bytes* data = nullptr;
  std::size_t at = 0;
  static std::uint16_t Read(void* context, std::uint8_t* into, std::uint16_t count, bool*) {
    auto* s = static_cast<MemorySource*>(context);
    const std::size_t n = std::min<std::size_t>(count, s->data->size() - s->at);
    if (n != 0) std::memcpy(into, s->data->data() + s->at, n);
    s->at += n;
    return static_cast<std::uint16_t>(n);
  }
};

class CodecSetUpAgain : public test::EncoderFixture {
 protected:
  void TearDown() override {
    Encoder().io = EncoderIo{};
    MatchFinderRelease();
    EncoderFixture::TearDown();
  }

  // Runs the finder over every position of `data` on the current block;
  // the bytes it read.
  static std::uint32_t Insert(const Bytes& data) {
    MemorySource source{&data, 0};
    EncoderState& e = Encoder();
    e.io = EncoderIo{};
    e.io.read = &MemorySource::Read;
    e.io.context = &source;
    Codec().bytesDone = 0;
    MatchFinderStart();
    MatchFinderRunToEnd();
    e.io = EncoderIo{};
    return Codec().bytesDone;
  }

  static Bytes Block() {
    const MatchFinder& m = Encoder().finder;
    return Bytes(m.trie, m.trie + kTrieBytes);
  }
};

Bytes Pattern(std::size_t n, unsigned period) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i % period) * 37 + 1);
  return b;
}

Bytes Noise(std::size_t n, std::uint32_t x) {
  Bytes b(n);
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

TEST_F(CodecSetUpAgain, BlockIsTheFullSetUpOnesAfterAnyMember) {
  ASSERT_TRUE(MatchFinderAllocate());
  TrieSetUp();
  const Bytes fresh = Block();
  ASSERT_EQ(Encoder().finder.freeHead, 1u);

  struct Kind {
    const char* what;
    Bytes (*make)(std::size_t);
  };
  const Kind kinds[] = {
      {"zeros", [](std::size_t n) { return Bytes(n, 0); }},
      {"text", [](std::size_t n) { return test::TextBytes(n, 7); }},
      {"noise", [](std::size_t n) { return Noise(n, 3); }},
      {"period 3", [](std::size_t n) { return Pattern(n, 3); }},
      {"two letters", [](std::size_t n) {
         Bytes b = Noise(n, 5);
         for (auto& c : b) c = static_cast<std::uint8_t>('a' + (c & 1));
         return b;
       }},
  };
  // Around the end of the short path (3840), a window (4096), the first
  // read (4352) and a slide of the window.
  const std::size_t sizes[] = {0, 1, 2, 3, 300, 3000, 3839, 3840, 4095, 4096, 4352, 9000};
  for (const Kind& kind : kinds) {
    for (const std::size_t size : sizes) {
      SCOPED_TRACE(std::string(kind.what) + ", " + std::to_string(size) + " bytes");
      const std::uint32_t read = Insert(kind.make(size));
      ASSERT_EQ(read, size);
      TrieSetUpAgain(read);
      EXPECT_EQ(Encoder().finder.freeHead, 1u);
      EXPECT_TRUE(Block() == fresh) << "the block differs from a full set-up";
    }
  }
}

// The same member packed on a fresh block and on one emptied after another
// member gives the same tokens and the same bytes.
TEST_F(CodecSetUpAgain, NextMemberPacksAsOnAFreshBlock) {
  const Bytes first = test::TextBytes(3500, 11);
  const Bytes second = test::TextBytes(2500, 12);
  ASSERT_TRUE(MatchFinderAllocate());
  TrieSetUp();
  Insert(second);
  const Bytes afterFresh = Block();
  const MatchFinder fresh = Encoder().finder;

  TrieSetUp();
  TrieSetUpAgain(Insert(first));
  Insert(second);
  EXPECT_TRUE(Block() == afterFresh);
  const MatchFinder again = Encoder().finder;
  EXPECT_EQ(again.freeHead, fresh.freeHead);
  EXPECT_EQ(again.position, fresh.position);
  EXPECT_EQ(again.matchLength, fresh.matchLength);
  EXPECT_EQ(again.matchPosition, fresh.matchPosition);
}

}  // namespace
}  // namespace stub16
