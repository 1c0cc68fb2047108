#include "tools/arq/add_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "building/add_internal.h"
#include "engine/engine.h"
#include "platform/host.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCurrentDirectoryMax = 254;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

std::string Backslashes(std::string text) {
  for (char& c : text) c = c == '/' ? '\\' : c;
  return text;
}

// "." and ".." resolved by name, as the engine resolves them: a user's
// "src/../docs" is "docs" whatever links lie on the way.
std::string Lexical(const std::string& path, const std::string& cwd) {
  const std::string whole = (!path.empty() && path[0] == '/') ? path : cwd + "/" + path;
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 0; i <= whole.size(); ++i) {
    if (i < whole.size() && whole[i] != '/') {
      part += whole[i];
      continue;
    }
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

const char* NamePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == ':') part = p + 1;
  }
  return part;
}

bool RealPath(const std::string& path, std::string* out) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return false;
  *out = buffer;
  return true;
}

bool Below(const std::string& path, const std::string& dir) {
  if (path == dir) return true;
  if (dir == "/") return true;
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

}  // namespace

void AddPlan::Translate(const std::vector<std::string>& given) {
  char buffer[PATH_MAX];
  cwd_ = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
  // The engine names members from the current directory only when it can
  // hold that directory's path.
  std::string current;
  if (recursive_ && host::CurrentDirectory(host::kDriveZ, current) && current.size() > kCurrentDirectoryMax) {
    std::fprintf(stderr,
                 "arq: the current directory's path is longer than the engine's %zu characters; members are "
                 "named from the directories given\n",
                 kCurrentDirectoryMax);
  }
  for (const std::string& path : given) {
    AddSource source;
    source.given = path;
    SourcePattern(path, &source);
    sources_.push_back(std::move(source));
  }
}

// A path names a file (taken literally), a directory (its files, with -r
// its tree) or a pattern in its last component. Below the current
// directory it goes to the engine relative, so that members are named from
// there; elsewhere through a drive letter of its own for that directory,
// which keeps the user's spelling and the engine's paths short.
bool AddPlan::SourcePattern(const std::string& given, AddSource* source) {
  std::string path = given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) {
    source->problem = "empty path";
    return false;
  }
  struct stat st {};
  const bool found = stat(path.c_str(), &st) == 0;
  std::string directory, last;
  if (found && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    source->problem = "not a regular file";
    return false;
  }
  if (found && S_ISDIR(st.st_mode)) {
    if (!recursive_) {
      source->problem = "is a directory (give -r to add the files below it)";
      return false;
    }
    directory = Lexical(path, cwd_);
    last = "*";
  } else {
    const std::string whole = Lexical(path, cwd_);
    directory = DirectoryOf(whole);
    last = found ? LiteralPattern(BaseOf(whole)) : BaseOf(whole);
  }

  std::string pattern;
  if (Below(directory, cwd_)) {
    struct stat dirStat {};
    if (stat(directory.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) {
      source->problem = std::strerror(found ? ENOTDIR : ENOENT);
      return false;
    }
    std::string relative;
    if (directory.size() > cwd_.size()) relative = directory.substr(cwd_ == "/" ? 1 : cwd_.size() + 1);
    pattern = relative.empty() ? last : Backslashes(relative) + "\\" + last;
  } else {
    pattern = OutsidePattern(directory, last, &source->problem);
    if (pattern.empty()) return false;
  }
  source->pattern = Upper(pattern);
  // The scan takes nothing from a longer pattern.
  if (source->pattern.size() >= static_cast<std::size_t>(kNameField)) {
    source->problem = "path too long for the engine";
    return false;
  }
  return true;
}

std::string AddPlan::OutsidePattern(const std::string& directory, const std::string& last, std::string* problem) {
  std::string real;
  if (!RealPath(directory, &real)) {
    *problem = std::strerror(errno);
    return "";
  }
  for (const auto& [root, drive] : drives_) {
    if (root == real) return drive->Dos(last);
  }
  auto drive = std::make_unique<MappedDrive>();
  if (drive->Map(real)) {
    std::string pattern = drive->Dos(last);
    drives_.emplace_back(real, std::move(drive));
    return pattern;
  }
  // Out of letters: the host root's own drive.
  return "Z:" + Backslashes(real == "/" ? "" : real) + "\\" + last;
}

// The engine knows the archive and its work file by their host paths, and
// passes them over when a scan finds them. Through a link to the archive's
// directory a scan finds them under other paths, and would add them.
bool AddPlan::GuardedDirectory(const AddSource& source, const ArchiveTarget& target) const {
  if (target.IsNew()) return false;
  std::vector<char> pattern(source.pattern.begin(), source.pattern.end());
  pattern.push_back('\0');
  PathStripFile(pattern.data());
  char absolute[kBuildPathMax];
  std::string viaEngine, real;
  if (!AbsolutePath(pattern.data(), absolute, sizeof absolute) || !host::ToHostPath(absolute, viaEngine)) {
    return false;
  }
  while (viaEngine.size() > 1 && viaEngine.back() == '/') viaEngine.pop_back();
  if (!RealPath(viaEngine, &real) || real == viaEngine) return false;
  const std::string& archiveDir = target.HostDirectory();
  return recursive_ ? Below(archiveDir, real) : archiveDir == real;
}

ExitCode AddPlan::Scan(const ArchiveTarget& target) {
  const std::string enginePath = Upper(target.EnginePath());
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    AddSource& source = sources_[i];
    if (!source.problem.empty()) continue;
    if (CheckPattern(source.pattern.c_str()) != 0) {
      std::fprintf(stderr, "arq: bad pattern: %s\n", Printable(source.given).c_str());
      return kExitUsage;
    }
    if (GuardedDirectory(source, target)) {
      std::fprintf(stderr,
                   "arq: %s: reaches the archive's directory through a symbolic link, where the engine "
                   "would not know its own files; give the path without the link\n",
                   Printable(source.given).c_str());
      return kExitUsage;
    }
    char base[kBuildPathMax];
    if (!AddBaseDirectory(source.pattern.c_str(), base, sizeof base)) {
      source.problem = "path too long for the engine";
      continue;
    }
    if (ScanBegin(source.pattern.c_str(), recursive_ ? 1 : 0) < 0) {
      ScanEnd();
      std::fprintf(stderr, "arq: out of memory\n");
      return kExitDamaged;
    }
    while (const char* next = ScanNext()) {
      PlannedFile file;
      file.source = i;
      file.size = ScanStatus() != nullptr ? ScanStatus()->size : 0;
      host::ToHostPath(next, file.host);
      struct stat st {};
      if (stat(file.host.c_str(), &st) == 0) {
        file.device = st.st_dev;
        file.inode = st.st_ino;
      }
      if (target.IsArchive(file.device, file.inode)) {
        file.self = true;
        if (!EqualNoCase(NamePart(next), NamePart(enginePath.c_str())) || !SameFile(next, enginePath.c_str())) {
          ScanEnd();
          std::fprintf(stderr, "arq: %s: is the archive itself under another name; leave it out\n",
                       Printable(file.host).c_str());
          return kExitUsage;
        }
      }
      char absolute[kBuildPathMax];
      char name[kBuildPathMax];
      if (!AbsolutePath(next, absolute, sizeof absolute)) {
        file.member = next;
        file.refused = 2;
      } else {
        MemberNameFor(next, absolute, base, recursive_, name);
        file.member = name;
        if (file.member.empty()) file.refused = 1;
        if (file.member.size() > static_cast<std::size_t>(kMaxMemberName)) file.refused = 2;
      }
      const int fd = open(file.host.c_str(), O_RDONLY);
      if (fd < 0) {
        file.unreadable = std::strerror(errno);
      } else {
        close(fd);
      }
      files_.push_back(std::move(file));
    }
    ScanEnd();
    FindTooLong(i);
  }
  return kExitOk;
}

// The scan passes over files whose paths do not fit the engine's name
// field, and directories that leave no room for one. Without a word they
// would be missing from the archive: the same walk on the host finds them.
void AddPlan::FindTooLong(std::size_t index) {
  const AddSource& source = sources_[index];
  std::vector<char> directory(source.pattern.begin(), source.pattern.end());
  directory.push_back('\0');
  std::vector<char> last = directory;
  PathStripFile(directory.data());
  const std::size_t prefix = std::strlen(directory.data());
  std::string hostDir = ".";
  if (prefix > 0 && !host::ToHostPath(directory.data(), hostDir)) return;
  const std::string lastPattern = PathFilePart(last.data());
  const bool walk = recursive_ && !IsLiteralPattern(source.pattern.c_str());
  const auto tooLong = [&](const fs::directory_entry& entry) {
    std::error_code failed;
    const std::string relative = entry.path().lexically_relative(hostDir).string();
    if (prefix + relative.size() <= static_cast<std::size_t>(kMaxOutputPath) || !entry.is_regular_file(failed)) return;
    std::vector<char> pattern(lastPattern.begin(), lastPattern.end());
    pattern.push_back('\0');
    std::string name = entry.path().filename().string();
    std::vector<char> nameCopy(name.begin(), name.end());
    nameCopy.push_back('\0');
    if (MatchPattern(pattern.data(), nameCopy.data()) != 0) return;
    PlannedFile file;
    file.source = index;
    file.host = entry.path().string();
    file.refused = 3;
    files_.push_back(std::move(file));
  };
  std::error_code failed;
  if (!walk) {
    for (fs::directory_iterator it(hostDir, failed), end; !failed && it != end; it.increment(failed)) {
      if (it->path().filename().string()[0] != '.') tooLong(*it);
    }
    return;
  }
  for (fs::recursive_directory_iterator it(hostDir, fs::directory_options::skip_permission_denied, failed), end;
       !failed && it != end; it.increment(failed)) {
    // Names beginning with "." are passed over, as the engine's scan does.
    if (it->path().filename().string()[0] == '.') {
      it.disable_recursion_pending();
      continue;
    }
    tooLong(*it);
  }
}

void AddPlan::Compare(const std::vector<OldMember>& members) {
  for (const PlannedFile& file : files_) {
    if (file.Added()) addedNames_.insert(Upper(file.member));
  }
  for (const OldMember& member : members) {
    if (addedNames_.count(Upper(member.name)) != 0) {
      replaced_.push_back(member.name);
      replacedNames_.insert(Upper(member.name));
      continue;
    }
    staying_.push_back(member.name);
    for (const AddSource& source : sources_) {
      if (!source.problem.empty()) continue;
      if (MatchSelection(source.pattern.c_str(), member.name.c_str(), recursive_) == 0) {
        unreplaced_.push_back(member.name);
        break;
      }
    }
  }
}

bool AddPlan::Replaces(const std::string& localName) const {
  return replacedNames_.count(Upper(localName)) != 0;
}

std::uint64_t AddPlan::TotalBytes() const {
  std::uint64_t total = 0;
  for (const PlannedFile& file : files_) {
    if (file.Added()) total += file.size;
  }
  return total;
}

}  // namespace stub16::arq
