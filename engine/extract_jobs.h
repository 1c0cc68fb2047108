// Members expanded ahead on worker threads while the member loop works
// through the archive. A reader of its own walks the next members' headers
// on a stream of its own and hands each plain member the selection picks to
// a job, which reads its packed bytes on its own stream and expands them:
// for a test only into the checksum, for an extraction into memory (a large
// member into a ring the loop empties as the job fills it). When the
// loop reaches that member it does all it does today (questions, output
// file, events) and only the expansion step takes the job's bytes and
// verdict instead of running the decoder. Whatever a job could not do, or
// did not end with the member's checksum, goes the serial way, so every
// error is reported as it is without jobs. Everything here but the jobs
// themselves runs on the engine's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine_state.h"
#include "engine/selection_index.h"

namespace stub16 {

// The largest member an extraction job expands into memory. A larger
// compressed one goes through a ring of chunks of 1 MiB, delivered while the
// job expands on; a larger stored one is copied on the engine's thread. Jobs
// in flight hold at most this much per job in all, so that with its stream
// and tables a job stays within 4 MiB.
constexpr std::uint32_t kJobBudget = 3u << 20;

class ExpandAhead {
 public:
  // Null when the session is not one to expand ahead: one job, a session
  // that writes, an archive on a removable drive, or one that cannot be
  // opened a second time.
  static std::unique_ptr<ExpandAhead> Start();
  // Abandons the jobs still running and waits for them.
  ~ExpandAhead();
  ExpandAhead(const ExpandAhead&) = delete;
  ExpandAhead& operator=(const ExpandAhead&) = delete;

  // The loop has read the header at headerAt into the record; the archive
  // stands at dataStart. Hands out jobs for the members from here on and
  // makes this member's job, when its header is the one the loop read, the
  // one the expansion takes.
  void Arrive(const MemberRecord* record, std::int32_t headerAt, std::int32_t dataStart,
              const SelectionIndex& index);

  struct Impl;

 private:
  explicit ExpandAhead(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A job's finished expansion, taken by the member's expansion step.
struct PreparedExpansion;

// The job of the member whose expansion is about to run (the record's input
// standing at its first data byte), once it has ended well; null: expand it
// here. Each job is taken at most once.
PreparedExpansion* TakePreparedExpansion(const MemberRecord* record);
// The expansion step of a compressed or a stored member from the job's
// result: the same events, output bytes, checksum and result as the decoder
// or the stored copy give; the archive is left behind the member's data.
std::int16_t ReplayCompressed(MemberRecord* record, PreparedExpansion* prepared);
std::int16_t ReplayStored(MemberRecord* record, PreparedExpansion* prepared);

// The free space a member is checked against, from `measured`, the file
// system's figure for its path. What files written ahead hold counts as
// free (each becomes its member's file or goes) where that leaves no doubt
// about the verdict; otherwise they are given back and the space measured
// again, so that a nearly full disk is judged as it is without jobs.
std::int64_t FreeForMember(std::int64_t measured, std::int64_t needed, const char* dosPath);

// How many members, since the program started, were expanded by a job into a
// ring of chunks while the member loop delivered them (for diagnostics).
std::uint64_t StreamedExpansions();

}  // namespace stub16
