// What one `arq add` session hears from the engine: each member packed (or
// failing), the names it refuses, the count of files each add entry took,
// and the answers that keep old members as they are.
//
// Result lines are held back until the new archive is in place, so that
// nothing is reported as added to an archive that was then left unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_base.h"
#include "tools/arq/add_plan.h"
#include "tools/arq/exit_codes.h"
#include "tools/arq/progress.h"

namespace stub16::arq {

struct AddTally {
  int added = 0;
  int replaced = 0;
  std::uint64_t original = 0;
  std::uint64_t packed = 0;
};

class AddRun {
 public:
  static constexpr std::size_t kNoSource = static_cast<std::size_t>(-1);

  AddRun(const AddPlan& plan, Progress& progress);

  // The add entries of the session in list order: the source each stands
  // for, or kNoSource for an entry that only takes old members out.
  void ExpectEntries(std::vector<std::size_t> entrySources);
  void Attach();
  void Detach();
  std::int16_t OnEvent(MemberRecord* record, std::int16_t code, std::int32_t value);

  // After ProcessArchive and CloseArchive: whatever failed and has not been
  // told yet.
  void Finish(std::int16_t processed, std::int16_t walkEnd, std::int16_t closed);

  bool Failed() const { return failed_; }
  ExitCode Code() const { return outcome_.Code(); }
  const AddTally& Tally() const { return tally_; }
  // Files each source added, by event 53 (-1: no entry ran for it).
  const std::vector<std::int32_t>& AddedPerSource() const { return perSource_; }
  // Upper-cased names of the members written, one per member.
  const std::vector<std::string>& Written() const { return written_; }
  // Upper-cased names of the files the engine found too large (reported).
  const std::vector<std::string>& TooLarge() const { return tooLarge_; }
  // The result lines, for when the archive is in place.
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  void BeginMember(const MemberRecord& record, bool replacing);
  void EndMember(const MemberRecord& record);
  void Fail(const std::string& reason);
  void Refuse(const MemberRecord& record, std::int32_t value);

  const AddPlan& plan_;
  Progress& progress_;
  std::vector<std::size_t> entrySources_;
  std::size_t entriesDone_ = 0;
  std::vector<std::int32_t> perSource_;
  bool inMember_ = false;
  bool replacing_ = false;
  std::string member_;  // archive form
  bool failed_ = false;
  Outcome outcome_;
  AddTally tally_;
  std::vector<std::string> written_;
  std::vector<std::string> tooLarge_;
  std::vector<std::string> lines_;
};

// The report of a member name the engine refuses (value 1: empty, 2: too
// long), `name` in archive form.
void ReportRefusedName(const std::string& name, std::int32_t value);

// "1000 -> 400 bytes, 40.0%": a member's or a run's sizes.
std::string PackedSizes(std::uint64_t original, std::uint64_t packed);

}  // namespace stub16::arq
