/*
 * Deletes the members that the user's patterns pick, by turning the patterns into delete entries
 * and running one write session of the engine over the archive. RunDelete marks the doomed members
 * first, then DeleteEntries works out entries that take none of the members that stay. The
 * engine's events come through a plain callback to the DeleteRun that g_run points to, which
 * gathers result lines, the count of kept members and an exit code. Attach has to come before
 * ProcessArchive, and Finish needs the results of both processing and closing. A failed or
 * interrupted session restores the target; otherwise it is committed before results are printed.
 */
#include "tools/arq/delete.h"

#include <cstdio>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "codec/cipher.h"
#include "engine/engine.h"
#include "tools/arq/cause.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/password.h"
#include "tools/arq/paths.h"
#include "tools/arq/rewrite.h"
#include "tools/arq/selection.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

// Changes only ASCII a to z, so the bytes of other characters stay as they are and the result does
// not depend on the locale.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// A trailing separator counts too: "docs/" is trimmed to "docs", and the changed length gives
// true. "docs/a" is true by the separator inside it, plain "docs" is false.
bool HasDirectoryPart(const std::string& pattern) {
  std::string trimmed = pattern;
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  return trimmed.size() != pattern.size() || trimmed.find_first_of("/\\") != std::string::npos;
}

// The delete entries for the session, which runs without the recursive
// switch so that an entry can name a whole member. A pattern without a
// directory goes to the engine as it is when the engine's match of whole
// names picks exactly what the user's pattern picks; otherwise each member
// it picks gets an entry of its own. An entry that would also take a member
// that stays is left out, and that member's name goes to *cannot.
std::vector<std::string> DeleteEntries(const DeleteOptions& options, const std::vector<OldMember>& members,
                                       const std::unordered_set<std::string>& doomed,
                                       std::vector<std::string>* cannot) {
  // A set, so patterns that lead to the same upper-cased entry, such as "a.txt" and "A.TXT", hand
  // it to the engine once.
  std::set<std::string> entries;
  std::vector<std::string> literal;
  for (const std::string& given : options.patterns) {
    const MemberSelection single({given});
    // The engine's matcher differs from arq's ("*" does not backtrack, "+"
    // is a wildcard), so the pattern goes to it as it is only where both
    // agree on every member.
    const std::string engine = Upper(given);
    bool direct = !HasDirectoryPart(given) && !engine.empty() && CheckPattern(engine.c_str()) == 0;
    // One disagreement is enough to drop the direct way. If the user's "docs" picks a member below
    // that directory and the engine's DOCS does not match it, direct turns false and the picked
    // members are listed by name instead.
    for (std::size_t i = 0; direct && i < members.size(); ++i) {
      const bool byEngine = MatchSelection(engine.c_str(), members[i].name.c_str(), false) == 0;
      direct = byEngine == single.Picks(members[i].name);
    }
    if (direct) {
      entries.insert(Upper(engine));
      continue;
    }
    for (const OldMember& member : members) {
      if (single.Picks(member.name)) literal.push_back(member.name);
    }
  }
  // Several staying members can share one key, hence the multimap. The key narrows the search to
  // likely clashes; MatchSelection then decides whether the entry would really take the member.
  std::unordered_multimap<std::string, const std::string*> staying;
  for (const OldMember& member : members) {
    if (doomed.count(Upper(member.name)) == 0) staying.emplace(WholeNameKey(member.name), &member.name);
  }
  std::set<std::string> refused;
  for (const std::string& name : literal) {
    const std::string pattern = WholeNamePattern(name);
    // A pattern of kNameField characters or more is never entered, so its member stays.
    bool exact = pattern.size() < static_cast<std::size_t>(kNameField);
    const auto range = staying.equal_range(WholeNameKey(name));
    for (auto it = range.first; exact && it != range.second; ++it) {
      if (MatchSelection(pattern.c_str(), it->second->c_str(), false) == 0) exact = false;
    }
    if (exact) {
      // A name picked by two patterns is refused once only, so it is reported once.
      entries.insert(Upper(pattern));
    } else if (refused.insert(Upper(name)).second) {
      cannot->push_back(name);
    }
  }
  return {entries.begin(), entries.end()};
}

// What the delete session hears from the engine.
class DeleteRun {
 public:
  DeleteRun(bool passwordGiven, PasswordPrompt prompt) : passwordGiven_(passwordGiven), prompt_(prompt) {}

  void Attach();
  void Detach();
  std::int16_t OnEvent(MemberRecord* record, std::int16_t code, std::int32_t value);
  void Finish(std::int16_t processed, std::int16_t closed);

  bool Failed() const { return failed_; }
  ExitCode Code() const { return outcome_.Code(); }
  int Deleted() const { return static_cast<int>(lines_.size()); }
  int Kept() const { return kept_; }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  void Fail(const std::string& reason) {
    outcome_.Raise(kExitDamaged);
    // The first failure is the cause; what follows from it says nothing new.
    if (!failed_) std::fprintf(stderr, "arq: %s\n", reason.c_str());
    failed_ = true;
  }

  bool passwordGiven_;
  PasswordPrompt prompt_;
  bool failed_ = false;
  int kept_ = 0;
  Outcome outcome_;
  std::vector<std::string> lines_;
};

// The engine's callback carries no object, so the active run is kept here; only one can be
// attached at a time.
DeleteRun* g_run = nullptr;

std::int16_t EventThunk(MemberRecord* record, std::int16_t code, std::int32_t value) {
  return g_run != nullptr ? g_run->OnEvent(record, code, value) : 0;
}

void DeleteRun::Attach() {
  g_run = this;
  SetCallback(kSlotEvent, EventThunk);
  SetCallback(kSlotQuery, nullptr);
}

void DeleteRun::Detach() {
  SetCallback(kSlotEvent, nullptr);
  g_run = nullptr;
}

// An interruption is passed on through the record's status, at whichever event comes next. The
// record is read on every event, so it must not be null.
std::int16_t DeleteRun::OnEvent(MemberRecord* record, std::int16_t code, std::int32_t) {
  if (Interrupted()) record->status = kStatusCancel;
  const std::string name = ArchiveForm(record->name);
  switch (code) {
    case kEvDeleted:
      lines_.push_back("deleted   " + Printable(name));
      return 0;
    case kEvPasswordWanted:
      if (!passwordGiven_) {
        // The prompt is used only when no password came with the options. If it yields none,
        // nothing is set and the engine goes on with what it has.
        std::string password;
        if (prompt_.Ask(name, &password)) SetPassword(password.c_str());
        // The interruption may have come while the prompt was waiting, after the check at the top.
        if (Interrupted()) record->status = kStatusCancel;
      }
      return 0;
    case kErrPassword:
      // A member kept for want of a password is no failure: the session goes on, and the other
      // deletions still count.
      ++kept_;
      outcome_.Raise(kExitSkipped);
      std::fprintf(stderr, "arq: %s: encrypted, and no fitting password was given; kept\n", Printable(name).c_str());
      return 0;
    case kErrIncomplete:
    case kErrWrite:
      Fail(WorkFileFailure("the new archive could not be written in full"));
      return 0;
    case kErrNoSpace:
      Fail("not enough free space for the new archive");
      return 0;
    case kErrNoMemory:
      Fail("out of memory");
      return 0;
    default:
      return 0;
  }
}

// An interrupted run is marked failed without a message, as RunDelete words that one itself. A
// closing error is reported only if nothing failed before it.
void DeleteRun::Finish(std::int16_t processed, std::int16_t closed) {
  if (Interrupted()) {
    failed_ = true;
    return;
  }
  if (processed < 0 && !failed_) Fail(WithCause("the archive could not be rewritten"));
  if (closed < 0 && !failed_) Fail(WithCause("the new archive could not be put in place"));
}

// A directory's name removes a whole subtree: the summary says which
// patterns did, so that nobody takes them for single members.
void PrintSummary(const DeleteRun& run, const MemberSelection& selection) {
  std::string line = std::to_string(run.Deleted()) + (run.Deleted() == 1 ? " member" : " members") + " deleted";
  if (run.Kept() > 0) line += ", " + std::to_string(run.Kept()) + " kept";
  const std::vector<std::string> directories = selection.DirectoryPatterns();
  // Three members deleted and one kept by the pattern "docs" give "3 members deleted, 1 kept
  // (docs: a directory, everything below it)". With nothing deleted the directories are not
  // mentioned.
  if (run.Deleted() > 0 && !directories.empty()) {
    std::string names;
    for (const std::string& given : directories) names += (names.empty() ? "" : ", ") + Printable(given);
    line += " (" + names + (directories.size() == 1 ? ": a directory, everything below it)"
                                                    : ": directories, everything below them)");
  }
  std::printf("%s\n", line.c_str());
}

}  // namespace

ExitCode RunDelete(const DeleteOptions& options) {
  MemberSelection selection(options.patterns);
  std::string error;
  if (!selection.Valid(&error)) {
    std::fprintf(stderr, "arq: bad pattern: %s\n", Printable(error).c_str());
    return kExitUsage;
  }
  PasswordSetting password;
  if (!LoadPassword(options.passwordFile, &password, &error)) {
    std::fprintf(stderr, "arq: %s\n", error.c_str());
    return kExitUsage;
  }
  ArchiveTarget target;
  if (const ExitCode failed = target.Prepare(options.archive, false); failed != kExitOk) return failed;

  std::unordered_set<std::string> doomed;
  for (const OldMember& member : target.Members()) {
    if (!selection.Picks(member.name)) continue;
    selection.Note(member.name);
    doomed.insert(Upper(member.name));
  }
  Outcome outcome;
  std::vector<std::string> cannot;
  // With nothing doomed there are no entries, so no session is opened and the run keeps its zero
  // counts.
  const std::vector<std::string> entries =
      doomed.empty() ? std::vector<std::string>{} : DeleteEntries(options, target.Members(), doomed, &cannot);
  for (const std::string& name : cannot) {
    std::fprintf(stderr, "arq: %s: its name differs from one that stays only in \"/\", \":\" or brackets, "
                 "which the engine cannot tell apart; kept\n", Printable(ArchiveForm(name.c_str())).c_str());
    outcome.Raise(kExitSkipped);
  }

  DeleteRun run(password.given, PasswordPrompt(CanAsk()));
  if (!entries.empty()) {
    WriteSession engine;
    if (const ExitCode failed = engine.Open(target, 0); failed != kExitOk) return failed;
    bool ok = true;
    // The first call that fails stops the rest, the password included, since each depends on ok.
    for (const std::string& entry : entries) ok = ok && DeleteMembers(entry.c_str()) == 0;
    if (password.given) ok = ok && SetPassword(password.bytes.c_str()) == 0;
    if (!ok) {
      std::fprintf(stderr, "arq: out of memory\n");
      return kExitDamaged;
    }
    run.Attach();
    const std::int16_t processed = ProcessArchive();
    const std::int16_t closed = engine.Close();
    // Detached only after closing, so events raised while the archive is closed still reach the
    // run.
    run.Detach();
    run.Finish(processed, closed);
  }
  // Interrupted is asked again because the signal can arrive after Finish has looked.
  if (run.Failed() || Interrupted()) {
    target.Restore();
    if (Interrupted()) {
      std::fprintf(stderr, "arq: interrupted; %s not changed\n", Printable(target.Shown()).c_str());
    } else {
      std::fprintf(stderr, "arq: %s: not changed\n", Printable(target.Shown()).c_str());
    }
    return kExitDamaged;
  }
  target.Commit(true);

  outcome.Raise(run.Code());
  if (!options.quiet) {
    // Held back until the commit, so no member is shown as deleted from an archive that was left
    // unchanged.
    for (const std::string& line : run.Lines()) std::printf("%s\n", line.c_str());
    // Flushed so that the lines come before the messages on stderr when both go to the same place.
    std::fflush(stdout);
  }
  for (const std::string& pattern : selection.Unmatched()) {
    std::fprintf(stderr, "arq: no member matches %s\n", Printable(pattern).c_str());
    outcome.Raise(kExitSkipped);
  }
  if (!options.quiet) PrintSummary(run, selection);
  return outcome.Code();
}

}  // namespace stub16::arq
