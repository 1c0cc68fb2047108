// What one extraction or test run hears from the engine: per-member state
// built from the events, the messages naming each member, the answers to
// the engine's questions, and the tally behind the summary and exit code.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_base.h"
#include "tools/arq/exit_codes.h"
#include "tools/arq/extract.h"
#include "tools/arq/overwrite.h"
#include "tools/arq/password.h"
#include "tools/arq/progress.h"
#include "tools/arq/selection.h"

namespace stub16::arq {

struct RunSettings {
  RunMode mode = RunMode::Extract;
  std::string dosRoot;     // the destination as the engine knows it ("X:\")
  std::string shownDir;    // the destination as the user gave it
  std::string archiveShown;  // the archive as the user gave it
  bool quiet = false;
  bool passwordGiven = false;
  bool lowercase = false;  // -L: names the engine upper-cases are made in lower case
  // -p: each member's bytes go to standard output once it is checked; the
  // destination is a private directory and nothing is reported on stdout.
  bool toStdout = false;
};

struct Tally {
  int done = 0;       // extracted, or tested good
  int kept = 0;       // existing files the user chose to keep
  int skipped = 0;
  int failed = 0;
};

class ExtractRun {
 public:
  ExtractRun(const RunSettings& settings, MemberSelection& selection, OverwritePolicy overwrite,
             PasswordPrompt prompt, Progress& progress);

  // Registers both callbacks for the life of the object.
  void Attach();
  void Detach();

  std::int16_t OnEvent(MemberRecord* record, std::int16_t code, std::int32_t value);
  std::int16_t OnQuery(MemberRecord* record);

  // After a ProcessArchive that failed (result -1): the file offset right
  // behind the data of the member it stopped at, where the next header
  // should stand; -1 when it stopped outside a member or the end is unknown.
  std::int64_t FailedMemberEnd() const { return member_.active ? member_.dataEnd : -1; }
  // Explains what the events of a failed run did not, and puts the member it
  // stopped at to rest, so that another run can go on behind it.
  void Settle(std::int16_t result);
  // After the last ProcessArchive: the last member's verdict, what a failed
  // run has not explained yet, and the files kept that -q left unnamed.
  void Finish(std::int16_t result);

  const Tally& Counts() const { return tally_; }
  ExitCode Code() const { return outcome_.Code(); }
  // The version byte of the last header read (for a walk that ended at a
  // member needing a newer engine).
  std::int16_t LastVersionNeeded() const { return lastVersionNeeded_; }

 private:
  struct Member {
    bool active = false;
    std::string shown;      // what the user sees
    std::string output;     // the engine's output path
    bool expanded = false;
    bool problem = false;   // already reported as skipped or failed
    bool spread = false;    // runs on into another volume: a test writes it out
    std::int64_t dataEnd = -1;  // file offset behind its data; -1: not known
  };

  void BeginMember(const MemberRecord& record);
  void EndMember();
  // A member that is not written: reported once, counted once. `outcome`
  // ends the message of an extraction ("skipped", "refused"; may be empty).
  void Skip(const std::string& shown, const std::string& reason, const char* outcome = "skipped");
  void Fail(const std::string& reason);
  void Result(const char* verdict, const std::string& shown, const std::string& reason);
  void RemoveTestOutput();
  void SendToStdout();
  bool ThroughLink();

  RunSettings settings_;
  MemberSelection& selection_;
  OverwritePolicy overwrite_;
  PasswordPrompt prompt_;
  Progress& progress_;
  Member member_;
  Tally tally_;
  Outcome outcome_;
  std::int16_t lastVersionNeeded_ = 0;
  int keptQuietly_ = 0;       // existing files kept that -q did not name one by one
  bool outputBroken_ = false; // standard output failed: no member is worth expanding
  std::string clearDir_;      // the engine's directory last found free of links (LinkOnTheWay)
};

}  // namespace stub16::arq
