// The add phase of ProcessArchive: every add entry of the selection list, in
// list order, packs the files its pattern finds into the work file, before
// the member loop carries the old members over.
#include "building/add_phase.h"

#include "building/add_jobs.h"
#include "building/add_phase_internal.h"
#include "engine/engine_state.h"
#include "services/services.h"

namespace stub16 {

namespace {

// An add entry that replaces no old member: its pattern becomes an empty
// set, which matches no name. The entry stays in the list, so the member
// loop still sees an entry that is never satisfied.
bool ClaimNothing(SelectionEntry* entry) {
  char* pattern = static_cast<char*>(MemAlloc(3));
  if (pattern == nullptr) return false;
  pattern[0] = '[';
  pattern[1] = ']';
  pattern[2] = '\0';
  MemFree(entry->pattern);
  entry->pattern = pattern;
  SelectionListChanged();
  return true;
}

// Puts a list of entries in front of the entry `*link` points to; `link`
// then points to the link of that entry again.
void InsertBefore(SelectionEntry**& link, EntryList& list) {
  if (list.head == nullptr) return;
  *list.tail = *link;
  *link = list.head;
  link = list.tail;
  list = EntryList{};
  SelectionListChanged();
}

}  // namespace

std::int16_t RunAddPhase(MemberRecord* record, bool* rewriteNeeded) {
  EngineState& e = Engine();
  if (e.readOnly) return 0;
  const std::int16_t archive = record->inputHandle;
  const std::int16_t work = record->outputHandle;
  std::int16_t result = 0;
  bool stopped = false;
  BeginMemberTable();
  // One look-ahead for every entry: its window reaches into the next
  // entries' files, so entries of one file each are packed on every job.
  AddLookAhead* ahead = LookAheadWanted() ? StartLookAhead(static_cast<unsigned>(e.jobs), e.selection) : nullptr;
  for (SelectionEntry** link = &e.selection; *link != nullptr && result == 0; link = &(*link)->next) {
    SelectionEntry* entry = *link;
    if (entry->kind != kEntryAdd) continue;
    *rewriteNeeded = true;
    if (stopped) {
      // After a stop later entries add nothing, and so they replace nothing.
      AnnounceAdded(entry->pattern, 0);
      e.modified = true;
      if (!ClaimNothing(entry)) result = kErrNoMemory;
      continue;
    }
    AddEntryRun run;
    run.entry = entry;
    run.ahead = ahead;
    result = RunAddEntry(record, &run);
    if (result == 0 && (run.stopped || run.incomplete)) {
      // Cut short, or blind to a directory it could not list (whose files
      // it cannot tell), the entry replaces only the members it wrote in
      // full; the add phase goes on after a directory it could not list.
      if (run.stopped) stopped = true;
      // Later entries scan nothing: what was read ahead of them is given up.
      if (stopped && ahead != nullptr) {
        EndLookAhead(ahead);
        ahead = nullptr;
      }
      InsertBefore(link, run.written);
      if (!ClaimNothing(entry)) result = kErrNoMemory;
    }
    InsertBefore(link, run.kept);
    ReleaseEntries(run.written.head);
    ReleaseEntries(run.kept.head);
  }
  EndLookAhead(ahead);
  EndMemberTable();
  record->inputHandle = archive;
  record->outputHandle = work;
  record->status = kStatusNormal;
  return result;
}

}  // namespace stub16
