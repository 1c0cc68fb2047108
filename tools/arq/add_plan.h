// What `arq add` will do, worked out before the engine starts: the user's
// paths as engine patterns, the files the engine's own directory scan will
// find for them with the member names it will give them, and which members
// of the old archive each pattern takes.
//
// An add entry of the engine replaces every old member its pattern matches
// (by the last name component with the recursive switch, by the whole name
// without it), also those no file was found for. arq keeps those members:
// the plan names them, and the run puts entries in front that keep them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tools/arq/exit_codes.h"
#include "tools/arq/host_files.h"
#include "tools/arq/paths.h"
#include "tools/arq/rewrite.h"

namespace stub16::arq {

struct AddSource {
  std::string given;    // as the user typed it
  std::string pattern;  // the engine's pattern for it: DOS form, upper-cased
  std::string problem;  // why it cannot add anything (empty: none)
  // The engine's add entries that take exactly the files arq picked: the
  // pattern itself where the engine's scan finds just those, else entries
  // for the files (or, in a tree, the names) one by one. Set by Scan.
  std::vector<std::string> entries;
  std::string hostDir;  // the directory searched, as the host names it
  std::string last;     // the name, or the pattern in the last component
  bool wild = false;    // `last` is a pattern ("*" for a directory)
  bool belowCurrent = false;  // reached from the current directory
};

// Why a file found for a path is not added.
enum Refusal : std::int32_t {
  kAddable = 0,
  kEmptyName = 1,     // the engine refuses the member name: empty
  kLongName = 2,      // the engine refuses the member name: too long
  kLongPath = 3,      // the engine's scan passes over a path this long
  kCannotBeMember = 4,  // PlannedFile::reason says why
};

struct PlannedFile {
  std::size_t source = 0;    // index into the sources
  std::string host;          // host path
  std::string member;        // member name, local form
  std::uint64_t size = 0;
  std::int32_t refused = kAddable;
  std::string reason;        // for kCannotBeMember
  int unreadable = 0;        // the system's reason it cannot be opened (0: it can)
  bool self = false;         // the archive itself: the engine passes it over
  files::FileId id;

  bool Added() const { return refused == kAddable && unreadable == 0 && !self; }
};

// A host path as the user sees it: relative to the current directory when
// below it.
std::string ShownPath(const std::string& host);

// Reports a file the plan knew would not be added (a path too long for the
// engine's scan, a file that cannot be a member); false for any other file.
bool ReportRefusedFile(const PlannedFile& file);

// A file arq's own walk picked for a path: its path below the path's
// directory in upper case with "\\" (as the engine's scan spells it), its
// host path and what the walk saw of it.
struct WalkedFile {
  std::string key;
  std::string host;
  std::uint64_t size = 0;
  files::FileId id;

  std::string Name() const { return key.substr(key.rfind('\\') + 1); }
};

class AddPlan {
 public:
  explicit AddPlan(bool recursive) : recursive_(recursive) {}
  // The set of added names looks into the plan's own files.
  AddPlan(const AddPlan&) = delete;
  AddPlan& operator=(const AddPlan&) = delete;

  // The user's paths as engine patterns; drive letters are mapped for
  // directories outside the current one and live as long as the plan.
  void Translate(const std::vector<std::string>& given);
  // The files of every path, found by arq's own walk and by the engine's
  // scan, and the add entries that take just those. kExitOk, or kExitUsage
  // (reason on stderr) when a pattern is malformed, would let the engine
  // add the archive to itself, or two files would become one member.
  ExitCode Scan(const ArchiveTarget& target);
  // Which old members the added files replace, and which ones the patterns
  // take without replacing them.
  void Compare(const std::vector<OldMember>& members);

  bool Recursive() const { return recursive_; }
  const std::vector<AddSource>& Sources() const { return sources_; }
  const std::vector<PlannedFile>& Files() const { return files_; }
  const std::vector<std::string>& Replaced() const { return replaced_; }
  const std::vector<std::string>& Unreplaced() const { return unreplaced_; }
  // Every old member no file replaces (the unreplaced ones among them).
  const std::vector<std::string>& Staying() const { return staying_; }
  // Whether an old member (local form) is replaced by an added file.
  bool Replaces(const std::string& localName) const;
  // Bytes of the files that will be packed.
  std::uint64_t TotalBytes() const;

 private:
  bool SourcePattern(const std::string& given, AddSource* source);
  std::string OutsidePattern(const std::string& directory, const std::string& last, std::string* problem);
  bool GuardedDirectory(const AddSource& source, const ArchiveTarget& target) const;
  struct Walked;
  struct Delivered;
  ExitCode Walk(std::size_t index, const ArchiveTarget& target, Walked* walked);
  ExitCode EngineScan(std::size_t index, const std::string& pattern, const ArchiveTarget& target,
                      const Walked& walked, std::vector<PlannedFile>* found, Delivered* keys);
  std::vector<std::string> ExactEntries(const AddSource& source, const std::vector<const WalkedFile*>& files) const;
  bool SameDirectoryForEngine(const AddSource& source) const;
  ExitCode Settle(std::size_t index, const ArchiveTarget& target, const Walked& walked);

  bool recursive_;
  std::string cwd_;
  bool cwdFits_ = true;  // the engine can hold the current directory's path
  std::vector<AddSource> sources_;
  std::vector<PlannedFile> files_;
  std::vector<std::string> replaced_;   // old members an added file replaces
  std::vector<std::string> unreplaced_;  // old members a pattern takes that no file replaces
  std::vector<std::string> staying_;     // old members no file replaces
  std::unordered_set<std::string_view> addedNames_;  // upper-cased member names of the added files
  std::deque<std::string> upperNames_;  // those of addedNames_ that are not a file's own member name
  std::unordered_set<std::string> replacedNames_;  // upper-cased names of the replaced members
  std::vector<std::pair<std::string, std::unique_ptr<MappedDrive>>> drives_;
};

}  // namespace stub16::arq
