#include "tools/arq/add_run.h"

#include <cstdio>

#include "engine/engine.h"
#include "platform/host.h"
#include "tools/arq/cause.h"
#include "tools/arq/host_files.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/paths.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

// The engine takes plain functions; one run is active at a time.
AddRun* g_run = nullptr;

std::int16_t EventThunk(MemberRecord* record, std::int16_t code, std::int32_t value) {
  return g_run != nullptr ? g_run->OnEvent(record, code, value) : 0;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

}  // namespace

std::string PackedSizes(std::uint64_t original, std::uint64_t packed) {
  std::string text = std::to_string(original) + " -> " + std::to_string(packed) + " bytes";
  if (original > 0) {
    char ratio[16];
    std::snprintf(ratio, sizeof ratio, ", %.1f%%", 100.0 * static_cast<double>(packed) / static_cast<double>(original));
    text += ratio;
  }
  return text;
}

AddRun::AddRun(const AddPlan& plan, Progress& progress)
    : plan_(plan), progress_(progress), perSource_(plan.Sources().size(), -1) {}

void AddRun::ExpectEntries(std::vector<std::size_t> entrySources) {
  entrySources_ = std::move(entrySources);
  entriesDone_ = 0;
}

void AddRun::Attach() {
  g_run = this;
  SetCallback(kSlotEvent, EventThunk);
  SetCallback(kSlotQuery, nullptr);
}

void AddRun::Detach() {
  SetCallback(kSlotEvent, nullptr);
  g_run = nullptr;
}

void AddRun::BeginMember(const MemberRecord& record, bool replacing) {
  ForgetCause();  // a cause reported for this member must come from this member
  inMember_ = true;
  member_ = ArchiveForm(record.name);
  // An old member of that name may have been taken out by an earlier session.
  replacing_ = replacing || plan_.Replaces(record.name);
  progress_.BeginMember(member_, record.originalSize);
}

void AddRun::EndMember(const MemberRecord& record) {
  inMember_ = false;
  progress_.Advance(record.originalSize);
  progress_.EndMember();
  written_.push_back(Upper(record.name));
  if (replacing_) {
    ++tally_.replaced;
  } else {
    ++tally_.added;
  }
  tally_.original += record.originalSize;
  tally_.packed += record.packedSize;
  char line[64];
  std::snprintf(line, sizeof line, "%-9s ", replacing_ ? "replaced" : "added");
  lines_.push_back(line + Printable(member_) + " (" + PackedSizes(record.originalSize, record.packedSize) + ")");
}

void AddRun::Fail(const std::string& reason) {
  outcome_.Raise(kExitDamaged);
  progress_.Clear();
  // The first failure is the cause; what follows from it says nothing new.
  if (failed_) {
    inMember_ = false;
    return;
  }
  if (inMember_) {
    std::fprintf(stderr, "arq: %s: %s\n", Printable(member_).c_str(), reason.c_str());
    inMember_ = false;
  } else {
    std::fprintf(stderr, "arq: %s\n", reason.c_str());
  }
  failed_ = true;
}

void ReportRefusedName(const std::string& name, std::int32_t value) {
  if (value == 1) {
    std::fprintf(stderr, "arq: %s: gives an empty member name; not added\n", Printable(name).c_str());
  } else {
    std::fprintf(stderr, "arq: %s: member name longer than %d characters; not added\n", Printable(name).c_str(),
                 kMaxMemberName);
  }
}

void AddRun::Refuse(const MemberRecord& record, std::int32_t value) {
  outcome_.Raise(kExitSkipped);
  progress_.Clear();
  ReportRefusedName(ArchiveForm(record.name), value);
}

std::int16_t AddRun::OnEvent(MemberRecord* record, std::int16_t code, std::int32_t value) {
  if (Interrupted()) record->status = kStatusCancel;
  const bool addPhase = entriesDone_ < entrySources_.size();
  switch (code) {
    case kEvPacking:
      if (value == 0 && !inMember_) {
        BeginMember(*record, false);
      } else if (inMember_) {
        progress_.Advance(static_cast<std::uint32_t>(value));
      }
      return 0;
    case kEvReplacing:
      BeginMember(*record, true);
      return 0;
    case kEvPacked:
      if (inMember_) EndMember(*record);
      return 0;
    case kEvFilesAdded:
      if (addPhase) {
        const std::size_t source = entrySources_[entriesDone_++];
        // A path may stand for several entries.
        if (source != kNoSource) perSource_[source] = (perSource_[source] < 0 ? 0 : perSource_[source]) + value;
      }
      return 0;
    case kErrUnusableName:
      // In the member walk these come from the entry that keeps old members;
      // those are carried over whatever their names.
      if (addPhase) Refuse(*record, value);
      return 0;
    case kEvAboutToExpand:
      return 1;  // kept members are carried over, never written out
    case kErrIncomplete:
      if (inMember_) {
        Fail(WorkFileFailure("the archive could not take all of its data"));
      } else {
        Fail(WorkFileFailure("the new archive could not be written in full"));
      }
      return 0;
    case kErrNoSpace:
      Fail("not enough free space for the new archive");
      return 0;
    case kErrArchiveLimit:
      Fail("the archive would pass the 2 GiB limit of the format");
      return 0;
    case kErrMemberTooLarge:
      // Grown past the limit since the plan measured it.
      outcome_.Raise(kExitSkipped);
      progress_.Clear();
      inMember_ = false;
      tooLarge_.push_back(Upper(record->name));
      std::fprintf(stderr, "arq: %s: too large for an archive member (4 GiB or more); not added\n",
                   Printable(ArchiveForm(record->name)).c_str());
      return 0;
    case kErrNoMemory:
      Fail("out of memory");
      return 0;
    case kErrRead:
      // The scan met a file it cannot open (1) or a directory it cannot list
      // (2): that one is left out, its old member stays, the rest goes on.
      if (!inMember_ && (value == 1 || value == 2)) {
        outcome_.Raise(kExitSkipped);
        progress_.Clear();
        std::string host;
        const bool known = host::ToHostPath(record->name, host);
        host = files::Generic(host);
        for (const PlannedFile& file : plan_.Files()) {
          if (known && file.host == host && file.unreadable != 0) return 0;  // the plan reports it
        }
        const std::string shown = known ? ShownPath(host) : std::string(record->name);
        std::fprintf(stderr, "arq: %s; not added\n",
                     WithCause(Printable(shown) + (value == 1 ? ": could not be read" : ": could not be listed"),
                               false).c_str());
        return 0;
      }
      Fail(WithCause("could not be read"));
      return 0;
    case kErrCancelled:
      return 0;
    default:
      if (code < 0 && inMember_) Fail("could not be packed (error " + std::to_string(code) + ")");
      return 0;
  }
}

void AddRun::Finish(std::int16_t processed, std::int16_t walkEnd, std::int16_t closed) {
  if (Interrupted()) {
    failed_ = true;
    return;
  }
  if (inMember_) Fail("could not be added");
  if (processed < 0 && !failed_) Fail(WithCause("the archive could not be rewritten"));
  // The old archive was read in full beforehand; a walk that now ends
  // anywhere but at its end (or an empty file) lost members behind it.
  if (processed == 0 && walkEnd != 0 && walkEnd != kErrEndOfArchive && walkEnd != kErrBadHeader &&
      walkEnd != kErrNotArchive) {
    Fail("the old archive could not be read to its end");
  }
  if (closed < 0 && !failed_) Fail("the new archive could not be put in place");
}

}  // namespace stub16::arq
