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

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tools/arq/exit_codes.h"
#include "tools/arq/paths.h"
#include "tools/arq/rewrite.h"

namespace stub16::arq {

struct AddSource {
  std::string given;    // as the user typed it
  std::string pattern;  // the engine's pattern: DOS form, upper-cased
  std::string problem;  // why it cannot add anything (empty: none)
};

struct PlannedFile {
  std::size_t source = 0;    // index into the sources
  std::string host;          // host path
  std::string member;        // member name, local form
  std::uint64_t size = 0;
  // Refused: the engine refuses the member name (1 empty, 2 too long), or
  // its scan passes over a path longer than it can hold (3).
  std::int32_t refused = 0;
  std::string unreadable;    // why it cannot be opened (empty: it can)
  bool self = false;         // the archive itself: the engine passes it over
  dev_t device = 0;
  ino_t inode = 0;

  bool Added() const { return refused == 0 && unreadable.empty() && !self; }
};

class AddPlan {
 public:
  explicit AddPlan(bool recursive) : recursive_(recursive) {}

  // The user's paths as engine patterns; drive letters are mapped for
  // directories outside the current one and live as long as the plan.
  void Translate(const std::vector<std::string>& given);
  // The engine's scan of every pattern. kExitOk, or kExitUsage (reason on
  // stderr) when a pattern is malformed or would let the engine add the
  // archive to itself.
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
  void FindTooLong(std::size_t index);

  bool recursive_;
  std::string cwd_;
  std::vector<AddSource> sources_;
  std::vector<PlannedFile> files_;
  std::vector<std::string> replaced_;   // old members an added file replaces
  std::vector<std::string> unreplaced_;  // old members a pattern takes that no file replaces
  std::vector<std::string> staying_;     // old members no file replaces
  std::unordered_set<std::string> addedNames_;     // upper-cased member names of the added files
  std::unordered_set<std::string> replacedNames_;  // upper-cased names of the replaced members
  std::vector<std::pair<std::string, std::unique_ptr<MappedDrive>>> drives_;
};

}  // namespace stub16::arq
