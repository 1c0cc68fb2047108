// The look-ahead of an add entry with several jobs: the files the scan
// delivers next are read on the engine's thread and packed into memory on
// worker threads, while the member loop writes them one by one, in scan
// order, as it always does. Nothing a job does is seen outside until the
// loop takes it for the member: events, questions and every write of the
// work file stay on the engine's thread, in their order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/pack_job.h"

namespace stub16 {

// What the look-ahead knows of the file at its front.
struct AheadFile {
  const char* path = nullptr;
  // Null when nothing was packed ahead (the file could not be read ahead,
  // was too large, the job gave up): the member is packed as without jobs.
  const PackedData* data = nullptr;
  // The text flags of the bytes read ahead (with data or without it); valid
  // when `flagsKnown`, for a file of the size and time in `data`'s fields.
  bool flagsKnown = false;
  std::int16_t textFlags = 0;
  std::uint32_t seenSize = 0;
  std::uint32_t seenTime = 0;
};

class AddLookAhead;

// Starts a look-ahead for the scan begun last (ScanBegin), with `jobs`
// workers; null when it cannot be had (the entry then runs without one).
AddLookAhead* StartLookAhead(unsigned jobs);
// Gives up what is still running, ends the workers and frees everything.
void EndLookAhead(AddLookAhead* ahead);
// The next file of the scan, after the scan's own events up to it; null at
// the end of the scan. The file stays at the front until DropFront.
const AheadFile* NextFile(AddLookAhead* ahead);
// Waits for the job of the front file; the front's data and flags are final
// after it.
void WaitFront(AddLookAhead* ahead);
void DropFront(AddLookAhead* ahead);
// Whether the scan met a directory it could not list before the files
// handed out so far (or at its end, once NextFile returned null).
bool LookAheadIncomplete(const AddLookAhead* ahead);

// Test settings: the largest file read ahead and the most packed bytes a
// job keeps (0: the defaults).
void SetLookAheadLimits(std::uint32_t largestFile, std::uint32_t packedBytes);

}  // namespace stub16
