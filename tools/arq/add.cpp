#include "tools/arq/add.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "codec/cipher.h"
#include "engine/engine.h"
#include "tools/arq/add_plan.h"
#include "tools/arq/add_run.h"
#include "tools/arq/host_files.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/password.h"
#include "tools/arq/rewrite.h"
#include "tools/arq/terminal.h"
#include "tools/arq/volumes.h"

namespace stub16::arq {

namespace {

// One engine session of a run, its entries in this order: entries that
// keep old members as they are (extraction entries whose members are never
// written out; in a session that rewrites the archive they are carried
// over), claims (add entries over an empty directory: they add nothing and
// take the old members they match out), the entry that keeps every old
// member not taken yet, then one add entry per source.
struct SessionPlan {
  std::int16_t flags = 0;
  std::vector<std::string> keeps;
  std::vector<std::string> claims;
  bool keepAll = false;
  bool addFiles = false;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

std::string LastComponent(const std::string& name) {
  const std::size_t cut = name.find_last_of("\\:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Patterns (each behind `prefix`) that together match every member of
// `take` and none of `spare`, as the engine matches selection entries with
// or without the recursive switch. False when its matching cannot tell the
// two apart. Literal patterns match only names equal to theirs (letter case
// aside), so names of equal keys are all there is to test.
bool ExactPatterns(const std::vector<std::string>& take, const std::vector<std::string>& spare, bool recursive,
                   const std::string& prefix, std::vector<std::string>* out) {
  std::set<std::string> seen;
  out->clear();
  for (const std::string& name : take) {
    const std::string pattern = prefix + (recursive ? LiteralPattern(LastComponent(name)) : WholeNamePattern(name));
    if (pattern.size() >= static_cast<std::size_t>(kNameField)) return false;
    if (seen.insert(Upper(pattern)).second) out->push_back(pattern);
  }
  if (recursive) {
    std::set<std::string> taken;
    for (const std::string& name : take) taken.insert(Upper(LastComponent(name)));
    for (const std::string& name : spare) {
      if (taken.count(Upper(LastComponent(name))) != 0) return false;
    }
    return true;
  }
  std::unordered_multimap<std::string, const std::string*> byKey;
  for (const std::string& name : take) byKey.emplace(WholeNameKey(name), &name);
  for (const std::string& name : spare) {
    const auto range = byKey.equal_range(WholeNameKey(name));
    for (auto it = range.first; it != range.second; ++it) {
      const std::string pattern = prefix + WholeNamePattern(*it->second);
      if (MatchSelection(pattern.c_str(), name.c_str(), false) == 0) return false;
    }
  }
  return true;
}

// The sessions that add the files and keep every old member no file
// replaces. The add entries take the replaced members out, and with them
// the unreplaced ones their patterns match: these are kept by entries in
// front of them, or, when there are fewer replaced members, the replaced
// ones are taken out by claims and everything else is kept. With the
// recursive switch entries match the last name component only; where a
// replaced and a kept member share it, a first session without the switch
// takes the replaced members out by their whole names.
bool ChooseSessions(const AddPlan& plan, const std::string& emptyDir, std::vector<SessionPlan>* out) {
  const bool recursive = plan.Recursive();
  const std::int16_t flags = recursive ? kOpenRecursive : 0;
  if (plan.Unreplaced().empty()) {
    out->push_back(SessionPlan{flags, {}, {}, false, true});
    return true;
  }
  if (plan.Replaced().empty()) {
    out->push_back(SessionPlan{flags, {}, {}, true, true});
    return true;
  }
  std::vector<std::string> keeps, claims;
  const bool keepsFit = ExactPatterns(plan.Unreplaced(), plan.Replaced(), recursive, "", &keeps);
  const bool claimsFit = ExactPatterns(plan.Replaced(), plan.Staying(), recursive, emptyDir, &claims);
  if (keepsFit && (!claimsFit || keeps.size() <= claims.size())) {
    out->push_back(SessionPlan{flags, keeps, {}, false, true});
    return true;
  }
  if (claimsFit) {
    out->push_back(SessionPlan{flags, {}, claims, true, true});
    return true;
  }
  if (!recursive || !ExactPatterns(plan.Replaced(), plan.Staying(), false, emptyDir, &claims)) return false;
  out->push_back(SessionPlan{0, {}, claims, false, false});
  out->push_back(SessionPlan{flags, {}, {}, true, true});
  return true;
}

ExitCode EncryptionPassword(const AddOptions& options, std::string* password) {
  PasswordSetting setting;
  std::string error;
  if (!LoadPassword(options.passwordFile, &setting, &error)) {
    std::fprintf(stderr, "arq: %s\n", error.c_str());
    return kExitUsage;
  }
  if (setting.given) {
    *password = setting.bytes;
  } else if (CanAsk()) {
    std::string first, second;
    if (!AskLine("password to encrypt with: ", &first, false) ||
        !AskLine("the same password again: ", &second, false)) {
      return kExitUsage;
    }
    if (first != second) {
      std::fprintf(stderr, "arq: the passwords differ\n");
      return kExitUsage;
    }
    *password = ToArchiveCharset(first);
  } else {
    std::fprintf(stderr, "arq: --encrypt needs a password: --password-file FILE, %s, or a terminal to ask on\n",
                 kPasswordVariable);
    return kExitUsage;
  }
  if (password->empty()) {
    std::fprintf(stderr, "arq: an empty password encrypts nothing\n");
    return kExitUsage;
  }
  return kExitOk;
}

struct SessionContext {
  const ArchiveTarget& target;
  const AddPlan& plan;
  AddRun& run;
  std::string keepDestination;
  const std::string* password;  // null: no encryption
};

// One engine session; false when it could not start (reason on stderr).
bool RunSession(const SessionContext& c, const SessionPlan& session) {
  WriteSession engine;
  if (engine.Open(c.target, session.flags) != kExitOk) return false;
  std::vector<std::size_t> entries;
  bool ok = true;
  for (const std::string& keep : session.keeps) ok = ok && AddSelection(keep.c_str(), c.keepDestination.c_str()) == 0;
  for (const std::string& claim : session.claims) {
    ok = ok && AddFiles(claim.c_str()) == 0;
    entries.push_back(AddRun::kNoSource);
  }
  if (session.keepAll) ok = ok && AddSelection("*", c.keepDestination.c_str()) == 0;
  if (session.addFiles) {
    for (std::size_t i = 0; i < c.plan.Sources().size(); ++i) {
      for (const std::string& entry : c.plan.Sources()[i].entries) {
        ok = ok && AddFiles(entry.c_str()) == 0;
        entries.push_back(i);
      }
    }
    if (c.password != nullptr) ok = ok && SetPassword(c.password->c_str()) == 0;
  }
  if (!ok) {
    std::fprintf(stderr, "arq: the engine refused the selection (out of memory?)\n");
    return false;
  }
  c.run.ExpectEntries(std::move(entries));
  c.run.Attach();
  const std::int16_t processed = ProcessArchive();
  const std::int16_t walkEnd = LastWalkEnd(nullptr);
  const std::int16_t closed = engine.Close();
  c.run.Detach();
  c.run.Finish(processed, walkEnd, closed);
  return true;
}

void WarnTwice(const AddPlan& plan, Outcome* outcome) {
  std::map<std::string, int> seen;
  for (const PlannedFile& file : plan.Files()) {
    if (file.Added() && ++seen[Upper(file.member)] == 2) {
      std::string name = file.member;
      for (char& ch : name) ch = ch == '\\' ? '/' : ch;
      std::fprintf(stderr, "arq: %s: added more than once (extraction keeps the last one)\n",
                   Printable(name).c_str());
      outcome->Raise(kExitSkipped);
    }
  }
}

// What the plan knew would not be added, and what the engine passed over.
// Names the engine refuses it reports itself when it runs.
void ReportLeftOut(const AddPlan& plan, const AddRun& run, bool engineRan, Outcome* outcome) {
  std::multiset<std::string> written(run.Written().begin(), run.Written().end());
  written.insert(run.TooLarge().begin(), run.TooLarge().end());  // reported as they were met
  std::vector<int> found(plan.Sources().size(), 0);
  std::vector<bool> told(plan.Sources().size(), false);  // a file of the source was reported
  for (const PlannedFile& file : plan.Files()) {
    ++found[file.source];
    told[file.source] = told[file.source] || file.refused == kLongPath || file.refused == kCannotBeMember;
    if (file.Added()) {
      const auto it = written.find(Upper(file.member));
      if (it != written.end()) {
        written.erase(it);
        continue;
      }
      std::fprintf(stderr, "arq: %s: could not be opened; not added\n", Printable(ShownPath(file.host)).c_str());
      outcome->Raise(kExitSkipped);
    } else if ((file.refused == kEmptyName || file.refused == kLongName) && !engineRan) {
      std::string name = file.member;
      for (char& ch : name) ch = ch == '\\' ? '/' : ch;
      ReportRefusedName(name, file.refused);
      outcome->Raise(kExitSkipped);
    } else if (ReportRefusedFile(file)) {
      outcome->Raise(kExitSkipped);
    } else if (file.unreadable != 0 && file.refused == kAddable && !file.self) {
      std::fprintf(stderr, "arq: %s: cannot be opened (%s); not added\n", Printable(ShownPath(file.host)).c_str(),
                   std::strerror(file.unreadable));
      outcome->Raise(kExitSkipped);
    }
  }
  for (std::size_t i = 0; i < plan.Sources().size(); ++i) {
    const AddSource& source = plan.Sources()[i];
    if (!source.problem.empty()) {
      std::fprintf(stderr, "arq: %s: %s; nothing added\n", Printable(source.given).c_str(), source.problem.c_str());
    } else if (found[i] == 0 && !source.wild) {
      std::fprintf(stderr, "arq: %s: No such file or directory\n", Printable(source.given).c_str());
    } else if (found[i] == 0) {
      std::fprintf(stderr, "arq: nothing matches %s\n", Printable(source.given).c_str());
    } else if (run.AddedPerSource()[i] <= 0 && !told[i]) {
      std::fprintf(stderr, "arq: %s: nothing added\n", Printable(source.given).c_str());
    } else {
      continue;
    }
    outcome->Raise(kExitSkipped);
  }
}

void PrintSummary(const AddTally& tally) {
  if (tally.added + tally.replaced == 0) {
    std::printf("nothing added\n");
    return;
  }
  std::string line = std::to_string(tally.added) + " added";
  if (tally.replaced > 0) line += ", " + std::to_string(tally.replaced) + " replaced";
  std::printf("%s: %s\n", line.c_str(), PackedSizes(tally.original, tally.packed).c_str());
}

bool AnythingToDo(const AddPlan& plan) {
  for (const PlannedFile& file : plan.Files()) {
    if (file.Added()) return true;
  }
  return false;
}

}  // namespace

ExitCode RunAdd(const AddOptions& options) {
  if (!options.volumesDir.empty()) return RunSpannedAdd(options);
  std::string password;
  if (options.encrypt) {
    if (const ExitCode failed = EncryptionPassword(options, &password); failed != kExitOk) return failed;
  }
  ArchiveTarget target;
  if (const ExitCode failed = target.Prepare(options.archive, true); failed != kExitOk) return failed;
  AddPlan plan(options.recursive);
  plan.Translate(options.paths);
  if (const ExitCode failed = plan.Scan(target); failed != kExitOk) return failed;
  plan.Compare(target.Members());

  PrivateDir scratch;
  std::string error;
  if (!scratch.Create(&error) || !files::MakeDirectory(scratch.Host() + "/E")) {
    std::fprintf(stderr, "arq: %s\n", error.empty() ? "cannot make a temporary directory" : error.c_str());
    return kExitCannotOpen;
  }
  std::vector<SessionPlan> sessions;
  if (AnythingToDo(plan) && !ChooseSessions(plan, scratch.Dos("E\\"), &sessions)) {
    std::fprintf(stderr, "arq: %s: holds members whose names differ only in \"/\", \":\" or brackets, which "
                 "the engine cannot tell apart; not changed\n", Printable(target.Shown()).c_str());
    return kExitCannotOpen;
  }

  Progress progress(!options.quiet);
  progress.SetTotal(plan.TotalBytes());
  AddRun run(plan, progress);
  const SessionContext context{target, plan, run, scratch.Dos("OUT\\"), options.encrypt ? &password : nullptr};
  bool started = !Interrupted();
  for (const SessionPlan& session : sessions) {
    if (!started) break;
    started = RunSession(context, session);
    if (!started || run.Failed() || Interrupted()) break;
  }
  progress.Clear();

  if (!started || run.Failed() || Interrupted()) {
    target.Restore();
    const char* outcome = target.IsNew() ? "not created" : "not changed";
    if (Interrupted()) {
      std::fprintf(stderr, "arq: interrupted; %s %s\n", Printable(target.Shown()).c_str(), outcome);
    } else {
      std::fprintf(stderr, "arq: %s: %s\n", Printable(target.Shown()).c_str(), outcome);
    }
    return started ? kExitDamaged : kExitCannotOpen;
  }
  if (!target.Commit(run.Tally().added + run.Tally().replaced > 0)) return kExitDamaged;

  Outcome outcome;
  outcome.Raise(run.Code());
  if (!options.quiet) {
    for (const std::string& line : run.Lines()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  WarnTwice(plan, &outcome);
  ReportLeftOut(plan, run, !sessions.empty(), &outcome);
  if (!options.quiet) PrintSummary(run.Tally());
  return outcome.Code();
}

}  // namespace stub16::arq
