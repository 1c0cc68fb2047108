// Exit codes of arq, and the running worst outcome of one command.
#pragma once

namespace stub16::arq {

enum ExitCode : int {
  kExitOk = 0,         // everything asked for was done
  kExitSkipped = 1,    // some members were skipped or not reached
  kExitDamaged = 2,    // damaged archive, checksum failure, or a member could not be written
  kExitUsage = 3,      // bad command line
  kExitCannotOpen = 4, // the archive (or the destination) cannot be opened
};

// The table shown by `arq --help` (and kept the same in the README and the
// man page); a command's own help points there instead of repeating it.
inline constexpr const char* kExitCodeHelp =
    "Exit codes:\n"
    "  0  all good (members you chose not to overwrite count as good)\n"
    "  1  some members or files were skipped: existing files kept without a terminal\n"
    "     to ask, read-only targets, unsafe or too long names, paths through a\n"
    "     symbolic link, no fitting password, a member needing a newer engine, an\n"
    "     archive without an end record (it may have been cut short), files that\n"
    "     cannot be opened, a pattern that matched or added nothing\n"
    "  2  damaged archive or checksum failure; a member could not be written; add or\n"
    "     delete failed (a full disk, say) or found the archive damaged: it is left\n"
    "     as it was; the results could not be written to standard output\n"
    "  3  bad usage\n"
    "  4  cannot open the archive or create the destination; an archive that add\n"
    "     and delete cannot rewrite without loss (spanning volumes, bytes behind its\n"
    "     end, members of a newer engine) or cannot write (a read-only file)\n"
    "An interrupted run (Ctrl-C) cleans up and ends by that signal.";

inline constexpr const char* kExitCodePointer = "Exit codes: see arq --help or man arq";

// The worst outcome met so far; 2 outranks 1 outranks 0.
class Outcome {
 public:
  void Raise(ExitCode code) {
    if (code > code_) code_ = code;
  }
  ExitCode Code() const { return code_; }

 private:
  ExitCode code_ = kExitOk;
};

}  // namespace stub16::arq
