/*
 * Checks, with counters, thread ids and signals, that tasks given to a JobPool run off the
 * submitting thread, finish before the pool's destruction ends, and see another Codec() state than
 * the submitter's.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "codec/codec_state.h"
#include "engine/job_pool.h"

namespace stub16 {
namespace {

TEST(JobPool, EveryTaskRunsOnAWorkerAndTheEndWaitsForTheQueue) {
  std::atomic<int> done{0};
  std::atomic<int> onCaller{0};
  const std::thread::id caller = std::this_thread::get_id();
  {
    // The inner scope ends the pool before the counters are read.
    JobPool pool(4);
    ASSERT_EQ(pool.Workers(), 4u);
    for (int i = 0; i < 200; ++i) {
      pool.Submit([&] {
        if (std::this_thread::get_id() == caller) ++onCaller;
        ++done;
      });
    }
  }
  EXPECT_EQ(done.load(), 200);
  EXPECT_EQ(onCaller.load(), 0);
}

TEST(JobPool, EachWorkerHasItsOwnCodecState) {
  Codec().bytesDone = 7;
  std::vector<JobSignal> signals(3);
  std::vector<std::uint32_t> seen(3, 99);
  JobPool pool(3);
  for (int i = 0; i < 3; ++i) {
    pool.Submit([&, i] {
      seen[i] = Codec().bytesDone;
      Codec().bytesDone = 1000u + static_cast<std::uint32_t>(i);
      signals[i].Set();
    });
  }
  for (JobSignal& s : signals) s.Wait();
  // One worker may take two tasks and then see 1000 or more, so just the caller's 7 is ruled out.
  for (std::uint32_t value : seen) EXPECT_NE(value, 7u);
  EXPECT_EQ(Codec().bytesDone, 7u);
  Codec().bytesDone = 0;
}

}  // namespace
}  // namespace stub16
