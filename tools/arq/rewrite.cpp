#include "tools/arq/rewrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/engine.h"
#include "platform/host.h"
#include "services/services.h"
#include "tools/arq/session.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNewArchive = "NEW.ARQ";
// OpenArchive's directory buffer holds 253 characters.
constexpr std::size_t kEnginePathMax = 253;

std::string Reason(const std::string& path) { return Printable(path) + ": " + std::strerror(errno); }

void Problem(const std::string& text) { std::fprintf(stderr, "arq: %s\n", text.c_str()); }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
  std::vector<std::string> tries{given};
  if (!HasExtensionPart(given)) {
    tries.push_back(given + ".arq");
    tries.push_back(given + ".ARQ");
  }
  bool exists = false;
  for (const std::string& name : tries) {
    struct stat st {};
    if (stat(name.c_str(), &st) == 0 || errno != ENOENT) exists = true;
  }
  if (!exists && mayCreate) return PrepareNew(HasExtensionPart(given) ? given : given + ".arq");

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
  char real[PATH_MAX];
  if (base.empty() || realpath(DirectoryOf(target).c_str(), real) == nullptr) {
    if (base.empty()) errno = EISDIR;
    Problem("cannot create " + Reason(target));
    return kExitCannotOpen;
  }
  hostDir_ = real;
  hostPath_ = hostDir_ + (hostDir_ == "/" ? "" : "/") + base;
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
  struct stat st {};
  if (stat(hostPath_.c_str(), &st) != 0) {
    Problem(Reason(shown_));
    return kExitCannotOpen;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  mode_ = st.st_mode;

  // The engine writes the new archive beside the old one and renames it
  // over that name, so it is given the archive's own directory.
  drive_ = std::make_unique<MappedDrive>();
  if (!drive_->Map(hostDir_)) {
    Problem("no drive letter left to map the archive's directory");
    return kExitCannotOpen;
  }
  enginePath_ = drive_->Dos(BaseOf(hostPath_));
  std::string opened;
  if (enginePath_.size() > kEnginePathMax || !EngineHostFile(enginePath_, &opened) || opened != hostPath_) {
    Problem(Printable(shown_) +
            ": cannot be changed under this name (it has no extension or ends in a blank, its name is "
            "too long, or a file beside it has the same name in other letter case); rename it first");
    return kExitCannotOpen;
  }
  if (const ExitCode read = ReadMembers(file.size); read != kExitOk) return read;
  if (!MakePrivateDir(hostDir_) || !KeepOldCopy()) return kExitCannotOpen;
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
  std::string pattern = dir + (dir == "/" ? "" : "/") + ".arq-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    Problem("cannot write in " + Reason(dir));
    return false;
  }
  privateDir_ = name.data();
  return true;
}

// A second name for the old archive's file: the engine's rename then only
// takes the first one away. A copy where the file system has no links.
bool ArchiveTarget::KeepOldCopy() {
  oldCopy_ = privateDir_ + "/old";
  if (link(hostPath_.c_str(), oldCopy_.c_str()) == 0) return true;
  std::error_code failed;
  if (fs::copy_file(hostPath_, oldCopy_, failed)) return true;
  Problem("cannot keep a copy of " + Printable(shown_) + " while it is rewritten: " + failed.message());
  oldCopy_.clear();
  return false;
}

bool ArchiveTarget::ArchiveReplaced() const {
  struct stat st {};
  if (stat(hostPath_.c_str(), &st) != 0) return true;
  return st.st_dev != device_ || st.st_ino != inode_;
}

bool ArchiveTarget::Commit(bool wanted) {
  settled_ = true;
  if (!isNew_) {
    struct stat st {};
    if (stat(hostPath_.c_str(), &st) != 0) {
      // The engine removes an archive file that it leaves empty; the user's
      // file stays where it was.
      if (!oldCopy_.empty()) rename(oldCopy_.c_str(), hostPath_.c_str());
    } else if (ArchiveReplaced()) {
      chmod(hostPath_.c_str(), mode_ & 07777);
    }
    RemovePrivateDir();
    return true;
  }
  const std::string built = privateDir_ + "/" + kNewArchive;
  struct stat st {};
  bool ok = true;
  if (wanted && stat(built.c_str(), &st) == 0) {
    // A link fails where something took the name meanwhile; rename would
    // replace it.
    if (link(built.c_str(), hostPath_.c_str()) != 0) {
      if (errno == EEXIST || rename(built.c_str(), hostPath_.c_str()) != 0) {
        Problem("cannot create " + Reason(shown_));
        ok = false;
      }
    }
  }
  RemovePrivateDir();
  return ok;
}

void ArchiveTarget::Restore() {
  settled_ = true;
  if (!isNew_ && !oldCopy_.empty() && ArchiveReplaced()) {
    if (rename(oldCopy_.c_str(), hostPath_.c_str()) != 0) {
      // Better a copy left behind than an archive lost.
      Problem("could not put the old archive back; it is kept as " + Reason(oldCopy_));
      return;
    }
  }
  RemovePrivateDir();
}

void ArchiveTarget::RemovePrivateDir() {
  if (privateDir_.empty()) return;
  std::error_code ignored;
  fs::remove_all(privateDir_, ignored);
  privateDir_.clear();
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
  const std::int16_t result = OpenArchive(path.data(), static_cast<std::int16_t>(flags & ~kOpenReadOnly));
  if (result < 0) {
    std::string why;
    switch (result) {
      case kErrCreate:
        why = "cannot create the work file beside it";
        break;
      case kErrBadHandle:
        why = "cannot be opened for writing";
        break;
      case kErrNotArchive:
        why = "not an archive (no member header where the archive should start)";
        break;
      case kErrNoMemory:
        why = "out of memory";
        break;
      default:
        why = "cannot be opened (error " + std::to_string(result) + ")";
    }
    Problem(Printable(target.Shown()) + ": " + why);
    return kExitCannotOpen;
  }
  open_ = true;
  return kExitOk;
}

std::int16_t WriteSession::Close() {
  std::int16_t result = 0;
  if (open_) result = CloseArchive();
  if (initialised_) EngineTerm();
  open_ = initialised_ = false;
  return result;
}

}  // namespace stub16::arq
