#include "tools/arq/add_plan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

#include "building/add_internal.h"
#include "engine/engine.h"
#include "platform/host.h"
#include "tools/arq/host_files.h"
#include "tools/arq/selection_match.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

using files::BaseOf;
using files::DirectoryOf;
using files::RealPath;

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
  const std::string given = files::RootOf(path);
  const std::string cwdRoot = files::RootOf(cwd);
  std::string whole;
  if (given.empty()) {
    whole = files::Join(cwd, path);
  } else if (given == "/" && cwdRoot.size() > 1 && cwdRoot.back() == '/') {
    // Rooted without a drive ("/home/x" on Windows): the current directory's
    // drive, so that the path compares with the current directory.
    whole = cwdRoot.substr(0, cwdRoot.size() - 1) + path;
  } else {
    whole = path;
  }
  const std::string root = files::RootOf(whole);
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = root.size(); i <= whole.size(); ++i) {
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
  std::string out = root;
  for (const std::string& p : parts) out += (out.empty() || out.back() == '/' ? "" : "/") + p;
  return out;
}

const char* NamePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == ':') part = p + 1;
  }
  return part;
}

bool FoldEqual(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// What no member name can hold: the engine reads "\\" as a separator and
// ":" as a drive, and "*" and "?" are no names at all to it.
std::string BadCharacter(const std::string& name) {
  const std::size_t at = name.find_first_of("\\:*?");
  return at == std::string::npos ? "" : std::string(1, name[at]);
}

// A pattern that the engine's matcher takes for a wildcard (so a recursive
// scan walks the tree for it) and that fits exactly `name` (upper case):
// one character in a set of its own.
std::string TreeNamePattern(const std::string& name) {
  std::string literal = LiteralPattern(name);
  if (literal.find('[') != std::string::npos) return literal;
  // "!" and "^" would negate the set, "]" would close it, "-" could start a range.
  const std::size_t at = name.find_first_not_of("!^]-");
  if (at == std::string::npos) return "";
  return name.substr(0, at) + "[" + name[at] + "]" + name.substr(at + 1);
}

bool Below(const std::string& path, const std::string& dir) {
  if (path == dir) return true;
  if (!dir.empty() && dir == files::RootOf(dir)) return files::RootOf(path) == dir;
  return path.size() > dir.size() && files::SamePath(path.substr(0, dir.size()), dir) && path[dir.size()] == '/';
}

}  // namespace

std::string ShownPath(const std::string& host) {
  const std::string cwd = files::CurrentDirectory();
  if (!cwd.empty() && host.size() > cwd.size() + 1 && files::SamePath(host.substr(0, cwd.size()), cwd) &&
      host[cwd.size()] == '/') {
    return host.substr(cwd.size() + 1);
  }
  return host;
}

bool ReportRefusedFile(const PlannedFile& file) {
  if (file.refused == kLongPath) {
    std::fprintf(stderr, "arq: %s: path longer than %d characters, which the engine cannot take; not added\n",
                 Printable(ShownPath(file.host)).c_str(), kMaxOutputPath);
    return true;
  }
  if (file.refused == kCannotBeMember) {
    std::fprintf(stderr, "arq: %s: %s; not added\n", Printable(ShownPath(file.host)).c_str(), file.reason.c_str());
    return true;
  }
  return false;
}

void AddPlan::Translate(const std::vector<std::string>& given) {
  cwd_ = files::CurrentDirectory();
  // The engine names members from the current directory only when it can
  // hold that directory's path.
  std::string current;
  cwdFits_ = !host::CurrentDirectory(host::kDriveZ, current) || current.size() <= kCurrentDirectoryMax;
  if (recursive_ && !cwdFits_) {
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
  std::string path = files::Generic(given);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) {
    source->problem = "empty path";
    return false;
  }
  files::FileInfo st;
  const bool found = files::Status(path, &st);
  const bool isDirectory = found && st.kind == files::Kind::Directory;
  std::string directory, last;
  if (found && !isDirectory && st.kind != files::Kind::File) {
    source->problem = "not a regular file";
    return false;
  }
  if (isDirectory) {
    if (!recursive_) {
      source->problem = "is a directory (give -r to add the files below it)";
      return false;
    }
    directory = Lexical(path, cwd_);
    source->last = "*";
    source->wild = true;
  } else {
    const std::string whole = Lexical(path, cwd_);
    directory = DirectoryOf(whole);
    source->last = BaseOf(whole);
    source->wild = !found && ShellPatternIsWild(source->last);
  }
  // The engine's own matcher first; arq's walk decides whether it finds
  // just the files meant (Scan). Its "*.*" is "*": a set keeps the dot.
  last = source->wild ? (source->last == "*.*" ? "*[.]*" : source->last) : LiteralPattern(source->last);
  source->hostDir = directory;

  std::string pattern;
  source->belowCurrent = Below(directory, cwd_);
  if (source->belowCurrent) {
    files::FileInfo dirStat;
    if (!files::Status(directory, &dirStat) || dirStat.kind != files::Kind::Directory) {
      source->problem = std::strerror(found ? ENOTDIR : ENOENT);
      return false;
    }
    std::string relative;
    if (directory.size() > cwd_.size()) relative = directory.substr(cwd_ == files::RootOf(cwd_) ? cwd_.size() : cwd_.size() + 1);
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
  return files::DosDirectory(real) + "\\" + last;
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
  viaEngine = files::Generic(viaEngine);
  while (viaEngine.size() > files::RootOf(viaEngine).size() && viaEngine.back() == '/') viaEngine.pop_back();
  if (!RealPath(viaEngine, &real) || files::SamePath(real, viaEngine)) return false;
  const std::string& archiveDir = target.HostDirectory();
  return recursive_ ? Below(archiveDir, real) : files::SamePath(archiveDir, real);
}

// What arq's own walk found for one path: the files it picks (by the
// shell's rules), keyed by their path below the path's directory in upper
// case, as the engine's scan spells them; and those that cannot be added.
struct AddPlan::Walked {
  using File = WalkedFile;
  std::vector<File> wanted;
  // key -> index into wanted; made once the walk is done (the keys are
  // those of `wanted`).
  std::unordered_map<std::string_view, std::size_t> wantedKeys;
  std::map<std::string, PlannedFile> refused;  // by key: reported in a steady order

  // The index into `wanted` of a key; -1 for a file the walk did not pick.
  std::int64_t Pick(std::string_view key) const {
    const auto hit = wantedKeys.find(key);
    return hit == wantedKeys.end() ? -1 : static_cast<std::int64_t>(hit->second);
  }
};

// What the engine's scans delivered, in their order: the index into the
// walk's files of each, or for a file the walk did not pick -(n + 1) for
// its key strays[n].
struct AddPlan::Delivered {
  std::vector<std::int64_t> picks;
  std::vector<std::string> strays;

  std::size_t size() const { return picks.size(); }
  void clear() {
    picks.clear();
    strays.clear();
  }
  const std::string& Stray(std::size_t k) const { return strays[static_cast<std::size_t>(-picks[k] - 1)]; }
};

namespace {

std::size_t DirectoryPrefixLength(const std::string& pattern) {
  std::vector<char> directory(pattern.begin(), pattern.end());
  directory.push_back('\0');
  PathStripFile(directory.data());
  return std::strlen(directory.data());
}

}  // namespace

// The walk the engine's scan makes (names beginning with "." and links to
// directories left out, regular files only, into subdirectories for a
// pattern with -r), matching names by the shell's rules. Two entries of a
// directory whose names differ only in letter case would both be read
// through one of them by the engine: refused before anything is written.
ExitCode AddPlan::Walk(std::size_t index, const ArchiveTarget& target, Walked* walked) {
  const AddSource& source = sources_[index];
  const std::size_t prefixLength = DirectoryPrefixLength(source.pattern);
  // Below the current directory members are named from there, so the
  // directories given are part of their names.
  std::string memberPrefix;
  if (recursive_ && source.belowCurrent && cwdFits_ && source.hostDir.size() > cwd_.size()) {
    memberPrefix = source.hostDir.substr(cwd_ == files::RootOf(cwd_) ? cwd_.size() : cwd_.size() + 1) + "/";
  }
  const bool tree = recursive_ && source.wild;
  // Every clash of the tree is named, not only the first one.
  bool clash = false;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string relative = pending.back();
    pending.pop_back();
    const std::string hostDir = relative.empty() ? source.hostDir : source.hostDir + "/" + relative;
    struct Entry {
      std::string name;
      bool counts;
    };
    std::map<std::string, std::vector<Entry>> byUpper;
    // In the engine's order (names bytewise, a directory's files before its
    // subdirectories), so that the entries made from them keep it.
    std::map<std::string, const files::DirEntry*> listing;  // by name
    std::vector<files::DirEntry> entries;
    files::ListDirectory(hostDir, &entries);
    for (const files::DirEntry& entry : entries) {
      const std::string& name = entry.name;
      if (name.empty() || name[0] == '.') continue;
      if (entry.kind == files::Kind::Directory || entry.target == files::Kind::File) listing.emplace(name, &entry);
    }
    std::vector<std::string> subdirectories;
    for (const auto& [name, entry] : listing) {
      const bool isDirectory = entry->kind == files::Kind::Directory;
      const bool picked = !isDirectory && (source.wild ? ShellMatch(source.last, name) : FoldEqual(source.last, name));
      byUpper[Upper(name)].push_back(Entry{name, picked || (isDirectory && tree)});
      const std::string path = relative.empty() ? name : relative + "/" + name;
      if (isDirectory && tree) subdirectories.push_back(path);
      if (!picked) continue;

      PlannedFile file;
      file.source = index;
      file.host = hostDir + "/" + name;
      if (entry->detailed) {
        file.size = entry->size;
        file.id = entry->id;
      } else if (files::FileInfo st; files::Status(file.host, &st)) {
        file.size = st.size;
        file.id = st.id;
      }
      if (target.IsArchive(file.id)) continue;  // the engine passes it over
      const std::string key = Upper(Backslashes(path));
      const std::string bad = BadCharacter(memberPrefix + (recursive_ ? path : name));
      if (prefixLength + path.size() > static_cast<std::size_t>(kMaxOutputPath)) {
        file.refused = kLongPath;
      } else if (!bad.empty()) {
        file.refused = kCannotBeMember;
        file.reason = "its name holds \"" + bad + "\", which no member name can";
      } else if (file.size > static_cast<std::uint64_t>(kMaxMemberBytes)) {
        file.refused = kCannotBeMember;
        file.reason = "too large for an archive member (4 GiB or more)";
      }
      if (file.refused != kAddable) {
        walked->refused.emplace(key, std::move(file));
        continue;
      }
      walked->wanted.push_back(Walked::File{key, std::move(file.host), file.size, file.id});
    }
    pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
    for (const auto& [upper, entries] : byUpper) {
      if (entries.size() < 2) continue;
      bool counts = false;
      for (const Entry& entry : entries) counts = counts || entry.counts;
      if (!counts) continue;
      std::fprintf(stderr,
                   "arq: %s and %s: names that differ only in letter case would become one member; nothing "
                   "added\n",
                   Printable(ShownPath(hostDir + "/" + entries[0].name)).c_str(),
                   Printable(ShownPath(hostDir + "/" + entries[1].name)).c_str());
      clash = true;
    }
  }
  walked->wantedKeys.reserve(walked->wanted.size());
  for (std::size_t w = 0; w < walked->wanted.size(); ++w) walked->wantedKeys.emplace(walked->wanted[w].key, w);
  return clash ? kExitUsage : kExitOk;
}

// The files the engine's scan delivers for one add entry, as the engine
// will name them; `keys` gets each one's path below the entry's directory.
ExitCode AddPlan::EngineScan(std::size_t index, const std::string& pattern, const ArchiveTarget& target,
                             const Walked& walked, std::vector<PlannedFile>* found, Delivered* keys) {
  const std::string enginePath = Upper(target.EnginePath());
  // Keys are measured from the path's own directory, whatever the entry.
  const std::size_t prefixLength = DirectoryPrefixLength(sources_[index].pattern);
  char base[kBuildPathMax];
  if (!AddBaseDirectory(pattern.c_str(), base, sizeof base)) return kExitOk;
  if (ScanBegin(pattern.c_str(), recursive_ ? 1 : 0) < 0) {
    ScanEnd();
    std::fprintf(stderr, "arq: out of memory\n");
    return kExitDamaged;
  }
  // The host form of the directory the scan is in, resolved once for all
  // its files (the DOS form, up to its last separator, and the host form).
  std::string scanDir, scanDirHost;
  bool scanDirKnown = false;
  while (const char* next = ScanNext()) {
    PlannedFile file;
    file.source = index;
    file.size = ScanStatus() != nullptr ? ScanStatus()->size : 0;
    std::string key = Upper(next).substr(std::min(prefixLength, std::strlen(next)));
    // A file the walk picked has been looked at, and is not the archive.
    const std::int64_t pick = walked.Pick(key);
    const char* leaf = NamePart(next);
    if (pick >= 0 && leaf != next && leaf[-1] == '\\') {
      // Its name is the walk's entry (no other in its directory folds to
      // it, or the walk would have refused both), so its host path is its
      // directory's and that name: the directory is resolved once.
      const std::string_view dir(next, static_cast<std::size_t>(leaf - next));
      if (dir != scanDir) {
        scanDir = dir;
        scanDirKnown = host::ToHostPath(scanDir.c_str(), scanDirHost);
        scanDirHost = files::Generic(scanDirHost);
      }
      const std::string& name = walked.wanted[static_cast<std::size_t>(pick)].host;
      file.host = files::Join(scanDirHost, name.substr(name.rfind('/') + 1));
      if (!scanDirKnown || file.host.size() > host::kMaxHostPath) file.host.clear();
    }
    if (file.host.empty()) {
      host::ToHostPath(next, file.host);
      file.host = files::Generic(file.host);
    }
    if (pick >= 0) {
      file.size = walked.wanted[static_cast<std::size_t>(pick)].size;
      file.id = walked.wanted[static_cast<std::size_t>(pick)].id;
    } else if (files::FileInfo st; files::Status(file.host, &st)) {
      file.size = st.size;
      file.id = st.id;
    }
    if (target.IsArchive(file.id)) {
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
      file.refused = kLongName;
    } else {
      MemberNameFor(next, absolute, base, recursive_, name);
      file.member = name;
      if (file.member.empty()) file.refused = kEmptyName;
      if (file.member.size() > static_cast<std::size_t>(kMaxMemberName)) file.refused = kLongName;
    }
    if (!files::Openable(file.host)) file.unreadable = errno != 0 ? errno : EIO;
    if (pick >= 0) {
      keys->picks.push_back(pick);
    } else {
      keys->strays.push_back(std::move(key));
      keys->picks.push_back(-static_cast<std::int64_t>(keys->strays.size()));
    }
    found->push_back(std::move(file));
  }
  ScanEnd();
  return kExitOk;
}

// Entries that take exactly the given files: in a scan of one directory a
// literal name each; in a tree the file's path, or one entry per name,
// which the engine's walk finds wherever it lies (every file of that name
// is one arq picked, as both match names without regard to case).
std::vector<std::string> AddPlan::ExactEntries(const AddSource& source,
                                               const std::vector<const Walked::File*>& files) const {
  std::vector<char> directory(source.pattern.begin(), source.pattern.end());
  directory.push_back('\0');
  PathStripFile(directory.data());
  const std::string prefix = directory.data();
  std::vector<std::string> entries;
  std::unordered_set<std::string> names;
  for (const Walked::File* file : files) {
    if (!source.wild) {
      if (entries.empty()) entries.push_back(source.pattern);
      continue;
    }
    if (!recursive_) {
      entries.push_back(prefix + LiteralPattern(file->Name()));
      continue;
    }
    // Below the current directory a file's own path names it as the tree
    // does, at the cost of one listing of its directory; a wildcard there
    // ("[", and "+" which the engine takes for one) would walk on below.
    const std::string own = prefix + file->key;
    if (source.belowCurrent && cwdFits_ && IsLiteralPattern(own.c_str()) &&
        file->Name().find('+') == std::string::npos) {
      entries.push_back(own);
      continue;
    }
    const std::string name = file->Name();
    const std::string pattern = TreeNamePattern(name);
    if (!pattern.empty() && names.insert(name).second) entries.push_back(prefix + pattern);
  }
  return entries;
}

ExitCode AddPlan::Scan(const ArchiveTarget& target) {
  // Every file found is named from the current directory and resolved
  // below it; arq does not change it meanwhile.
  const host::CurrentDirectoryHold held;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    AddSource& source = sources_[i];
    if (!source.problem.empty()) continue;
    if ((source.wild && !ShellPatternValid(source.last)) ||
        (!source.wild && CheckPattern(source.pattern.c_str()) != 0)) {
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
    if (!SameDirectoryForEngine(source)) return kExitUsage;
    Walked walked;
    if (const ExitCode bad = Walk(i, target, &walked); bad != kExitOk) return bad;
    if (const ExitCode bad = Settle(i, target, walked); bad != kExitOk) return bad;
  }
  return kExitOk;
}

// The engine reads the directories of a path below the current one by
// their upper-case names: beside a directory that differs only in letter
// case it would read the wrong one.
bool AddPlan::SameDirectoryForEngine(const AddSource& source) const {
  if (!source.belowCurrent) return true;
  std::vector<char> directory(source.pattern.begin(), source.pattern.end());
  directory.push_back('\0');
  PathStripFile(directory.data());
  std::string viaEngine = ".", meant, real;
  if (directory[0] != '\0' && !host::ToHostPath(directory.data(), viaEngine)) return true;
  if (!RealPath(viaEngine, &real) || !RealPath(source.hostDir, &meant) || real == meant) return true;
  std::fprintf(stderr,
               "arq: %s and %s: names that differ only in letter case; the engine would read the second for "
               "the first; nothing added\n",
               Printable(ShownPath(meant)).c_str(), Printable(ShownPath(real)).c_str());
  return false;
}

// The add entries for one path. The engine's own pattern where its scan
// finds only files arq picked, with entries of their own for the ones it
// misses ("*.GZ" misses A.B.GZ); exact entries for every file where it
// would take one arq did not pick. What the entries deliver is checked
// against the walk: nothing that cannot be a member gets in.
ExitCode AddPlan::Settle(std::size_t index, const ArchiveTarget& target, const Walked& walked) {
  AddSource& source = sources_[index];
  std::vector<PlannedFile> found;
  Delivered keys;
  // Which of the walk's files the entries deliver.
  std::vector<char> delivered;
  auto deliver = [&](std::int64_t pick) {
    if (pick < 0 || delivered[static_cast<std::size_t>(pick)]) return false;
    delivered[static_cast<std::size_t>(pick)] = 1;
    return true;
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    found.clear();
    keys.clear();
    source.entries.clear();
    delivered.assign(walked.wanted.size(), 0);
    found.reserve(walked.wanted.size());
    if (attempt == 0 && CheckPattern(source.pattern.c_str()) == 0) {
      if (const ExitCode bad = EngineScan(index, source.pattern, target, walked, &found, &keys); bad != kExitOk) return bad;
      bool subset = true;
      for (std::size_t k = 0; k < keys.size() && subset; ++k) {
        if (found[k].self) continue;
        subset = deliver(keys.picks[k]);
      }
      if (!subset) continue;
      source.entries.push_back(source.pattern);
    } else if (attempt == 0) {
      continue;
    }
    std::vector<const Walked::File*> missing;
    for (std::size_t w = 0; w < walked.wanted.size(); ++w) {
      if (!delivered[w]) missing.push_back(&walked.wanted[w]);
    }
    const std::size_t scanned = found.size();
    for (const std::string& entry : ExactEntries(source, missing)) {
      if (const ExitCode bad = EngineScan(index, entry, target, walked, &found, &keys); bad != kExitOk) return bad;
      source.entries.push_back(entry);
    }
    bool exact = true;
    for (std::size_t k = scanned; k < keys.size(); ++k) {
      if (found[k].self) continue;
      const bool wanted = keys.picks[k] >= 0;
      if (deliver(keys.picks[k])) continue;
      if (attempt == 0) {
        exact = false;
        break;
      }
      // Only a name with "[" or "+" given with -r gets here: the engine
      // then looks for it in every subdirectory too.
      const auto refused = wanted ? walked.refused.end() : walked.refused.find(keys.Stray(k));
      if (wanted) {
        std::fprintf(stderr, "arq: %s: the engine would add it twice; nothing added\n",
                     Printable(ShownPath(found[k].host)).c_str());
      } else if (refused != walked.refused.end()) {
        std::fprintf(stderr, "arq: %s: the engine would take it along with files of the same name, and it "
                     "cannot be added (%s); nothing added\n", Printable(ShownPath(refused->second.host)).c_str(),
                     refused->second.refused == kLongPath ? "path too long" : refused->second.reason.c_str());
      } else {
        std::fprintf(stderr, "arq: %s: the engine would take it along with %s; give that without -r; nothing "
                     "added\n", Printable(ShownPath(found[k].host)).c_str(), Printable(source.given).c_str());
      }
      return kExitUsage;
    }
    if (!exact && attempt == 0) continue;
    // A file the engine cannot be made to take alone is left out, and said so.
    for (std::size_t w = 0; w < walked.wanted.size(); ++w) {
      if (delivered[w]) continue;
      const Walked::File& file = walked.wanted[w];
      PlannedFile left;
      left.source = index;
      left.host = file.host;
      left.refused = kCannotBeMember;
      left.reason = "the engine's directory scan cannot be made to take it alone";
      found.push_back(std::move(left));
    }
    break;
  }
  if (files_.empty()) {
    files_ = std::move(found);
  } else {
    files_.reserve(files_.size() + found.size() + walked.refused.size());
    for (PlannedFile& file : found) files_.push_back(std::move(file));
  }
  for (const auto& [key, file] : walked.refused) files_.push_back(file);
  return kExitOk;
}

void AddPlan::Compare(const std::vector<OldMember>& members) {
  // The names as they stand where they are upper case already (as the
  // engine makes them): no second copy of every name.
  for (const PlannedFile& file : files_) {
    if (!file.Added()) continue;
    std::string upper = Upper(file.member);
    if (upper == file.member) {
      addedNames_.insert(file.member);
    } else {
      addedNames_.insert(upperNames_.emplace_back(std::move(upper)));
    }
  }
  for (const OldMember& member : members) {
    if (addedNames_.count(Upper(member.name)) != 0) {
      replaced_.push_back(member.name);
      replacedNames_.insert(Upper(member.name));
      continue;
    }
    staying_.push_back(member.name);
    bool taken = false;
    for (const AddSource& source : sources_) {
      for (const std::string& entry : source.entries) {
        taken = taken || MatchSelection(entry.c_str(), member.name.c_str(), recursive_) == 0;
      }
    }
    if (taken) unreplaced_.push_back(member.name);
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
