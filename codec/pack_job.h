// A member's data packed ahead into memory, on any thread, and the engine
// thread's taking of it in place of compressing the file itself.
//
// The encoder's output depends only on the bytes it reads, so data packed
// from a copy of the file is the data PackMemberData would write. What the
// encoder did on its way (each piece handed to the output, each progress
// report) is kept in order as steps, so that the engine thread writes the
// same pieces and raises the same events, at the same points, as when it
// compresses the file itself: a full disk, a cancel request or an overrun
// then ends the member exactly where it would have ended.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// A piece of `value` packed bytes for the output, or (progress) a report of
// `value` source bytes read.
struct PackStep {
  std::uint32_t value;
  bool progress;
};

struct PackedData {
  // Set before CompressToMemory.
  const std::uint8_t* source = nullptr;
  std::uint32_t sourceSize = 0;
  std::uint32_t capacity = 0;        // most packed bytes kept; past it the work is given up
  const std::atomic<bool>* abandon = nullptr;  // set: give up at the next read
  std::uint32_t seenSize = 0;        // the status of the file the source was read from
  std::uint32_t seenTime = 0;

  // Results.
  bool complete = false;             // the encoder ran to the end: the data below may be used
  bool overrun = false;              // the packed bytes caught up with the source: stored
  std::uint32_t packedSize = 0;      // bytes written (up to the overrun, when there was one)
  std::uint32_t bytesRead = 0;
  std::uint32_t checksum = 0;        // as the record takes it
  std::uint8_t* packed = nullptr;    // packedSize bytes (host::Alloc)
  std::uint32_t packedCapacity = 0;
  PackStep* steps = nullptr;         // host::Alloc
  std::uint32_t stepCount = 0;
  std::uint32_t stepCapacity = 0;
};

// Compresses data->source as CompressMemberData compresses a file, into
// data->packed, with this thread's encoder. Neither the file table, nor the
// engine's state, nor events are touched: this may run on a worker thread.
// Sets data->complete when the result may stand for the member's data.
void CompressToMemory(PackedData* data);
// Frees the packed bytes and the steps.
void ReleasePackedData(PackedData* data);

// Offers, for the next PackMemberData on this thread, data packed ahead
// from the file its input handle reads. PackMemberData takes the offer
// (null clears it) and uses the data only where the result is certain to be
// the one compressing the file gives: the same size and time, no cipher, a
// fixed disk, the packed bytes within the room left below the archive limit.
void OfferPackedData(const PackedData* data);
// The offer, taken away (null when there is none).
const PackedData* TakePackedOffer();

// In place of CompressMemberData, on the engine thread: writes the pieces to
// `output` and raises the progress events in the order the encoder made
// them, and fills the record and the encoder's overrun as compressing would.
// Same results as CompressMemberData.
std::int16_t ReplayPackedData(MemberRecord* record, const PackedData& data, std::int16_t output);

}  // namespace stub16
