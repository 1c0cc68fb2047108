// The look-ahead of an add phase with several jobs: the files the scans of
// its add entries deliver next are read on the engine's thread and packed
// into memory on worker threads, while the member loop writes them one by
// one, entry by entry, in scan order, as it always does. The window reaches
// past the end of an entry into the scans of the next ones, so a list of
// entries of one file each (a shell's list of names) is packed on every job
// as one entry of many files is. Nothing a job or a scan ahead does is seen
// outside until the loop takes it: events, questions and every write of the
// work file stay on the engine's thread, in their order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/pack_job.h"
#include "engine/engine_state.h"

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

// Starts a look-ahead over the add entries (kind kEntryAdd) of the list at
// `selection`, in list order, with `jobs` workers; null when it cannot be
// had (the add phase then runs without one). The look-ahead begins and ends
// the scans of the entries itself (ScanBegin with the engine's recursive
// switch): while it lives, nothing else scans. The entries it has not begun
// scanning must stay in the list, their patterns as they are.
AddLookAhead* StartLookAhead(unsigned jobs, const SelectionEntry* selection);
// Gives up what is still running, ends the workers and the scan it holds
// and frees everything. The events of scans ahead that the loop did not
// reach are dropped, as those scans would not have run.
void EndLookAhead(AddLookAhead* ahead);
// The member loop reaches the next add entry: the events of its scan's
// beginning are raised, and the result of its ScanBegin is returned (as
// ScanBegin returns it; negative: the entry's scan failed).
std::int16_t BeginEntry(AddLookAhead* ahead);
// The next file of the current entry's scan, after the scan's own events up
// to it; null at the end of the entry's files (after the scan's last
// events). The file stays at the front until DropFront.
const AheadFile* NextFile(AddLookAhead* ahead);
// Waits for the job of the front file; the front's data and flags are final
// after it.
void WaitFront(AddLookAhead* ahead);
void DropFront(AddLookAhead* ahead);
// Whether the current entry's scan met a directory it could not list before
// the files handed out so far (or at its end, once NextFile returned null).
bool LookAheadIncomplete(const AddLookAhead* ahead);

// Test settings: the largest file read ahead and the most packed bytes a
// job keeps (0: the defaults).
void SetLookAheadLimits(std::uint32_t largestFile, std::uint32_t packedBytes);

}  // namespace stub16
