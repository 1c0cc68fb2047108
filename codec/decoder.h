// Bit input and the decoder of compressed member data; the stored copy.
#pragma once

#include <atomic>
#include <cstdint>

#include "codec/bit_input.h"
#include "engine/engine_base.h"

namespace stub16 {

// Where a member's packed bytes come from and where its expanded bytes go.
// Unset (no input), the codec's input and output handles of the file table,
// the cipher and the engine's events; an expanding job on a worker thread
// sets its own, since the file table, the cipher and the events belong to
// the engine's thread. A job never deciphers and raises no event.
struct DecoderIo {
  host::Stream* input = nullptr;  // stands at the member's first data byte
  // Takes n expanded bytes; false when they were not all taken. Null: the
  // bytes are dropped (only the checksum counts).
  bool (*write)(void* context, const std::uint8_t* bytes, std::uint32_t n) = nullptr;
  void* context = nullptr;
  // Set by the engine's thread when the result is no longer wanted: the
  // expansion ends at its next chunk, cancelled.
  const std::atomic<bool>* abandon = nullptr;
  // On the engine's thread: the member's first quietBytes of output were
  // already delivered (by a job that gave up part way); they are expanded
  // again for the bit input and the checksum, but neither raise their event
  // nor go out again.
  std::uint32_t quietBytes = 0;
};

// One per thread.
DecoderIo& ThreadDecoderIo();

constexpr unsigned kWindowSize = 4096;  // largest distance, and the chunk size
// Room behind a chunk for the match copy's word-wide overrun.
constexpr unsigned kCopySlack = 16;
// The buffer ExpandChunk works in: the previous chunk (the window a match
// reaches back into), the chunk being produced, and the slack.
constexpr unsigned kExpandBufferSize = 2 * kWindowSize + kCopySlack;

// The stored copy moves its bytes in blocks of this size and reports its
// progress every kStoredBlocksPerEvent blocks.
constexpr std::uint16_t kStoredBlock = 4096;
constexpr int kStoredBlocksPerEvent = 8;

// Expands a method-2 member from the codec input handle to the codec output
// handle: 0, -3 (no buffer or tables), -30 (cancelled), -13 (a write or the
// output hook failed), or -6 for a damaged stream - also one that does not
// end where the member's sizes say (see ExpandFinish).
std::int16_t ExpandMemberData(MemberRecord* record);
// Copies a method-1 member: 0, -3, -30, -13 when a write fails, or -6 when
// its packed and original sizes differ or its data ends early.
std::int16_t CopyStoredData(MemberRecord* record);

// Takes the decoder's tables when they are not there yet (-3 when they
// cannot be had) and starts the bit input and a member: 0 or -3. The caller
// has set bytes left, the running checksum and the cipher.
std::int16_t ExpandBegin();
// Raises event 3 (value: the bytes-done counter) and produces the member's
// next `count` (1..4096) bytes at buffer + kWindowSize; `buffer` holds
// kExpandBufferSize bytes and is the same for every call of a member. Every
// call but the last asks for 4096 bytes. 0, or -6 for a damaged stream.
std::int16_t ExpandChunk(MemberRecord* record, std::uint16_t count, std::uint8_t* buffer);
// After the member's last chunk: 0 when the stream ended exactly as an
// encoder ends one - its last block and match used up, every packed byte
// taken and no more than the final padding bits left - else -6. The
// checksum covers the packed bytes only, so a damaged size field shows here
// and nowhere else.
std::int16_t ExpandFinish(const MemberRecord* record);

}  // namespace stub16
