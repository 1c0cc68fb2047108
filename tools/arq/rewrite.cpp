#include "tools/arq/rewrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "services/services.h"
#include "tools/arq/cause.h"
#include "tools/arq/host_files.h"
#include "tools/arq/package_total.h"
#include "tools/arq/session.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

using files::BaseOf;
using files::DirectoryOf;
using files::Join;

constexpr const char* kNewArchive = "NEW.ARQ";
// OpenArchive's directory buffer holds 253 characters.
constexpr std::size_t kEnginePathMax = 253;

std::string Reason(const std::string& path) { return Printable(path) + ": " + std::strerror(errno); }

void Problem(const std::string& text) { std::fprintf(stderr, "arq: %s\n", text.c_str()); }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// The file OpenArchive would really open for `path`: trailing blanks go, an
// extension is added when there is none, and the host resolves names
// without regard to case.
bool EngineHostFile(const std::string& path, std::string* host) {
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  TrimTrailingBlanks(name.data());
  std::string final = Upper(name.data());
  if (!HasExtension(final.c_str())) final += ".ARQ";
  return host::ToHostPath(final.c_str(), *host);
}

constexpr const char* kPrivatePrefix = ".arq-";
constexpr const char* kOldCopy = "old";
// A note whose text is the archive's file name in its directory: made in
// one step, so a crash leaves the whole name or none.
constexpr const char* kArchiveNote = "archive";
constexpr const char* kWorkNote = "work-";       // + NAME: a second name of a work file beside it

// fsync of a file and of the directory that holds it, so that a rename
// done before survives a crash of the machine.
bool Durable(const std::string& hostPath) {
  return host::SyncFile(host::FromHostPath(hostPath.c_str()).c_str()) == 0;
}

// What a dead run left in `leftover`, a private directory in `dir`: the old
// archive goes back where its file is missing (the run was stopped between
// the engine's removal and our putting it back), and each work file it
// recorded goes if it is still the very file it made.
void ClearLeftover(const std::string& dir, const std::string& leftover) {
  std::string name;
  if (!files::ReadNote(Join(leftover, kArchiveNote), &name)) name.clear();
  files::FileInfo st;
  const std::string old = Join(leftover, kOldCopy);
  if (!name.empty() && files::Generic(name).find('/') == std::string::npos && name != "." && name != ".." &&
      files::LinkStatus(old, &st) && st.kind == files::Kind::File) {
    const std::string archive = Join(dir, name);
    if (!files::LinkStatus(archive, &st) && errno == ENOENT) {
      // A link never replaces a file that appeared meanwhile.
      if (files::HardLink(old, archive) || (errno != EEXIST && files::RenameOver(old, archive))) {
        Durable(archive);
      }
    }
  }
  // Each work file is pinned by a second name in the private directory: the
  // same inode behind both names is that very file, never a later one.
  std::vector<files::DirEntry> entries;
  if (!files::ListDirectory(leftover, &entries)) return;
  const std::string prefix = kWorkNote;
  for (const files::DirEntry& e : entries) {
    const std::string& entry = e.name;
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string beside = Join(dir, entry.substr(prefix.size()));
    files::FileInfo pinned;
    if (files::LinkStatus(Join(leftover, entry), &pinned) && files::LinkStatus(beside, &st) &&
        st.kind == files::Kind::File && st.id == pinned.id) {
      files::RemoveFile(beside);
    }
  }
}

void SweepArchiveDirectory(const std::string& dir) {
  SweepDeadRuns(dir, kPrivatePrefix, [&dir](const std::string& leftover) { ClearLeftover(dir, leftover); });
}

bool IsSpecial(char c) { return c == '*' || c == '?' || c == '[' || c == '+'; }

}  // namespace

std::string LiteralPattern(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (IsSpecial(c)) {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::string WholeNamePattern(const std::string& localName) {
  std::string out;
  for (const char c : localName) {
    if (c == '.' && out.empty()) {
      out += "[.]";  // leading dots of a pattern are dropped
    } else if (c == '\\') {
      out += "[[-^]";
    } else if (c == ':') {
      out += "[9-;]";
    } else if (IsSpecial(c)) {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::string WholeNameKey(const std::string& localName) {
  std::string key = Upper(localName);
  for (char& c : key) {
    if (c == '[' || c == '\\' || c == ']' || c == '^') c = '\\';
    if (c == '9' || c == ':' || c == ';') c = ':';
  }
  return key;
}

ArchiveTarget::~ArchiveTarget() {
  if (!settled_) Restore();
}

ExitCode ArchiveTarget::Prepare(const std::string& given, bool mayCreate) {
  shown_ = given;
  const std::string path = files::Generic(given);
  // Before anything is looked at: a dead run may have left the archive
  // under its private directory only.
  if (std::string real; files::RealPath(DirectoryOf(path), &real)) SweepArchiveDirectory(real);
  std::vector<std::string> tries{path};
  if (!HasExtensionPart(path)) {
    tries.push_back(path + ".arq");
    tries.push_back(path + ".ARQ");
  }
  bool exists = false;
  for (const std::string& name : tries) {
    files::FileInfo st;
    if (files::Status(name, &st) || errno != ENOENT) exists = true;
  }
  if (!exists && mayCreate) return PrepareNew(HasExtensionPart(path) ? path : path + ".arq");

  ArchiveFile file;
  std::string error;
  if (!LocateArchive(given, &file, &error)) {
    Problem(error);
    return kExitCannotOpen;
  }
  return PrepareExisting(file);
}

ExitCode ArchiveTarget::PrepareNew(const std::string& target) {
  isNew_ = true;
  settled_ = false;
  const std::string base = BaseOf(target);
  std::string real;
  if (base.empty() || !files::RealPath(DirectoryOf(target), &real)) {
    if (base.empty()) errno = EISDIR;
    Problem("cannot create " + Reason(target));
    return kExitCannotOpen;
  }
  hostDir_ = real;
  hostPath_ = Join(hostDir_, base);
  shown_ = target;
  if (!MakePrivateDir(hostDir_)) return kExitCannotOpen;
  drive_ = std::make_unique<MappedDrive>();
  if (!drive_->Map(privateDir_)) {
    Problem("no drive letter left to map the archive's directory");
    return kExitCannotOpen;
  }
  enginePath_ = drive_->Dos(kNewArchive);
  return kExitOk;
}

ExitCode ArchiveTarget::PrepareExisting(const ArchiveFile& file) {
  settled_ = false;
  hostPath_ = file.host;
  hostDir_ = DirectoryOf(hostPath_);
  files::FileInfo st;
  if (!files::Status(hostPath_, &st)) {
    Problem(Reason(shown_));
    return kExitCannotOpen;
  }
  id_ = st.id;
  permissions_ = st.permissions;

  // The engine writes the new archive beside the old one and renames it
  // over that name, so it is given the archive's own directory.
  drive_ = std::make_unique<MappedDrive>();
  if (!drive_->Map(hostDir_)) {
    Problem("no drive letter left to map the archive's directory");
    return kExitCannotOpen;
  }
  enginePath_ = drive_->Dos(BaseOf(hostPath_));
  std::string opened;
  if (enginePath_.size() > kEnginePathMax || !EngineHostFile(enginePath_, &opened) ||
      !files::SamePath(files::Generic(opened), hostPath_)) {
    Problem(Printable(shown_) +
            ": cannot be changed under this name (it has no extension or ends in a blank, its name is "
            "too long, or a file beside it has the same name in other letter case); rename it first");
    return kExitCannotOpen;
  }
  if (const ExitCode read = ReadMembers(file.size); read != kExitOk) return read;
  SweepArchiveDirectory(hostDir_);  // the archive may be reached through a link
  if (!MakePrivateDir(hostDir_)) return kExitCannotOpen;
  if (!files::WriteNote(Join(privateDir_, kArchiveNote), BaseOf(hostPath_))) {
    Problem("cannot write in " + Reason(privateDir_));
    return kExitCannotOpen;
  }
  if (!KeepOldCopy()) return kExitCannotOpen;
  return kExitOk;
}

// The member list, and whether a rewrite can carry every member over: the
// engine copies members up to where its walk ends, so what lies behind a
// damaged header or a member it cannot read would be lost.
ExitCode ArchiveTarget::ReadMembers(std::uint64_t size) {
  members_.clear();
  const std::string base = BaseOf(hostPath_);
  if (size == 0 && base.size() > 4 && Upper(base.substr(base.size() - 4)) == ".ARQ") {
    return kExitOk;  // an empty .arq file is an empty archive to the engine
  }
  Session session;
  std::string error;
  if (session.Open(enginePath_, 0, &error) != kExitOk) {
    Problem(Printable(shown_) + ": " + error);
    return kExitCannotOpen;
  }
  const WalkEnd end = WalkMembers([&](const MemberRecord& r) {
    members_.push_back(OldMember{r.name, r.flags});
    return true;
  });
  session.Close();
  switch (Classify(end, size)) {
    case EndKind::NoEndRecord:
      return kExitOk;  // the rewrite closes it with an end record
    case EndKind::Clean:
      if (end.code == kErrEndOfArchive && end.position >= 0 &&
          static_cast<std::uint64_t>(end.position) + kHeaderBase < size) {
        Problem(Printable(shown_) + ": " +
                std::to_string(size - static_cast<std::uint64_t>(end.position) - kHeaderBase) +
                " bytes follow the end of the archive, which a rewrite would drop; not changed");
        return kExitCannotOpen;
      }
      return kExitOk;
    case EndKind::Continues:
      Problem(Printable(shown_) + ": spans several volumes, which arq cannot change");
      return kExitCannotOpen;
    case EndKind::NewerEngine:
      Problem(Printable(shown_) + ": the member at offset " + std::to_string(end.position) +
              " needs a newer engine; a rewrite would drop it and the members after it; not changed");
      return kExitCannotOpen;
    case EndKind::Damaged:
    case EndKind::Truncated:
      ReportEnd(end, size);
      Problem(Printable(shown_) + ": not changed");
      return kExitDamaged;
  }
  return kExitDamaged;
}

bool ArchiveTarget::MakePrivateDir(const std::string& dir) {
  if (!lock_.MakeDirectory(dir, kPrivatePrefix, &lockedDir_)) {
    Problem("cannot write in " + Reason(dir));
    lockedDir_.clear();
    return false;
  }
  privateDir_ = files::Generic(lockedDir_);
  return true;
}

// A second name for the old archive's file: the engine's rename then only
// takes the first one away. A copy where the file system has no links.
bool ArchiveTarget::KeepOldCopy() {
  oldCopy_ = Join(privateDir_, kOldCopy);
  if (files::HardLink(hostPath_, oldCopy_)) return true;
  // The copy may have to be put back: it must be on the disk first.
  if (files::CopyContents(hostPath_, oldCopy_) && Durable(oldCopy_)) return true;
  Problem("cannot keep a copy of " + Printable(shown_) + " while it is rewritten: " + std::strerror(errno));
  oldCopy_.clear();
  return false;
}

bool ArchiveTarget::ArchiveReplaced() const {
  files::FileInfo st;
  if (!files::Status(hostPath_, &st)) return true;
  return st.id != id_;
}

// Moves `from` to the archive's name and makes that durable. With `byLink`
// a name that something else took meanwhile is never replaced.
bool ArchiveTarget::PutInPlace(const std::string& from, bool byLink) {
  bool moved = false;
  if (byLink) {
    moved = files::HardLink(from, hostPath_);
    if (!moved && errno != EEXIST) moved = files::RenameOver(from, hostPath_);
  } else {
    moved = files::RenameOver(from, hostPath_);
  }
  if (!moved) {
    Problem("cannot put " + Printable(from) + " in place as " + Reason(shown_));
    return false;
  }
  ForgetCause();
  if (!Durable(hostPath_)) {
    Problem(Printable(shown_) + " may not survive a crash of the machine: " +
            (HostCause().empty() ? std::string(std::strerror(errno)) : HostCause()));
    return false;
  }
  return true;
}

bool ArchiveTarget::Commit(bool wanted) {
  settled_ = true;
  if (!isNew_) {
    bool ok = true;
    files::FileInfo st;
    if (!files::Status(hostPath_, &st)) {
      // The engine removes an archive file that it leaves empty; the user's
      // file stays where it was.
      if (!oldCopy_.empty()) ok = PutInPlace(oldCopy_, true);
    } else if (ArchiveReplaced() && !files::SetPermissions(hostPath_, permissions_)) {
      Problem(Printable(shown_) + ": the new archive could not keep the old one's permissions: " +
              std::strerror(errno));
    }
    // When the old archive could not be put back, its copy is all there is.
    if (ok) RemovePrivateDir();
    return ok;
  }
  const std::string built = Join(privateDir_, kNewArchive);
  files::FileInfo st;
  bool ok = true;
  // A link fails where something took the name meanwhile; rename would
  // replace it.
  if (wanted && files::Status(built, &st)) ok = PutInPlace(built, true);
  RemovePrivateDir();
  return ok;
}

void ArchiveTarget::Restore() {
  settled_ = true;
  if (!isNew_ && !oldCopy_.empty() && ArchiveReplaced()) {
    if (!files::RenameOver(oldCopy_, hostPath_)) {
      // Better a copy left behind than an archive lost.
      Problem("could not put the old archive back; it is kept as " + Reason(oldCopy_));
      lock_.Release();  // the next run puts it back
      return;
    }
    Durable(hostPath_);
  }
  RemovePrivateDir();
}

std::string ArchiveTarget::EngineWorkDirectory() const {
  if (isNew_ || privateDir_.empty() || !drive_) return "";
  return drive_->Dos(BaseOf(privateDir_));
}

void ArchiveTarget::NoteWorkFile(const char* dosName) const {
  std::string host;
  if (privateDir_.empty() || dosName == nullptr || !host::ToHostPath(dosName, host)) return;
  host = files::Generic(host);
  if (!files::SamePath(DirectoryOf(host), hostDir_)) return;
  // Where the file system has no links the work file is not recorded: a
  // file that cannot be told from it for certain is never removed.
  files::HardLink(host, Join(privateDir_, kWorkNote + BaseOf(host)));
}

void ArchiveTarget::RemovePrivateDir() {
  if (privateDir_.empty()) return;
  RemoveRunDirectory(lockedDir_);
  lock_.Release();
  privateDir_.clear();
  lockedDir_.clear();
  oldCopy_.clear();
}

WriteSession::~WriteSession() { Close(); }

ExitCode WriteSession::Open(const ArchiveTarget& target, std::int16_t flags) {
  if (EngineInit() < 0) {
    Problem("out of memory");
    return kExitCannotOpen;
  }
  initialised_ = true;
  std::vector<char> path(target.EnginePath().begin(), target.EnginePath().end());
  path.push_back('\0');
  // Without it (a path too long for the engine, say) the work file goes
  // beside the archive and is recorded there instead.
  if (const std::string work = target.EngineWorkDirectory(); !work.empty()) SetWorkDirectory(work.c_str());
  ForgetCause();
  const std::int16_t result = OpenArchive(path.data(), static_cast<std::int16_t>(flags & ~kOpenReadOnly));
  if (result < 0) {
    std::string why;
    switch (result) {
      case kErrCreate:
        why = WithCause("cannot create the work file beside it");
        break;
      case kErrBadHandle:
        why = WithCause("cannot be opened for writing", false);
        break;
      case kErrNotArchive:
        why = "not an archive (no member header where the archive should start)";
        break;
      case kErrNoMemory:
        why = "out of memory";
        break;
      default:
        why = WithCause("cannot be opened (error " + std::to_string(result) + ")");
    }
    Problem(Printable(target.Shown()) + ": " + why);
    return kExitCannotOpen;
  }
  open_ = true;
  target.NoteWorkFile(Engine().workName);
  return kExitOk;
}

std::int16_t WriteSession::Close() {
  std::int16_t result = 0;
  if (open_) {
    // A package's gauge total follows its members; a work file that could
    // not be given the new figure is dropped, and the archive stays as it was.
    const std::int16_t refreshed = RefreshPackageTotal();
    if (refreshed < 0) {
      Problem(WithCause("the total size in the package preamble could not be brought up to date"));
      Engine().modified = false;
    }
    result = CloseArchive();
    if (refreshed < 0) result = refreshed;
  }
  if (initialised_) EngineTerm();
  open_ = initialised_ = false;
  return result;
}

}  // namespace stub16::arq
