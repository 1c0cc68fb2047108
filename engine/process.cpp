// ProcessArchive: the add phase, then the member loop that extracts, deletes,
// carries over or passes over each member of the archive.
#include <cstring>

#include "building/add_phase.h"
#include "codec/cipher.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/extract_internal.h"
#include "engine/extract_jobs.h"
#include "engine/selection_index.h"
#include "services/services.h"

namespace stub16 {

namespace {

bool ValidHandle(std::int16_t h) { return h >= 0 && h < kFileSlots; }

struct MemberLoop {
  EngineState& e;
  MemberRecord* record;
  bool rewrite = false;         // unclaimed members go into the work file
  bool firstContinues = false;  // adding and deleting are refused
  bool stop = false;
  SelectionIndex index;

  SelectionEntry* ClaimingEntry() {
    if (index.Stale()) index.Build();
    return index.Claiming(record->name, e.recursive);
  }

  // A literal extraction entry is done after its first member; the walk
  // ends once every entry is.
  void Satisfy(SelectionEntry* entry) {
    if (entry->kind != kEntrySatisfied) --index.Unsatisfied();
    entry->kind = kEntrySatisfied;
    if (index.Unsatisfied() <= 0) stop = true;
  }

  // Header and data of the current member into the work file, from its
  // first data byte `dataStart`, under its stored name.
  std::int16_t CarryOver(std::int32_t dataStart, const char* storedName, std::uint16_t storedLength) {
    std::strcpy(record->name, storedName);
    record->nameLength = storedLength;
    if (FileSeek(e.archiveHandle, dataStart, 0) < 0) return kErrFailed;
    // A member whose data is not all there would be copied short.
    if (const std::int16_t extent = MemberDataExtent(record); extent != kExtentFits) {
      RaiseEvent(record, ReportDamage(kErrBadHeader), extent);
      return kErrBadHeader;
    }
    // The new archive, its end record included, must stay within the limit
    // that every walk holds it to.
    const std::int64_t at = FileTellWide(e.workHandle);
    const std::int64_t end = at + 2 * kHeaderBase + storedLength + static_cast<std::int64_t>(record->packedSize);
    if (at < 0 || end > e.archiveLimit) {
      RaiseEvent(record, kErrArchiveLimit, 0);
      return kErrArchiveLimit;
    }
    record->outputHandle = e.workHandle;
    return CopyMember(e.archiveHandle, e.workHandle, record);
  }

  // A member claimed by a delete entry. True when it is dropped.
  bool Delete() {
    if (e.readOnly || firstContinues) return false;
    if ((record->flags & kFlagEncrypted) && !PasswordMatches(record)) {
      RaiseEvent(record, kEvPasswordWanted, 0);
      if (!PasswordMatches(record)) {
        RaiseEvent(record, kErrPassword, 0);
        return false;
      }
    }
    RaiseEvent(record, kEvDeleted, 0);
    e.modified = true;
    return true;
  }
};

std::int16_t Finish(MemberRecord* record, std::int16_t result) {
  RaiseEvent(record, kEvProcessEnd, 0);
  MemFree(record);
  return result;
}

}  // namespace

std::int16_t ProcessArchive() {
  EngineState& e = Engine();
  if (!e.sessionOpen) return kErrNotArchive;
  if (!ValidHandle(e.archiveHandle)) return kErrBadHandle;
  if (!e.readOnly && !ValidHandle(e.workHandle)) return kErrCreate;
  auto* record = static_cast<MemberRecord*>(MemAlloc(sizeof(MemberRecord)));
  if (record == nullptr) return kErrNoMemory;
  *record = FreshRecord();
  RaiseEvent(record, kEvProcessBegin, 0);
  record->inputHandle = e.archiveHandle;
  record->outputHandle = e.workHandle;

  MemberLoop loop{e, record, false, false, false, SelectionIndex{}};
  std::int32_t peekAt = FileTell(e.archiveHandle);
  if (ReadMemberHeader(record) == 0) {
    loop.firstContinues = (record->flags & kFlagContinues) != 0;
    // The walk searches for its first member from here: standing behind the
    // first header it would pass over that member.
    if (FileSeek(e.archiveHandle, peekAt, 0) < 0) return Finish(record, kErrFailed);
  }
  record->status = kStatusNormal;

  if (!e.readOnly && !loop.firstContinues) {
    for (const SelectionEntry* entry = e.selection; entry != nullptr; entry = entry->next) {
      if (entry->kind == kEntryDelete) loop.rewrite = true;
    }
    std::int16_t added = RunAddPhase(record, &loop.rewrite);
    if (added < 0) {
      e.modified = false;
      return Finish(record, kErrFailed);
    }
  }

  std::int32_t start = FindArchiveStart(nullptr, e.archiveHandle);
  if (start == kErrRead) {
    e.modified = false;
    return Finish(record, kErrFailed);
  }
  // A walk from wherever the file happened to stand would pass over members
  // without a word (and a rewrite would drop them).
  if (FileSeek(e.archiveHandle, start < 0 ? 0 : start, 0) < 0) {
    e.modified = false;
    return Finish(record, kErrFailed);
  }

  e.walkEnd = 0;
  e.walkEndPosition = -1;
  ForgetOutputDirectory();
  loop.index.Build();
  // With more than one job, members are expanded ahead on worker threads.
  const std::unique_ptr<ExpandAhead> ahead = ExpandAhead::Start();
  char storedName[kNameField];
  while (!loop.stop) {
    record->inputHandle = e.archiveHandle;
    std::int32_t headerAt = FileTell(e.archiveHandle);
    std::int16_t read = ReadMemberHeader(record);
    if (read < 0) {
      e.walkEnd = read;
      e.walkEndPosition = headerAt;
      break;
    }
    // Rewriting carries members over into one work file; a member spread
    // over further volumes would make the volume switch drop that file.
    // Such an archive is left as it is.
    if (loop.rewrite && !e.readOnly && (record->flags & kFlagContinues)) {
      RaiseEvent(record, kErrVolume, 0);
      e.modified = false;
      return Finish(record, kErrFailed);
    }
    std::memcpy(storedName, record->name, sizeof storedName);
    const std::uint16_t storedLength = record->nameLength;
    const std::int32_t dataStart = FileTell(e.archiveHandle);
    if (ahead != nullptr) ahead->Arrive(record, headerAt, dataStart, loop.index);

    SelectionEntry* entry = loop.ClaimingEntry();
    bool pending = true;
    // In a rewriting session every member that is neither deleted nor
    // replaced by an added file goes into the new archive, also one that was
    // skipped or passed over, so that rewriting never loses a member.
    bool keep = true;
    if (entry != nullptr && entry->kind == kEntryDelete) {
      keep = !loop.Delete();
    } else if (entry != nullptr && entry->kind == kEntryAdd) {
      keep = false;
    } else if (entry != nullptr && entry->kind == kEntryExtract) {
      ClaimOutcome outcome = ExtractClaimedMember(record, entry);
      if (outcome == ClaimOutcome::Failed) {
        // The old archive stays as it was: a rewrite that failed part way
        // must not replace it.
        e.modified = false;
        return Finish(record, kErrFailed);
      }
      if (outcome == ClaimOutcome::Extracted) pending = false;
      if (IsLiteralPattern(entry->pattern)) loop.Satisfy(entry);
    }

    if (keep && loop.rewrite && !e.readOnly) {
      if (loop.CarryOver(dataStart, storedName, storedLength) < 0) {
        e.modified = false;
        return Finish(record, kErrFailed);
      }
      pending = false;
    }
    if (pending) {
      // Expansion may have consumed some or all of the data; skipping always
      // starts again from the member's first data byte.
      std::memcpy(record->name, storedName, sizeof storedName);
      record->nameLength = storedLength;
      record->inputHandle = e.archiveHandle;
      // A positive result is a failed volume switch: the walk cannot go on,
      // and a rewrite that has not reached the later members keeps the old
      // archive.
      if (FileSeek(e.archiveHandle, dataStart, 0) < 0 || SkipMemberData(record) != 0) {
        if (loop.rewrite && !e.readOnly) {
          e.modified = false;
          return Finish(record, kErrFailed);
        }
        // The walk ends at this member as a header walk ends there: damaged
        // (a size no seek can follow), not as a clean end.
        if (e.walkEnd == 0 && !(record->flags & kFlagContinues)) {
          e.walkEnd = ReportDamage(kErrBadHeader);
          e.walkEndPosition = headerAt;
        }
        loop.stop = true;
      }
    }
    if (record->status != kStatusNormal) {
      loop.stop = true;
      if (record->status != kStatusCancel && record->status != kStatusStopped) record->status = kStatusStopped;
    }
  }

  if (record->status == kStatusCancel || record->status == kStatusStopped) {
    RaiseEvent(record, record->status, 0);
    // A rewrite that stops part way has not carried the later members over:
    // the old archive stays as it was.
    if (loop.rewrite) e.modified = false;
  }
  if (e.modified) {
    record->outputHandle = e.workHandle;
    record->name[0] = '\0';
    WriteMemberHeader(record);
  }
  e.sessionOpen = false;
  return Finish(record, 0);
}

}  // namespace stub16
