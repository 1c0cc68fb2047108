// Out of memory at every allocation of every operation: allocation N fails,
// once or from N on, for N = 1, 2, ... until the operation no longer meets
// the fault. Each time the operation ends with a clean error, gives back
// every block and leaves the old state or the new one.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/host.h"
#include "tests/unit/fault_fixture.h"

namespace stub16 {
namespace {

// Faults this sweep finds in the layers above the host, left to their owners.
// The sweep passes over these kinds for these operations; the DISABLED_ test
// named beside each shows the fault.
struct Known {
  const char* op;
  const char* kind;
};
const std::vector<Known> kKnown = {};

class FaultMemory : public test::FaultTest {
 protected:
  // Running out of memory is no verdict on a file: members come out marked
  // as in a run with memory to spare, or the run fails.
  void SetUp() override {
    FaultTest::SetUp();
    markedAsExpected_ = true;
  }

  // Runs the plans of one operation; the number of allocation points it has.
  std::uint64_t Sweep(const test::Operation& op, bool fromOn, const std::set<std::string>& passOver) {
    constexpr std::uint64_t kCap = 20000;  // a runaway loop is a failure, not a hang
    for (std::uint64_t nth = 1; nth < kCap; ++nth) {
      test::Problems problems =
          Attempt(op, [&] { host::FailAllocations(nth, fromOn ? UINT64_MAX / 2 : 1); },
                  [] { host::FailAllocations(0, 0); });
      const bool fired = allocationsUsed_ >= nth;
      std::erase_if(problems, [&](const std::string& p) { return passOver.count(test::Kind(p)) != 0; });
      EXPECT_EQ(test::Join(problems), "") << op.name << ": allocation " << nth
                                          << (fromOn ? " and all after it" : " alone") << " failed (result "
                                          << lastResult_ << ")";
      if (!fired) {
        EXPECT_GE(lastResult_, 0) << op.name << " fails with no fault left";
        return nth - 1;
      }
    }
    ADD_FAILURE() << op.name << " never ran out of allocations";
    return kCap;
  }

  // Both plans over one operation, passing over the given kinds of problem.
  std::uint64_t SweepBoth(const std::string& name, const std::set<std::string>& passOver) {
    for (const test::Operation& op : Operations()) {
      if (op.name != name) continue;
      const std::uint64_t points = Sweep(op, false, passOver);
      Sweep(op, true, passOver);
      return points;
    }
    ADD_FAILURE() << "no operation " << name;
    return 0;
  }
};

TEST_F(FaultMemory, EveryAllocationOfEveryOperationFailsCleanly) {
  std::uint64_t total = 0;
  for (const char* name : {"open", "list", "test", "extract", "add", "delete", "close", "package"}) {
    SCOPED_TRACE(name);
    std::set<std::string> passOver;
    for (const Known& k : kKnown)
      if (std::string(k.op) == name) passOver.insert(k.kind);
    const std::uint64_t points = SweepBoth(name, passOver);
    Figure(std::string("alloc_points_") + name, points);
    total += points;
  }
  Figure("alloc_points_total", total);
  Figure("alloc_runs_total", total * 2);
}

// A failed allocation in the directory scan must not lose a file without an
// error, nor the file's old member.
TEST_F(FaultMemory, AddReportsNoSuccessWithoutItsFiles) { SweepBoth("add", {}); }

// The temporary file beside an extracted member goes also when memory has
// run out: removing it must not need an allocation of its own.
TEST_F(FaultMemory, ExtractionRemovesItsTemporaryFile) {
  SweepBoth("test", {});
  SweepBoth("extract", {});
}

}  // namespace
}  // namespace stub16
