// Runs the encoder and the packing of one member between files of a scratch
// directory, reads the streams it writes with a plain reader of the format
// (independent of the engine's decoder: it lists every block's forms and
// every token), and expands members back through the engine's decoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "codec/cipher.h"
#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/pack.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "services/services.h"
#include "tests/support/test_support.h"
#include "tests/unit/codec_decode_fixture.h"

namespace stub16::test {

// ---- A reader of the stream format ---------------------------------------------------

struct StreamToken {
  unsigned symbol = 0;    // 0..255 literal, 256..509 match of length symbol - 253
  unsigned distance = 0;  // matches: 1..4096
  unsigned Length() const { return symbol < 256 ? 1 : symbol - 253; }
  bool operator==(const StreamToken&) const = default;
};

inline StreamToken Lit(char c) { return {static_cast<std::uint8_t>(c), 0}; }
inline StreamToken Match(unsigned length, unsigned distance) { return {length + 253, distance}; }

inline std::ostream& operator<<(std::ostream& os, const StreamToken& t) {
  if (t.symbol < 256) return os << "lit(" << t.symbol << ")";
  return os << "match(" << t.Length() << "," << t.distance << ")";
}

// One code-length symbol of a main table, with its run field (symbols 1, 2).
struct LengthItem {
  unsigned symbol = 0;
  unsigned field = 0;
  bool operator==(const LengthItem&) const = default;
};

// The items the writer must send for main lengths 0..n-1: a zero run of r
// is r single zeros up to 2, one short run for 3..18, a single zero and a
// short run of 18 for 19, one long run from 20 on.
inline std::vector<LengthItem> ExpectedLengthItems(const std::vector<std::uint8_t>& lengths, unsigned n) {
  std::vector<LengthItem> items;
  unsigned i = 0;
  while (i < n) {
    if (lengths[i] != 0) {
      items.push_back({lengths[i] + 2u, 0});
      ++i;
      continue;
    }
    unsigned run = 0;
    while (i < n && lengths[i] == 0) {
      ++run;
      ++i;
    }
    if (run <= 2) {
      for (unsigned k = 0; k < run; ++k) items.push_back({0, 0});
    } else if (run <= 18) {
      items.push_back({1, run - 3});
    } else if (run == 19) {
      items.push_back({0, 0});
      items.push_back({1, 15});
    } else {
      items.push_back({2, run - 20});
    }
  }
  return items;
}

struct StreamBlock {
  unsigned tokens = 0;
  bool singleMain = false;       // main table in the single-symbol form
  unsigned mainSymbol = 0;       // ... and its symbol
  bool singleLengthCode = false; // code-length table in the single-symbol form
  bool singleDistance = false;   // distance table in the single-symbol form
  unsigned distanceSymbol = 0;
  unsigned mainCount = 0;        // count field of the main table
  std::vector<std::uint8_t> mainLengths;  // 510 entries (all 0 in the single form)
  std::vector<LengthItem> lengthItems;    // the main table as sent
  unsigned skipField = 0;                 // the code-length table's 2-bit field
  std::vector<std::uint8_t> lengthCodeLengths;    // as sent (count entries)
  std::vector<std::uint8_t> distanceLengths;      // as sent (count entries)
};

struct ParsedStream {
  bool ok = false;
  std::string error;
  std::string ruleBroken;  // the first of the writer's own rules the stream does not follow
  std::vector<StreamBlock> blocks;
  std::vector<StreamToken> tokens;
  std::vector<std::uint8_t> output;
  std::uint64_t bitsUsed = 0;
};

class StreamReader {
 public:
  explicit StreamReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  unsigned Bit() {
    const std::uint64_t byte = pos_ >> 3;
    const unsigned bit = byte < bytes_.size() ? (bytes_[byte] >> (7 - (pos_ & 7))) & 1u : 0u;
    ++pos_;
    return bit;
  }
  unsigned Bits(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  std::uint64_t Position() const { return pos_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::uint64_t pos_ = 0;
};

// A prefix code from its lengths; single-symbol codes decode without bits.
class Code {
 public:
  static Code Single(unsigned symbol) {
    Code c;
    c.single_ = static_cast<int>(symbol);
    return c;
  }
  static bool FromLengths(const std::vector<std::uint8_t>& lengths, Code* out, std::string* error) {
    Code c;
    unsigned count[18] = {};
    for (std::uint8_t l : lengths) {
      if (l > 16) {
        *error = "length above 16";
        return false;
      }
      ++count[l];
    }
    std::uint32_t kraft = 0;
    for (unsigned l = 1; l <= 16; ++l) kraft += count[l] << (16 - l);
    if (kraft != 65536) {
      *error = "code not complete";
      return false;
    }
    std::uint32_t next[18] = {};
    count[0] = 0;
    for (unsigned l = 1; l <= 16; ++l) next[l + 1] = (next[l] + count[l]) << 1;
    for (std::size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] != 0) c.map_[{lengths[s], next[lengths[s]]++}] = static_cast<unsigned>(s);
    *out = c;
    return true;
  }
  bool Decode(StreamReader& r, unsigned* symbol) const {
    if (single_ >= 0) {
      *symbol = static_cast<unsigned>(single_);
      return true;
    }
    std::uint32_t code = 0;
    for (unsigned l = 1; l <= 16; ++l) {
      code = (code << 1) | r.Bit();
      auto it = map_.find({l, code});
      if (it != map_.end()) {
        *symbol = it->second;
        return true;
      }
    }
    return false;
  }

 private:
  int single_ = -1;
  std::map<std::pair<unsigned, std::uint32_t>, unsigned> map_;
};

inline bool ReadSmallTable(StreamReader& r, unsigned countBits, unsigned alphabet, bool skipField, Code* code,
                           bool* single, unsigned* singleSymbol, std::string* error,
                           std::vector<std::uint8_t>* sent = nullptr, unsigned* skip = nullptr) {
  const unsigned n = r.Bits(countBits);
  if (n == 0) {
    *single = true;
    *singleSymbol = r.Bits(countBits);
    *code = Code::Single(*singleSymbol);
    return true;
  }
  if (n > alphabet) {
    *error = "small table count above the alphabet";
    return false;
  }
  std::vector<std::uint8_t> lengths(alphabet, 0);
  for (unsigned i = 0; i < n; ++i) {
    unsigned l = r.Bits(3);
    if (l == 7)
      while (r.Bit() == 1) ++l;
    lengths[i] = static_cast<std::uint8_t>(l);
    if (skipField && i == 2) {
      const unsigned k = r.Bits(2);
      if (skip != nullptr) *skip = k;
      i += k;
    }
  }
  if (sent != nullptr) sent->assign(lengths.begin(), lengths.begin() + n);
  return Code::FromLengths(lengths, code, error);
}

// The writer's own choices, beyond what the format allows: tables are sent
// with their trailing zero lengths cut, zero runs and the skip field follow
// the rules, a block with one main symbol (or no match) uses the single form.
inline void CheckWriterRules(ParsedStream& p) {
  std::size_t first = 0;
  for (const StreamBlock& b : p.blocks) {
    const std::size_t end = std::min(p.tokens.size(), first + b.tokens);
    std::vector<unsigned> symbols;
    bool anyMatch = false;
    for (std::size_t t = first; t < end; ++t) {
      symbols.push_back(p.tokens[t].symbol);
      anyMatch |= p.tokens[t].symbol >= 256;
    }
    first = end;
    std::sort(symbols.begin(), symbols.end());
    const bool oneSymbol = !symbols.empty() && symbols.front() == symbols.back();
    auto broken = [&](const std::string& what) {
      if (p.ruleBroken.empty()) p.ruleBroken = what;
    };
    if (oneSymbol != b.singleMain) broken("single-symbol main form not used exactly for one symbol");
    if (b.singleMain && (!b.singleLengthCode)) broken("single main form without the single code-length form");
    if (!anyMatch && !(b.singleDistance && b.distanceSymbol == 0)) broken("block without matches: distance form");
    if (!b.singleMain) {
      if (b.mainCount == 0 || b.mainLengths[b.mainCount - 1] == 0) broken("main table count not cut to the last length");
      if (b.lengthItems != ExpectedLengthItems(b.mainLengths, b.mainCount)) broken("zero runs of the main table");
      if (!b.singleLengthCode) {
        const auto& l = b.lengthCodeLengths;
        if (l.empty() || l.back() == 0) broken("code-length table count not cut");
        unsigned zeros = 0;
        while (zeros < 3 && 3 + zeros < l.size() && l[3 + zeros] == 0) ++zeros;
        if (l.size() > 3 && b.skipField != zeros) broken("skip field of the code-length table");
      }
    }
    if (!b.singleDistance && (b.distanceLengths.empty() || b.distanceLengths.back() == 0))
      broken("distance table count not cut");
  }
}

// Reads a whole member's stream: blocks until `originalSize` bytes are out.
inline ParsedStream ParseStream(const std::vector<std::uint8_t>& packed, std::uint32_t originalSize) {
  ParsedStream p;
  StreamReader r(packed);
  while (p.output.size() < originalSize) {
    StreamBlock b;
    b.tokens = r.Bits(16);
    if (b.tokens == 0) {
      p.error = "empty block";
      return p;
    }
    Code lengthCode, mainCode, distanceCode;
    unsigned ignored = 0;
    if (!ReadSmallTable(r, 5, 19, true, &lengthCode, &b.singleLengthCode, &ignored, &p.error, &b.lengthCodeLengths,
                        &b.skipField))
      return p;
    b.mainLengths.assign(510, 0);
    b.mainCount = r.Bits(9);
    if (b.mainCount == 0) {
      b.singleMain = true;
      b.mainSymbol = r.Bits(9);
      mainCode = Code::Single(b.mainSymbol);
    } else {
      unsigned i = 0;
      while (i < b.mainCount) {
        unsigned s = 0;
        if (!lengthCode.Decode(r, &s)) {
          p.error = "bad code-length symbol";
          return p;
        }
        unsigned zeros = 0;
        LengthItem item{s, 0};
        if (s == 0) {
          zeros = 1;
        } else if (s == 1) {
          item.field = r.Bits(4);
          zeros = item.field + 3;
        } else if (s == 2) {
          item.field = r.Bits(9);
          zeros = item.field + 20;
        } else {
          b.mainLengths[i++] = static_cast<std::uint8_t>(s - 2);
        }
        b.lengthItems.push_back(item);
        if (i + zeros > 510) {
          p.error = "zero run past the alphabet";
          return p;
        }
        i += zeros;
      }
      if (!Code::FromLengths(b.mainLengths, &mainCode, &p.error)) return p;
    }
    if (!ReadSmallTable(r, 4, 13, false, &distanceCode, &b.singleDistance, &b.distanceSymbol, &p.error,
                        &b.distanceLengths))
      return p;
    for (unsigned t = 0; t < b.tokens && p.output.size() < originalSize; ++t) {
      StreamToken token;
      if (!mainCode.Decode(r, &token.symbol) || token.symbol >= 510) {
        p.error = "bad main symbol";
        return p;
      }
      if (token.symbol < 256) {
        p.output.push_back(static_cast<std::uint8_t>(token.symbol));
      } else {
        unsigned k = 0;
        if (!distanceCode.Decode(r, &k) || k >= 13) {
          p.error = "bad distance class";
          return p;
        }
        const unsigned d = k == 0 ? 0 : (1u << (k - 1)) + r.Bits(k - 1);
        token.distance = d + 1;
        if (token.distance > p.output.size()) {
          p.error = "distance before the first byte";
          return p;
        }
        if (p.output.size() + token.Length() > originalSize) {
          p.error = "match past the end of the data";
          return p;
        }
        for (unsigned n = 0; n < token.Length(); ++n) p.output.push_back(p.output[p.output.size() - token.distance]);
      }
      p.tokens.push_back(token);
    }
    p.blocks.push_back(b);
  }
  p.bitsUsed = r.Position();
  p.ok = true;
  CheckWriterRules(p);
  return p;
}

// Bits written as text ("0101 1100 ..."; blanks ignored) to the bytes of a
// finished stream: zero bits fill the last byte.
inline std::vector<std::uint8_t> BitsToBytes(const std::string& text) {
  std::vector<std::uint8_t> out;
  unsigned fill = 0;
  std::uint8_t acc = 0;
  for (char ch : text) {
    if (ch != '0' && ch != '1') continue;
    acc = static_cast<std::uint8_t>(acc << 1 | (ch == '1'));
    if (++fill == 8) {
      out.push_back(acc);
      acc = 0;
      fill = 0;
    }
  }
  if (fill != 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - fill)));
  return out;
}

// ---- Inputs ------------------------------------------------------------------------

inline std::vector<std::uint8_t> RepeatBytes(const std::vector<std::uint8_t>& piece, std::size_t times) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// A de Bruijn sequence over `alphabet` symbols ('!' upwards) of order 3, cut
// to `count` bytes: no three bytes repeat, so the encoder finds no match.
inline std::vector<std::uint8_t> NoRepeatedTriples(std::size_t count, unsigned alphabet = 64) {
  std::vector<std::uint8_t> out;
  std::vector<unsigned> a(4, 0);
  // The standard recursive construction from Lyndon words.
  auto visit = [&](auto&& self, unsigned t, unsigned period) -> void {
    if (out.size() >= count) return;
    if (t > 3) {
      if (3 % period == 0)
        for (unsigned j = 1; j <= period; ++j) out.push_back(static_cast<std::uint8_t>('!' + a[j]));
      return;
    }
    a[t] = a[t - period];
    self(self, t + 1, period);
    for (unsigned j = a[t - period] + 1; j < alphabet; ++j) {
      a[t] = j;
      self(self, t + 1, t);
    }
  };
  visit(visit, 1, 1);
  out.resize(std::min(out.size(), count));
  return out;
}

// English-like text: words from a small vocabulary in a pseudo-random order.
inline std::vector<std::uint8_t> TextBytes(std::size_t count, std::uint32_t seed) {
  static const char* const kWords[] = {"the ",  "archive ", "member ", "of ",    "data ",   "setup ",
                                       "disk ", "file ",    "and ",    "is ",    "window ", "compressed ",
                                       "a ",    "block\n",  "to ",     "codes ", "in ",     "Huffman, "};
  std::vector<std::uint8_t> out;
  while (out.size() < count) {
    seed = seed * 1103515245u + 12345u;
    const char* w = kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
    while (*w != '\0' && out.size() < count) out.push_back(static_cast<std::uint8_t>(*w++));
  }
  return out;
}

// ---- Fixture ---------------------------------------------------------------------------

struct PackRun {
  std::int16_t result = 0;
  MemberRecord record{};
  std::vector<std::uint8_t> data;   // what the archive holds from the member's start on
  std::int64_t endPosition = -1;    // archive position after the call, from the member's start
  std::int16_t closeResult = 0;     // of the archive, closed after the call
};

struct EventSeen {
  std::int16_t code;
  std::int32_t value;
};

class EncoderFixture : public ScratchTest {
 protected:
  static constexpr std::int64_t kLead = 5;  // bytes in front of the member, as a header would be

  void SetUp() override {
    ScratchTest::SetUp();
    ASSERT_EQ(CrcTableBuild(), 0);
    events_.clear();
    onEvent_ = nullptr;
    self_ = this;
  }
  void TearDown() override {
    self_ = nullptr;
    ScratchTest::TearDown();
  }

  // Records every event; `onEvent_` may answer or set the status word.
  static std::int16_t Record(MemberRecord* record, std::int16_t code, std::int32_t value) {
    self_->events_.push_back({code, value});
    if (self_->onEvent_) self_->onEvent_(record, code, value);
    return 0;
  }
  void WatchEvents() { SetCallback(kSlotEvent, &EncoderFixture::Record); }

  // Opens the source (written from `data` unless `keepSource`) and the
  // archive (lead bytes, then the member), as the add phase does.
  bool OpenPair(const std::vector<std::uint8_t>& data, const std::string& archiveDos, MemberRecord* record) {
    WriteHostFile(Host("SRC.BIN"), data);
    record->inputHandle = FileOpen(Dos("SRC.BIN").c_str(), kOpenRead);
    record->outputHandle = FileOpen(archiveDos.c_str(), kOpenWrite | kOpenCreate);
    if (record->inputHandle < 0 || record->outputHandle < 0) return false;
    const std::uint8_t lead[kLead] = {0x67, 0x57, 0x04, 0x01, 0x31};
    return FileWrite(record->outputHandle, lead, kLead) == kLead;
  }

  // Runs `op` (PackMemberData by default) on a member called `name` holding
  // `data`, writing to `archiveDos` (C:\OUT.ARQ unless given).
  PackRun Run(const std::vector<std::uint8_t>& data, const std::string& name = "DATA.BIN",
              std::int16_t (*op)(MemberRecord*) = &PackMemberData, std::string archiveDos = "") {
    if (archiveDos.empty()) archiveDos = Dos("OUT.ARQ");
    PackRun run;
    run.record = FreshRecord();
    std::snprintf(run.record.name, sizeof run.record.name, "%s", name.c_str());
    run.record.nameLength = static_cast<std::uint16_t>(name.size());
    if (!OpenPair(data, archiveDos, &run.record)) {
      ADD_FAILURE() << "cannot open the files";
      return run;
    }
    if (op != &PackMemberData) {
      // The codec operations alone: handles and cipher as PackMemberData sets them.
      Engine().codecInput = run.record.inputHandle;
      Engine().codecOutput = run.record.outputHandle;
      CipherBeginMember(&run.record);
    }
    if (beforeRun_) beforeRun_(run.record);
    run.result = op(&run.record);
    run.endPosition = FileTell(run.record.outputHandle) - kLead;
    FileClose(run.record.inputHandle);
    run.closeResult = FileClose(run.record.outputHandle);
    const std::vector<std::uint8_t> file = ReadHostFile(HostOf(archiveDos));
    if (file.size() >= kLead) run.data.assign(file.begin() + kLead, file.end());
    return run;
  }

  std::string HostOf(const std::string& dos) const {
    std::string host;
    host::ToHostPath(dos.c_str(), host);
    return host;
  }

  // Expands a member that Run produced (its data cut to the packed size)
  // with the engine's decoder; the output, or empty with a failure noted.
  std::vector<std::uint8_t> Expand(const PackRun& run) {
    std::vector<std::uint8_t> packed(run.data.begin(),
                                     run.data.begin() + std::min<std::size_t>(run.data.size(), run.record.packedSize));
    WriteHostFile(Host("BACK.ARQ"), packed);
    const std::int16_t in = FileOpen(Dos("BACK.ARQ").c_str(), kOpenRead);
    const std::int16_t out = FileOpen(Dos("BACK.OUT").c_str(), kOpenWrite | kOpenCreate);
    MemberRecord record = run.record;
    record.inputHandle = in;
    record.outputHandle = out;
    Engine().codecInput = in;
    Engine().codecOutput = out;
    Engine().encryptionActive = (record.flags & kFlagEncrypted) != 0;
    if (Engine().encryptionActive) CipherReset(Engine().password);
    RunningChecksum() = 0xFFFFFFFFu;
    const std::int16_t r = record.method == kMethodStored ? CopyStoredData(&record) : ExpandMemberData(&record);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(RunningChecksum(), run.record.checksum) << "checksum of the packed bytes";
    FileClose(in);
    FileClose(out);
    return ReadHostFile(Host("BACK.OUT"));
  }

  // The tokens the match loop queues for `data` (which must fit one block),
  // read from the token queue before any block is written: this works for
  // inputs too small to pay, whose stream would overrun.
  std::vector<StreamToken> QueuedTokens(const std::vector<std::uint8_t>& data) {
    std::vector<StreamToken> tokens;
    MemberRecord record = FreshRecord();
    if (!OpenPair(data, Dos("OUT.ARQ"), &record)) {
      ADD_FAILURE() << "cannot open the files";
      return tokens;
    }
    Engine().codecInput = record.inputHandle;
    Engine().codecOutput = record.outputHandle;
    EncoderState& e = Encoder();
    e.overrun = false;
    Codec().bytesDone = 0;
    EXPECT_TRUE(MatchFinderAllocate());
    TrieSetUp();
    EXPECT_EQ(TokenQueueStart(), 0);
    MatchFinderStart();
    RunMatchLoop(&record);
    std::size_t at = 0;
    unsigned flags = 0;
    unsigned count = 0;
    for (unsigned s = 0; s < kMainSymbolCount; ++s) count += e.tables->mainCounts[s];
    for (unsigned i = 0; i < count; ++i) {
      flags = (i % 8 == 0) ? e.queue[at++] : flags << 1;
      StreamToken t;
      if (flags & 0x80) {
        t.symbol = 256u + e.queue[at];
        t.distance = ((static_cast<unsigned>(e.queue[at + 1]) << 8) | e.queue[at + 2]) + 1;
        at += 3;
      } else {
        t.symbol = e.queue[at++];
      }
      tokens.push_back(t);
    }
    TokenQueueFinish();
    MatchFinderRelease();
    FileClose(record.inputHandle);
    FileClose(record.outputHandle);
    return tokens;
  }

  // The member's packed bytes.
  static std::vector<std::uint8_t> Packed(const PackRun& run) {
    return std::vector<std::uint8_t>(run.data.begin(),
                                     run.data.begin() + std::min<std::size_t>(run.data.size(), run.record.packedSize));
  }

  std::vector<EventSeen> events_;
  std::function<void(MemberRecord*, std::int16_t, std::int32_t)> onEvent_;
  std::function<void(MemberRecord&)> beforeRun_;
  static inline EncoderFixture* self_ = nullptr;
};

}  // namespace stub16::test
