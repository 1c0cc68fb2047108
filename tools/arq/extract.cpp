#include "tools/arq/extract.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codec/cipher.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "services/services.h"
#include "tools/arq/cause.h"
#include "tools/arq/extract_run.h"
#include "tools/arq/host_files.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/paths.h"
#include "tools/arq/session.h"
#include "tools/arq/terminal.h"
#include "tools/arq/volumes.h"

namespace stub16::arq {

namespace {

std::string Plural(int count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

void PrintSummary(RunMode mode, const Tally& tally) {
  if (mode == RunMode::Test) {
    if (tally.failed == 0 && tally.skipped == 0) {
      std::printf("%s OK\n", Plural(tally.done, "member").c_str());
    } else {
      std::printf("%s tested: %d OK, %d failed, %d skipped\n",
                  Plural(tally.done + tally.failed + tally.skipped, "member").c_str(), tally.done, tally.failed,
                  tally.skipped);
    }
    return;
  }
  std::string line = Plural(tally.done, "member") + " extracted";
  if (tally.kept > 0) line += ", " + std::to_string(tally.kept) + " kept";
  if (tally.skipped > 0) line += ", " + std::to_string(tally.skipped) + " skipped";
  if (tally.failed > 0) line += ", " + std::to_string(tally.failed) + " failed";
  std::printf("%s\n", line.c_str());
}

// Everything a run needs before the engine starts; kExitOk or why not.
struct Prepared {
  ArchiveFile archive;
  PrivateDir scratch;
  MappedDrive destination;
  std::string archiveDos;
  std::string dosRoot;
  PasswordSetting password;
  VolumeReader volumes;  // mapped for the first disk of a disk set
  bool spanned = false;
};

ExitCode Prepare(const ExtractOptions& options, RunMode mode, Prepared* p) {
  std::string error;
  if (!LoadPassword(options.passwordFile, &p->password, &error)) {
    std::fprintf(stderr, "arq: %s\n", error.c_str());
    return kExitUsage;
  }
  const bool located = LocateArchive(options.archive, &p->archive, &error);
  // An archive in a directory named disk1 is read as the first disk of a set.
  p->spanned = located && IsFirstDisk(p->archive.host);
  if (!located || !p->scratch.Create(&error) ||
      !(p->spanned ? p->volumes.Map(p->archive.host, &p->archiveDos, &error)
                   : LinkArchive(p->scratch, p->archive, &p->archiveDos, &error))) {
    std::fprintf(stderr, "arq: %s\n", error.c_str());
    return kExitCannotOpen;
  }
  // -p expands each member where test does, and sends it on from there.
  if (mode == RunMode::Test || options.toStdout) {
    const std::string out = p->scratch.Host() + "/OUT";
    if (!files::MakeDirectory(out)) {
      std::fprintf(stderr, "arq: cannot make a temporary directory: %s: %s\n", Printable(out).c_str(),
                   std::strerror(errno));
      return kExitCannotOpen;
    }
    p->dosRoot = p->scratch.Dos("OUT\\");
    return kExitOk;
  }
  if (!PrepareDestination(options.dir, &p->destination, &error)) {
    std::fprintf(stderr, "arq: %s\n", error.c_str());
    return kExitCannotOpen;
  }
  p->dosRoot = p->destination.Dos();
  return kExitOk;
}

// True when a member header that reads cleanly stands at file offset `at`;
// the archive is then positioned there. Otherwise *end says what stands
// there (the end-of-archive record, damage), as a walk that met it would.
// A new run must not start at an end record: finding no member, it would
// walk the archive again from its start.
bool HeaderStandsAt(std::int64_t at, WalkEnd* end) {
  const std::int16_t handle = Engine().archiveHandle;
  end->position = static_cast<std::int32_t>(at);
  if (FileSeek(handle, end->position, 0) < 0) {
    end->code = kErrBadHeader;
    return false;
  }
  MemberRecord record = FreshRecord();
  record.inputHandle = handle;
  const std::int16_t read = ReadMemberHeader(&record);
  if (read < 0) {
    end->code = read;
    end->versionNeeded = record.versionNeeded;
    return false;
  }
  return FileSeek(handle, end->position, 0) >= 0;
}

}  // namespace

ExitCode RunExtract(const ExtractOptions& options, RunMode mode) {
  MemberSelection selection(options.patterns);
  std::string error;
  if (!selection.Valid(&error)) {
    std::fprintf(stderr, "arq: bad pattern: %s\n", Printable(error).c_str());
    return kExitUsage;
  }
  // -p sends everything to standard output: a destination or an answer
  // about existing files would mean nothing.
  if (options.toStdout && (!options.dir.empty() || options.overwrite != OverwriteChoice::Ask)) {
    std::fprintf(stderr, "arq: -p (--stdout) writes nothing to disk: it cannot go with -d, --overwrite or "
                         "--no-overwrite\n");
    return kExitUsage;
  }
  Prepared prepared;
  if (ExitCode failed = Prepare(options, mode, &prepared); failed != kExitOk) return failed;

  std::int16_t flags = kOpenRecursive;
  if (options.text && mode == RunMode::Extract) flags |= kOpenTextConversion;
  // A test needs only each member's checksum: nothing is written.
  if (mode == RunMode::Test) flags |= kOpenTestOnly;
  Session session;
  if (ExitCode failed = session.Open(prepared.archiveDos, flags, &error); failed != kExitOk) {
    std::fprintf(stderr, "arq: %s: %s\n", Printable(prepared.archive.shown).c_str(), error.c_str());
    return failed;
  }
  if (prepared.password.given) SetPassword(prepared.password.bytes.c_str());

  // A look at the headers first: the bar's total, and the patterns that
  // pick nothing.
  Progress progress(!options.quiet);
  std::uint64_t total = 0;
  WalkMembers([&](const MemberRecord& r) {
    if (selection.Picks(r.name)) {
      selection.Note(r.name);
      total += r.originalSize;
    }
    return !Interrupted();
  });
  progress.SetTotal(total);

  for (const std::string& pattern : selection.EnginePatterns()) {
    if (AddSelection(pattern.c_str(), prepared.dosRoot.c_str()) < 0) {
      std::fprintf(stderr, "arq: bad pattern: %s\n", Printable(pattern).c_str());
      return kExitUsage;
    }
  }

  RunSettings settings;
  settings.mode = mode;
  settings.dosRoot = prepared.dosRoot;
  settings.shownDir = options.dir;
  settings.archiveShown = prepared.archive.shown;
  settings.quiet = options.quiet;
  settings.passwordGiven = prepared.password.given;
  settings.toStdout = options.toStdout;
  settings.lowercase = options.lowercase && mode == RunMode::Extract;
  const bool canAsk = CanAsk();
  ExtractRun run(settings, selection, OverwritePolicy(options.overwrite, canAsk), PasswordPrompt(canAsk),
                 progress);
  run.Attach();
  if (prepared.spanned) {
    prepared.volumes.Attach([&run](MemberRecord* r, std::int16_t code, std::int32_t value) {
      return run.OnEvent(r, code, value);
    });
  }
  ForgetCause();
  std::int16_t result = ProcessArchive();
  Outcome outcome;
  // A test is asked which members are damaged: behind a damaged member
  // whose header gave the size of its data, the next header is where the
  // walk goes on. A header that does not read cleanly there ends it; no
  // search looks further, so no member is made up from bytes that only
  // look like one. Extraction still stops at the first failure.
  bool endTold = false;
  std::int64_t resumedAt = -1;
  while (result < 0 && mode == RunMode::Test && !prepared.spanned && !Interrupted()) {
    const std::int64_t next = run.FailedMemberEnd();
    // Nothing behind the data, or data running past the end: the stop is told as always.
    if (next <= resumedAt || next >= static_cast<std::int64_t>(prepared.archive.size)) break;
    WalkEnd end;
    const bool stands = HeaderStandsAt(next, &end);
    run.Settle(result);
    if (!stands) {
      outcome.Raise(ReportEnd(end, prepared.archive.size, prepared.archive.shown));
      endTold = true;
      result = 0;
      break;
    }
    resumedAt = next;
    ForgetCause();
    result = ProcessArchive();
  }
  prepared.volumes.Detach();
  run.Finish(result);
  run.Detach();

  outcome.Raise(run.Code());
  if (prepared.volumes.GaveUp()) {
    std::fprintf(stderr, "arq: disk %d of the set was not found; the rest of the archive was not read\n",
                 prepared.volumes.MissingDisk());
    outcome.Raise(kExitDamaged);
  } else if (result == 0 && !endTold && !Interrupted()) {
    WalkEnd end;
    end.code = LastWalkEnd(&end.position);
    end.versionNeeded = run.LastVersionNeeded();
    // A set ends on its last disk.
    outcome.Raise(ReportEnd(end, prepared.spanned ? prepared.volumes.CurrentSize() : prepared.archive.size,
                             prepared.archive.shown));
  }
  session.Close();

  if (!options.patterns.empty()) {
    for (const std::string& pattern : selection.Unmatched()) {
      std::fprintf(stderr, "arq: no member matches %s\n", Printable(pattern).c_str());
      outcome.Raise(kExitSkipped);
    }
  }
  if (!options.quiet && !options.toStdout && !Interrupted()) PrintSummary(mode, run.Counts());
  return outcome.Code();
}

}  // namespace stub16::arq
