// Changing an archive: `add` and `delete` let the engine write a whole new
// archive through its work file, which CloseArchive puts in the archive's
// place. arq keeps the old archive's file under a second name in a private
// directory beside it until the run has been judged, so a failure or an
// interrupt at any point puts the old archive back exactly as it was.
//
// A new archive is built inside that private directory and moved to the
// name the user gave only when the run succeeded.
//
// A run that is killed leaves its private directory (and maybe the
// engine's work file beside the archive). The next run on that directory
// clears what dead runs left: an old archive whose file is missing goes
// back in place first, and a work file is only removed when the dead run
// recorded it as its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/arq/exit_codes.h"
#include "tools/arq/host_files.h"
#include "tools/arq/leftovers.h"
#include "tools/arq/paths.h"

namespace stub16::arq {

struct OldMember {
  std::string name;  // local form, as the engine matches it
  std::int16_t flags = 0;
};

class ArchiveTarget {
 public:
  ArchiveTarget() = default;
  ~ArchiveTarget();  // puts the old archive back unless Commit() ran
  ArchiveTarget(const ArchiveTarget&) = delete;
  ArchiveTarget& operator=(const ArchiveTarget&) = delete;

  // Finds the archive the user named; with `mayCreate` a missing one is
  // made (NAME without an extension becomes NAME.arq). Reads its member
  // list and refuses archives a rewrite would harm. kExitOk, or the exit
  // code after the reason went to stderr.
  ExitCode Prepare(const std::string& given, bool mayCreate);

  bool IsNew() const { return isNew_; }
  const std::string& Shown() const { return shown_; }
  // What OpenArchive gets (a drive letter of its own for the directory).
  const std::string& EnginePath() const { return enginePath_; }
  const std::vector<OldMember>& Members() const { return members_; }
  // The archive's directory as the host sees it (no links), and its file.
  const std::string& HostDirectory() const { return hostDir_; }
  bool IsArchive(const files::FileId& id) const { return !isNew_ && id == id_; }

  // After a successful run: the new archive keeps the old one's permissions,
  // or a new one moves to its name. False (reason on stderr) when that fails;
  // the old archive is back then. `wanted`: a new archive is created at all.
  bool Commit(bool wanted);
  // After a failed run: the old archive as it was, no new one.
  void Restore();
  // Where the engine should make its work file, as it names it: the private
  // directory beside an existing archive, which this run holds locked, so a
  // run killed at any moment leaves its work file where the next run clears
  // it. Empty for a new archive (the engine works in that directory anyway).
  std::string EngineWorkDirectory() const;
  // Records a work file the engine made beside the archive (when it could not
  // use the private directory), so that the next run can remove it if this
  // one is killed.
  void NoteWorkFile(const char* dosName) const;

 private:
  ExitCode PrepareExisting(const ArchiveFile& file);
  ExitCode PrepareNew(const std::string& target);
  ExitCode ReadMembers(std::uint64_t size);
  bool MakePrivateDir(const std::string& dir);
  bool KeepOldCopy();
  bool ArchiveReplaced() const;
  void RemovePrivateDir();
  bool PutInPlace(const std::string& from, bool byLink);

  std::string shown_;
  std::string hostPath_;   // the archive file (existing) or its final name (new)
  std::string hostDir_;
  std::string privateDir_;
  std::string lockedDir_;  // the same directory as the lock knows it
  std::string oldCopy_;
  std::string enginePath_;
  std::unique_ptr<MappedDrive> drive_;
  RunLock lock_;  // held while the private directory exists
  std::vector<OldMember> members_;
  files::FileId id_;
  std::uint32_t permissions_ = 0;
  bool isNew_ = false;
  bool settled_ = false;
};

// EngineInit to EngineTerm around one session that may change the archive.
class WriteSession {
 public:
  WriteSession() = default;
  ~WriteSession();
  WriteSession(const WriteSession&) = delete;
  WriteSession& operator=(const WriteSession&) = delete;

  // kExitOk, or kExitCannotOpen after the reason went to stderr.
  ExitCode Open(const ArchiveTarget& target, std::int16_t flags);
  // CloseArchive's result (0, or negative when the new archive could not
  // be put in place); EngineTerm follows.
  std::int16_t Close();

 private:
  bool initialised_ = false;
  bool open_ = false;
};

// A pattern that matches exactly `name` (one path component): every
// character that is special in patterns stands in a set of its own.
std::string LiteralPattern(const std::string& name);
// A pattern for a whole member name, for sessions without the recursive
// switch, where the whole name is matched against the pattern's last
// component: a "\" or ":" is taken by a set (one of its own would end the
// pattern's directory). The sets also take "[", "]", "^", "9" and ";", so
// callers test the pattern against the archive's other members.
std::string WholeNamePattern(const std::string& localName);
// Names a WholeNamePattern cannot tell apart have equal keys.
std::string WholeNameKey(const std::string& localName);

}  // namespace stub16::arq
