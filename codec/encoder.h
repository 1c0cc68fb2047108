// The encoder of compressed member data: a string trie over the last 4096
// positions finds matches, a one-step lazy rule picks literals or matches,
// the tokens are queued in blocks and written with static Huffman codes.
//
// The output is fully determined by the input: the trie's tie rules, the
// heap order of the code construction and the repair of over-long codes all
// follow fixed rules, so a file always packs to the same bytes.
//
// The state is engine-wide and exists for one member at a time. Besides
// CompressMemberData, the operations of its parts are declared here so that
// tests can drive them one by one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// Compresses the file on the codec input handle to the codec output handle.
// Sets the packed size, the checksum and (unless the output overran) the
// original size. 0, -3 (tables missing), -30 (cancelled), -12 (the source
// could not be read), -31 (a write to the output fell short).
std::int16_t CompressMemberData(MemberRecord* record);

// ---- Sizes ---------------------------------------------------------------------

constexpr unsigned kEncWindow = 4096;
constexpr unsigned kEncMaxMatch = 256;
constexpr unsigned kEncInputSize = 2 * kEncWindow + kEncMaxMatch;   // 8448
// Zeroed bytes behind the input buffer, so that word-wide comparisons near
// its end read defined memory (their result is cut at the real limit).
constexpr unsigned kEncInputSlack = 8;
constexpr unsigned kEncFirstRead = kEncWindow + kEncMaxMatch;        // 4352

// Trie node numbers: 1..4095 internal, 4096..8191 leaves, 4096 + c roots.
constexpr unsigned kTrieNodes = 4352;           // internal nodes and roots
constexpr unsigned kTrieLeafEnd = 8192;
constexpr std::uint16_t kTriePending = 0x8000;   // latest position: ancestors not told yet

constexpr unsigned kMainSymbolCount = 510;
constexpr unsigned kLengthSymbolCount = 19;
constexpr unsigned kDistanceSymbolCount = 13;
constexpr unsigned kMainNodes = 2 * kMainSymbolCount - 1;     // 1019
constexpr unsigned kLengthNodes = 2 * kLengthSymbolCount - 1; // 37
constexpr unsigned kDistanceNodes = 2 * kDistanceSymbolCount - 1;  // 25

constexpr std::uint16_t kTokenQueueSize = 16384;
// Below this the queue allocation gives up: a group needs 25 bytes and the
// block test keeps 24 in reserve.
constexpr std::uint16_t kTokenQueueMinimum = 256;
// The bit output collects whole bytes here before they are checked against
// the input read, enciphered, checksummed and written in one piece.
constexpr unsigned kOutputBufferSize = 4096;

// ---- State -----------------------------------------------------------------------

// The trie in one block, three parts. The links of every node (parent and
// child chain, six bytes: a descent touches them at every step) for 0..8191,
// 1..4095 internal nodes and 4096..8191 leaves, the roots 4096..4351 using the
// leaves' records of the same numbers; the node data (latest position,
// depth, child count) of the internal nodes and roots 0..4351 only, since a
// leaf is its own position; and the heads of the child chains. Leaves
// carrying no node data keep the block as small as one record per node was
// while leaving room for twice the heads: shorter chains, fewer steps per
// lookup of a child.
struct TrieLink {
  std::uint16_t parent;  // 0: not in the trie
  std::uint16_t next;    // next element of the child chain; free internal nodes: the next free one
  // The predecessor in its chain, as the word index (in the block) of its
  // chain-next field: a node's `next` or a head. Unlinking then needs no
  // test of which of the two it is.
  std::uint16_t prev;
};

struct TrieInfo {
  std::uint16_t latest;  // most recent position through the node, leaf-number form, bit 15 pending
  std::uint8_t depth;    // length of the prefix its strings share; roots: 1
  std::uint8_t childCount;
};

constexpr unsigned kTrieLinkWords = sizeof(TrieLink) / 2;
constexpr unsigned kTrieNextField = 1;     // word of `next` in a link record
constexpr unsigned kTrieHeadCount = 16384;  // a power of two
constexpr std::size_t kTrieInfoOffset = kTrieLeafEnd * sizeof(TrieLink);
constexpr std::size_t kTrieHeadOffset = kTrieInfoOffset + kTrieNodes * sizeof(TrieInfo);
constexpr unsigned kTrieHeadWord = kTrieHeadOffset / 2;   // word index of head 0
constexpr std::size_t kTrieBytes = kTrieHeadOffset + kTrieHeadCount * 2;

// The match finder: input buffer, trie records and the scalars of the loop.
struct MatchFinder {
  std::uint8_t* input = nullptr;   // kEncInputSize + kEncInputSlack bytes
  std::uint8_t* trie = nullptr;    // kTrieBytes: links, node data, heads; then the input
  TrieLink* link = nullptr;        // kTrieLeafEnd records in `trie`
  TrieInfo* info = nullptr;        // kTrieNodes records in `trie`
  std::uint16_t freeHead = 0;      // first free internal node, 0 when none

  unsigned position = 0;           // 4096..8191
  std::int32_t remaining = 0;      // bytes read from the position on
  unsigned matchLength = 0;        // 0..256
  unsigned matchPosition = 0;      // input index (may lie below 4096)
};

// Scratch of the code construction.
struct HuffmanWork {
  std::uint16_t zero[kMainNodes];      // children of tree nodes (index >= n)
  std::uint16_t one[kMainNodes];
  // Entries 1..n (count << 16 | node) and one past the last.
  std::uint32_t heap[kMainSymbolCount + 2];
  std::uint16_t order[kMainSymbolCount];     // leaves as they leave the heap
  std::uint16_t depth[kMainNodes];
  std::uint16_t lengthCount[17];       // leaves per code length 0..16
};

// The codes of one block and the bytes on their way out.
struct BlockTables {
  HuffmanWork work;
  std::uint16_t mainCounts[kMainNodes];
  std::uint16_t lengthCounts[kLengthNodes];
  std::uint16_t distanceCounts[kDistanceNodes];
  std::uint8_t mainLengths[kMainSymbolCount];
  std::uint16_t mainCodes[kMainSymbolCount];
  std::uint8_t smallLengths[kLengthSymbolCount];  // the code-length code, then the distance code
  std::uint16_t smallCodes[kLengthSymbolCount];
  std::uint8_t out[kOutputBufferSize + 16];       // 16: room for one 8-byte store past the limit
};

static_assert(sizeof(BlockTables) <= 65535, "one MemAlloc block");
static_assert(sizeof(TrieLink) == 6 && offsetof(TrieLink, next) == 2 * kTrieNextField && sizeof(TrieInfo) == 4,
              "the chain fields at the words the links name");
static_assert(kTrieInfoOffset % 4 == 0 && kTrieHeadOffset % 2 == 0, "each part aligned for its records");
static_assert(kTrieHeadWord + kTrieHeadCount <= 65536, "every chain field has a 16-bit word index");

// Bit output: the low `bits` bits of `acc` are pending, first bit highest.
// Between tokens fewer than 8 are pending; whole bytes go to `out`.
struct BitOutput {
  std::uint64_t acc = 0;
  unsigned bits = 0;
  std::uint8_t* out = nullptr;
  std::uint8_t* limit = nullptr;       // flush when out reaches it
};

// Where a member's bytes come from and where the packed bytes go. Unset, the
// codec's input and output handles of the file table; a packing job on a
// worker thread sets its own, since the file table and the events belong to
// the engine's thread.
struct EncoderIo {
  // Up to count bytes into `into`; fewer only at the source's end, or after a
  // failure, which sets *failed.
  std::uint16_t (*read)(void* context, std::uint8_t* into, std::uint16_t count, bool* failed) = nullptr;
  // false when the n bytes were not all taken.
  bool (*write)(void* context, const std::uint8_t* bytes, std::uint32_t n) = nullptr;
  // In place of the packing-progress event: the source bytes read so far.
  void (*progress)(void* context, std::uint32_t bytesDone) = nullptr;
  void* context = nullptr;
};

// One per thread: a packing job on a worker thread has its own.
struct EncoderState {
  EncoderIo io;
  MatchFinder finder;
  BlockTables* tables = nullptr;
  std::uint8_t* queue = nullptr;
  std::uint16_t queueSize = 0;
  // The last member's queue was smaller than kTokenQueueSize for want of
  // memory: its blocks end elsewhere, so its bytes differ from a full queue's.
  bool queueCut = false;
  std::uint16_t queuePos = 0;
  std::uint16_t flagIndex = 0;
  std::uint8_t mask = 0;
  BitOutput bits;
  std::uint32_t packedWritten = 0;     // bytes written to the output for this member
  // Most packed bytes the output may take (the room left below the archive
  // limit); once the stream would pass it, writing stops as on an overrun.
  std::uint32_t packedBudget = 0xFFFFFFFFu;
  // The packed output caught up with the input read (or a write failed):
  // nothing more is written and the member is stored instead.
  bool overrun = false;
  bool writeFailed = false;            // a write to the output fell short
  bool readFailed = false;             // the source reported an error, not its end
};

EncoderState& Encoder();
// Clears this thread's per-member counters and flags of the encoder and the
// codec's bytes-done count, before a member's packed bytes are made or
// written again.
void EncoderBeginMember();

// ---- Match finding -------------------------------------------------------------

// Takes the input buffer and the trie tables; false (nothing held) when one
// is missing.
bool MatchFinderAllocate();
void MatchFinderRelease();
// Empties the trie.
void TrieSetUp();
// Reads the first piece of the source and inserts the first position.
void MatchFinderStart();
std::uint16_t TrieFindChild(unsigned q, unsigned c);
void TrieLinkChild(unsigned q, unsigned c, unsigned r);
void TrieSplit(unsigned old);
void TrieInsert();
void TrieRemove();
void AdvancePosition();
// The main loop: lazy matching until the end of the input, a cancel request
// or an overrun.
void RunMatchLoop(MemberRecord* record);
// Inserts every remaining position and decides nothing: the trie's own work,
// for measuring it apart from the tokens and blocks.
void MatchFinderRunToEnd();

// ---- Token queue and block output --------------------------------------------------

// 0, or -3 when the queue or the code tables cannot be had.
std::int16_t TokenQueueStart();
void QueueToken(unsigned symbol, unsigned distanceCode);
void EmitBlock();
// Writes the last block and the final bits (unless overrun) and releases
// the queue and the code tables.
void TokenQueueFinish();

// QueueToken on a given state, inline for the match loop: a call per token,
// and a look-up of the thread's state in each, cost more than the queuing.
// A group takes at most 1 + 8 * 3 bytes: a new one may start only while
// kTokenGroupReserve bytes are free behind it.
constexpr std::uint16_t kTokenGroupReserve = 24;
inline void QueueTokenInto(EncoderState& e, unsigned symbol, unsigned distanceCode) {
  e.mask = static_cast<std::uint8_t>(e.mask >> 1);
  if (e.mask == 0) {
    e.mask = 0x80;
    if (e.queuePos >= e.queueSize - kTokenGroupReserve) {
      EmitBlock();
      if (e.overrun) return;
      e.queuePos = 0;
    }
    e.flagIndex = e.queuePos;
    e.queue[e.queuePos++] = 0;
  }
  std::uint8_t* const q = e.queue;
  BlockTables& t = *e.tables;
  q[e.queuePos++] = static_cast<std::uint8_t>(symbol);
  ++t.mainCounts[symbol];
  if (symbol >= 256) {
    q[e.flagIndex] = static_cast<std::uint8_t>(q[e.flagIndex] | e.mask);
    q[e.queuePos] = static_cast<std::uint8_t>(distanceCode >> 8);
    q[e.queuePos + 1] = static_cast<std::uint8_t>(distanceCode);
    e.queuePos = static_cast<std::uint16_t>(e.queuePos + 2);
    ++t.distanceCounts[std::bit_width(distanceCode)];
  }
}

// Appends the low n (0..16) bits of value.
void WriteBits(unsigned n, unsigned value);
// Hands the collected bytes to the output: at most as many as keep the
// packed size within the input read so far; the rest raises the overrun.
void FlushOutput();

// Builds a canonical code of at most 16 bits for n symbols from their
// counts (which get the tree nodes' counts from index n on). Returns the
// root; a root below n means that fewer than two symbols occur.
std::uint16_t BuildHuffmanCode(HuffmanWork& work, unsigned n, std::uint16_t* counts, std::uint8_t* lengths,
                               std::uint16_t* codes);

// Table writers of a block.
void CountLengthSymbols(BlockTables& t);
void WriteMainLengths(BlockTables& t);
void WriteSmallTable(const std::uint8_t* lengths, unsigned n, unsigned countBits, bool skipField);

}  // namespace stub16
