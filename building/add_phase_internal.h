// Between the add phase and the run of one add entry.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace stub16 {

class AddLookAhead;

// Literal selection entries made by the add phase, in order.
struct EntryList {
  SelectionEntry* head = nullptr;
  SelectionEntry** tail = &head;
};

// One add entry being run. An add entry replaces every old member its
// pattern matches; where the entry did not get to replace a member, lists of
// literal entries narrow that claim, so the old member stays:
//  - `written`: the names of the members written in full (add entries), which
//    alone replace old members when the entry is cut short by a stop;
//  - `kept`: names found on disk whose file could not be opened (satisfied
//    entries), put in front of the entry so they claim the old member first.
struct AddEntryRun {
  const SelectionEntry* entry = nullptr;
  EntryList written;
  EntryList kept;
  std::int32_t added = 0;
  bool stopped = false;     // a member failed or the caller asked to stop
  bool incomplete = false;  // a directory of the scan could not be listed
  // The phase's look-ahead, which scans the entries and reads their files
  // ahead (null: the entry scans its pattern itself and packs each file
  // when it is written).
  AddLookAhead* ahead = nullptr;
};

// Scans the entry's pattern (or takes its files from the look-ahead, which
// was given every add entry and is at this one) and adds each file found.
// 0, or negative when the entry could not be carried out (no memory for the
// scan or the bookkeeping, no base directory, -35: the archive would pass
// its limit): the operation then fails as a whole.
std::int16_t RunAddEntry(MemberRecord* record, AddEntryRun* run);

// Whether the phase's files are packed ahead on several jobs: only where the
// result can be the one packing them when they are written gives.
bool LookAheadWanted();

// Event 53 for an entry: a fresh record holding its pattern, and the count.
void AnnounceAdded(const char* pattern, std::int32_t added);

// For the life of an add phase, FindMember looks names up in a table of the
// old archive's members, made by its first call, instead of walking the
// archive for each one. The old archive must not change meanwhile.
void BeginMemberTable();
void EndMemberTable();

// Releases entries made by the add phase (and their patterns).
void ReleaseEntries(SelectionEntry* entry);

}  // namespace stub16
