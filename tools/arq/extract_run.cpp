#include "tools/arq/extract_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codec/cipher.h"
#include "engine/engine.h"
#include "platform/host.h"
#include "tools/arq/cause.h"
#include "tools/arq/host_files.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/paths.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

// The answer to a volume request that gives up rather than waiting for a disk.
constexpr std::int16_t kGiveUpVolume = 1;
// Members made on this host keep the letter case they were stored with.
constexpr std::int16_t kHostKeepsCase = 3;

// The engine takes plain functions; one run is active at a time.
ExtractRun* g_run = nullptr;

std::int16_t EventThunk(MemberRecord* record, std::int16_t code, std::int32_t value) {
  return g_run != nullptr ? g_run->OnEvent(record, code, value) : 0;
}

std::int16_t QueryThunk(MemberRecord* record, std::int16_t, std::int32_t) {
  return g_run != nullptr ? g_run->OnQuery(record) : 0;
}

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The output path below the destination, in local form (as the selection
// matches names).
std::string LocalBelow(const char* outputPath, const std::string& dosRoot) {
  const std::string path = outputPath;
  return path.compare(0, dosRoot.size(), dosRoot) == 0 ? path.substr(dosRoot.size()) : path;
}

// The first directory on the way from the destination to `outputPath` that
// is a symbolic link, as a path below the destination; empty when there is
// none. The host layer resolves each name as the engine will (letter case
// ignored), so this looks at the very entries the engine is about to use.
// Directories that do not exist yet end the walk: the engine makes them.
// `clearDir` is the engine's directory of the last output path whose whole
// way was found to be plain directories: a member beside it needs no walk
// (an extraction puts files by a rename, which never turns a directory into
// a link). Set here when the walk finds that of `outputPath` so.
std::string LinkOnTheWay(const char* outputPath, const std::string& dosRoot, std::string* clearDir) {
  const char* cut = nullptr;
  for (const char* c = outputPath; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/') cut = c;
  }
  if (cut == nullptr) return "";
  const std::string dosDir(outputPath, static_cast<std::size_t>(cut - outputPath));
  if (!clearDir->empty() && *clearDir == dosDir) return "";
  std::string root, path;
  // The directory, and the file's name as a stand-in below it: the walk
  // looks only at the directories on the way.
  if (!host::ToHostPath(dosRoot.c_str(), root) || !host::ToHostPath(dosDir.c_str(), path)) return "";
  root = files::Generic(root);
  path = files::Generic(path) + "/" + (cut + 1);
  while (!root.empty() && root.back() == '/') root.pop_back();  // "/" becomes ""
  if (path.compare(0, root.size(), root) != 0 || path.size() <= root.size() || path[root.size()] != '/') return "";
  const std::size_t below = root.size() + 1;
  for (std::size_t slash = path.find('/', below); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    files::FileInfo st;
    if (!files::LinkStatus(path.substr(0, slash), &st) || st.kind != files::Kind::Directory) {
      if (st.kind == files::Kind::Link) return path.substr(below, slash - below);
      return "";
    }
  }
  *clearDir = dosDir;
  return "";
}

}  // namespace

ExtractRun::ExtractRun(const RunSettings& settings, MemberSelection& selection, OverwritePolicy overwrite,
                       PasswordPrompt prompt, Progress& progress)
    : settings_(settings), selection_(selection), overwrite_(overwrite), prompt_(prompt), progress_(progress) {}

void ExtractRun::Attach() {
  g_run = this;
  SetCallback(kSlotEvent, EventThunk);
  SetCallback(kSlotQuery, QueryThunk);
}

void ExtractRun::Detach() {
  SetCallback(kSlotEvent, nullptr);
  SetCallback(kSlotQuery, nullptr);
  g_run = nullptr;
  host::SetLowerCaseNewNames(false);
}

void ExtractRun::Result(const char* verdict, const std::string& shown, const std::string& reason) {
  if (settings_.toStdout) return;  // standard output carries the members' bytes only
  progress_.Clear();
  if (reason.empty()) {
    std::printf("%-9s %s\n", verdict, Printable(shown).c_str());
  } else {
    std::printf("%-9s %s: %s\n", verdict, Printable(shown).c_str(), reason.c_str());
  }
  FlushOutput();
}

void ExtractRun::Skip(const std::string& shown, const std::string& reason, const char* outcome) {
  if (member_.active && member_.problem) return;
  if (member_.active) member_.problem = true;
  ++tally_.skipped;
  outcome_.Raise(kExitSkipped);
  if (settings_.mode == RunMode::Test) {
    Result("SKIPPED", shown, reason);
  } else {
    progress_.Clear();
    std::fprintf(stderr, "arq: %s: %s%s%s\n", Printable(shown).c_str(), reason.c_str(), *outcome ? "; " : "",
                 outcome);
  }
}

void ExtractRun::Fail(const std::string& reason) {
  if (member_.active && member_.problem) return;
  outcome_.Raise(kExitDamaged);
  // Outside a member (out of memory while starting, say) the archive is meant.
  const std::string shown = member_.active ? member_.shown : settings_.archiveShown;
  if (member_.active) {
    member_.problem = true;
    ++tally_.failed;
  }
  if (settings_.mode == RunMode::Test) {
    Result("FAILED", shown, reason);
  } else {
    progress_.Clear();
    std::fprintf(stderr, "arq: %s: %s\n", Printable(shown).c_str(), reason.c_str());
  }
}

// Refuses a member whose directories below the destination go through a
// symbolic link, which could lead anywhere. Asked as late as the engine lets
// us: when it is about to write the member, and again after any question,
// which may have waited a long time. A link that stands where the file
// itself goes is safe: the engine puts the new file in its place by a
// rename, never writing through it.
bool ExtractRun::ThroughLink() {
  // -p expands into a private directory of ours; nothing there leads elsewhere.
  if (settings_.mode != RunMode::Extract || settings_.toStdout || !member_.active) return false;
  const std::string link = LinkOnTheWay(member_.output.c_str(), settings_.dosRoot, &clearDir_);
  if (link.empty()) return false;
  Skip(member_.shown, "its path goes through the symbolic link " + Printable(JoinShown(settings_.shownDir, link)) +
                          ", which could lead out of the destination",
       "refused");
  return true;
}

void ExtractRun::BeginMember(const MemberRecord& record) {
  EndMember();
  ForgetCause();
  std::string below = MemberPathBelow(record.name, settings_.dosRoot);
  // A member of a host that keeps letter case has its name as it was stored.
  const bool lower = settings_.lowercase && record.hostCode != kHostKeepsCase;
  host::SetLowerCaseNewNames(lower);
  if (lower)
    for (char& c : below) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  member_ = Member{};
  member_.active = true;
  member_.output = record.name;
  member_.spread = (record.flags & kFlagContinues) != 0;
  member_.shown =
      settings_.mode == RunMode::Extract && !settings_.toStdout ? JoinShown(settings_.shownDir, below) : below;
  // The header has just been read: the input stands at the first data byte.
  // A member spread over volumes ends on another disk.
  const std::int32_t dataStart = FileTell(record.inputHandle);
  if (dataStart >= 0 && !(record.flags & kFlagContinues)) member_.dataEnd = dataStart + std::int64_t{record.packedSize};
  progress_.BeginMember(member_.shown, record.originalSize);
}

void ExtractRun::EndMember() {
  if (!member_.active) return;
  // Only a member put in place has passed its checksum: what goes out is
  // never the bytes of a damaged member.
  if (settings_.toStdout && member_.expanded && !member_.problem) SendToStdout();
  if (member_.expanded && !member_.problem) {
    ++tally_.done;
    if (!settings_.quiet) Result(settings_.mode == RunMode::Test ? "OK" : "extracted", member_.shown, "");
  } else if (!member_.problem && !Interrupted()) {
    Skip(member_.shown, settings_.mode == RunMode::Test ? "not tested" : "not extracted", "");
  }
  // A test writes out only a member spread over volumes.
  if (settings_.toStdout || (settings_.mode == RunMode::Test && member_.spread)) RemoveTestOutput();
  progress_.EndMember();
  member_.active = false;
}

// A tested member leaves the private directory as soon as its verdict is in,
// so the disk never holds more than one of them.
void ExtractRun::RemoveTestOutput() {
  std::string hostPath;
  if (host::ToHostPath(member_.output.c_str(), hostPath)) files::RemoveFile(files::Generic(hostPath));
}

// The checked member, from its file in the private directory, to standard
// output in pieces: a member of any size needs no more memory than this.
void ExtractRun::SendToStdout() {
  std::string hostPath;
  const int fd =
      host::ToHostPath(member_.output.c_str(), hostPath) ? files::OpenForReading(files::Generic(hostPath)) : -1;
  if (fd < 0) {
    Fail(std::string("cannot be read back from the temporary directory: ") + std::strerror(errno));
    return;
  }
  static char buffer[1 << 16];
  std::string readError;
  for (;;) {
    const std::int64_t got = files::ReadSome(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR && !Interrupted()) continue;
    if (got < 0) readError = std::strerror(errno);
    if (got <= 0) break;
    if (std::fwrite(buffer, 1, static_cast<std::size_t>(got), stdout) != static_cast<std::size_t>(got)) break;
  }
  files::CloseFile(fd);
  FlushOutput();
  if (!readError.empty()) {
    Fail("cannot be read back from the temporary directory: " + readError);
  } else if (!OutputFailure().empty()) {
    // main names the reason once; the members after this one are not expanded.
    Fail("could not be written to standard output");
    outputBroken_ = true;
  }
}

std::int16_t ExtractRun::OnQuery(MemberRecord* record) {
  // Only an earlier member of the same name, in the private directory.
  if (settings_.mode == RunMode::Test || settings_.toStdout) return 1;
  progress_.Clear();
  // A question may wait long: the way is looked at afresh after it.
  clearDir_.clear();
  const Keep keep = overwrite_.Decide(member_.shown);
  if (Interrupted()) {
    record->status = kStatusCancel;
    return 0;
  }
  if (keep == Keep::No) return ThroughLink() ? 0 : 1;
  // -q: files kept for want of an answer, or by --no-overwrite, are summed
  // up in one line at the end instead of a line each.
  if (keep == Keep::ByDefault) {
    if (settings_.quiet) {
      member_.problem = true;
      ++tally_.skipped;
      ++keptQuietly_;
      outcome_.Raise(kExitSkipped);
    } else {
      Skip(member_.shown, "exists; not overwritten (use --overwrite to replace it)", "");
    }
    return 0;
  }
  member_.problem = true;
  ++tally_.kept;
  if (settings_.quiet && overwrite_.UpFront()) ++keptQuietly_;
  if (!settings_.quiet) Result("kept", member_.shown, "already there");
  return 0;
}

std::int16_t ExtractRun::OnEvent(MemberRecord* record, std::int16_t code, std::int32_t value) {
  if (Interrupted()) {
    record->status = kStatusCancel;
    if (code == kEvAboutToExpand) return 1;
  }
  switch (code) {
    case kEvAboutToExpand:
      EndMember();  // the member before: -p sends it now
      if (outputBroken_) {
        record->status = kStatusStopped;
        return 1;
      }
      if (!selection_.Picks(LocalBelow(record->name, settings_.dosRoot))) return 1;
      // The look at the headers before the run sees only the first disk of
      // a set: what the run reaches counts as matched too.
      selection_.Note(LocalBelow(record->name, settings_.dosRoot));
      BeginMember(*record);
      return ThroughLink() ? 1 : 0;
    case kErrUnusableName:
      EndMember();
      if (!selection_.Picks(record->name)) return 0;
      if (value == 1) {
        Skip(ArchiveForm(record->name), "unsafe name (absolute, with a drive, or with \"..\")", "refused");
      } else {
        Skip(ArchiveForm(record->name), "output path too long");
      }
      return 0;
    case kEvExpandProgress:
      progress_.Advance(static_cast<std::uint32_t>(value));
      return 0;
    case kEvExpanded:
      ForgetCause();  // what fails from here on (putting the file in place) has its own
      member_.expanded = true;
      progress_.Advance(record->originalSize);
      return 0;
    case kEvUnknownMethod:
      // The checksum mismatch that follows says nothing more: one message.
      Fail("unknown compression method " + std::to_string(record->method) + "; cannot be expanded");
      return 0;
    case kErrBadHeader:
      // The checksum over such data says nothing more: one message.
      Fail("damaged: its packed data is cut off or does not fit its sizes");
      return 0;
    case kErrChecksum:
      Fail("checksum mismatch (stored " + Hex8(record->checksum) + ", computed " +
           Hex8(static_cast<std::uint32_t>(value)) + ")");
      return 0;
    case kErrWrite:
      Fail(WithCause("write failed", false));
      return 0;
    case kEvRenameFailed:
      Fail(WithCause("could not be put in place (rename failed)", false));
      return 0;
    case kErrNoSpace:
      Fail("not enough free space (" + std::to_string(record->originalSize) + " bytes needed)");
      return 0;
    case kErrNoMemory:
      Fail("out of memory");
      return 0;
    case kErrCreate:
      Skip(member_.shown, WithCause("no temporary file could be made beside it"));
      return 0;
    case kErrPassword:
      Skip(member_.shown, "encrypted, and no fitting password was given");
      return 0;
    case kEvNotWritable:
      if (value == 1) Skip(member_.shown, "exists and is read-only");
      return 0;
    case kEvPasswordWanted:
      if (!settings_.passwordGiven) {
        progress_.Clear();
        std::string password;
        // Without the password the engine passes over the member.
        const bool answered = prompt_.Ask(member_.shown, &password);
        clearDir_.clear();
        if (answered && !ThroughLink()) SetPassword(password.c_str());
        if (Interrupted()) record->status = kStatusCancel;
      }
      return 0;
    case kEvNextInputVolume:
      Fail("continues on another volume, which arq cannot ask for");
      record->status = kGiveUpVolume;
      return 0;
    case kEvProcessEnd:
      lastVersionNeeded_ = record->versionNeeded;
      return 0;
    default:
      return 0;
  }
}

void ExtractRun::Settle(std::int16_t result) {
  const bool wasActive = member_.active;
  if (result < 0 && !Interrupted()) {
    if (wasActive) {
      Fail("cannot be expanded");
    } else {
      outcome_.Raise(kExitDamaged);
      progress_.Clear();
      std::fprintf(stderr, "arq: %s\n",
                   WithCause(Printable(settings_.archiveShown) + ": could not be processed (error " +
                             std::to_string(result) + ")")
                       .c_str());
    }
  }
  EndMember();
}

void ExtractRun::Finish(std::int16_t result) {
  const bool wasActive = member_.active;
  const std::string last = member_.shown;
  Settle(result);
  progress_.Clear();
  if (keptQuietly_ > 0) {
    std::fprintf(stderr, "arq: %d existing %s kept%s\n", keptQuietly_, keptQuietly_ == 1 ? "file" : "files",
                 overwrite_.UpFront() ? "" : " (use --overwrite to replace them)");
  }
  if (result < 0 && wasActive && !Interrupted()) {
    std::fprintf(stderr, "arq: stopped at %s; the members after it were not %s\n", Printable(last).c_str(),
                 settings_.mode == RunMode::Test ? "tested" : "extracted");
  }
  if (Interrupted()) std::fprintf(stderr, "arq: interrupted\n");
}

}  // namespace stub16::arq
