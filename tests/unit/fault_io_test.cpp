// I/O faults at every system call of every operation, through the host
// layer's fault hook: the Nth open, read, write, seek, close, sync, rename,
// remove, mkdir or rmdir fails (once, or from N on), a write comes back
// short, the disk fills up. Each time: the old state or the new one, never
// neither, a failure reported as one, nothing left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>

#include "platform/host.h"
#include "tests/unit/fault_fixture.h"

namespace stub16 {
namespace {

enum class Mode {
  Once,      // the Nth call fails
  FromOn,    // the Nth call and every later one of its kind fail
  Short,     // the Nth write takes half its bytes; the layer carries on
  DiskFull,  // the Nth write takes half its bytes, every later one finds the disk full
};

struct Plan {
  host::IoCall call = host::IoCall::Open;
  Mode mode = Mode::Once;
  std::uint64_t nth = 0;
  std::uint64_t seen = 0;  // calls of the kind so far
};
Plan g_plan;

int Hook(host::IoCall call, const char*, std::size_t* count) {
  if (call != g_plan.call) return 0;
  const std::uint64_t n = ++g_plan.seen;
  const int err = call == host::IoCall::Write ? ENOSPC : EIO;
  switch (g_plan.mode) {
    case Mode::Once: return n == g_plan.nth ? err : 0;
    case Mode::FromOn: return n >= g_plan.nth ? err : 0;
    case Mode::Short:
    case Mode::DiskFull:
      if (n == g_plan.nth) {
        *count /= 2;
        return 0;
      }
      return g_plan.mode == Mode::DiskFull && n > g_plan.nth ? ENOSPC : 0;
  }
  return 0;
}

const char* Name(host::IoCall call) {
  switch (call) {
    case host::IoCall::Open: return "open";
    case host::IoCall::Read: return "read";
    case host::IoCall::Write: return "write";
    case host::IoCall::Seek: return "seek";
    case host::IoCall::Close: return "close";
    case host::IoCall::Sync: return "sync";
    case host::IoCall::Rename: return "rename";
    case host::IoCall::Remove: return "remove";
    case host::IoCall::MakeDir: return "mkdir";
    case host::IoCall::RemoveDir: return "rmdir";
  }
  return "?";
}

const char* Name(Mode mode) {
  switch (mode) {
    case Mode::Once: return "alone";
    case Mode::FromOn: return "and all after it";
    case Mode::Short: return "short";
    case Mode::DiskFull: return "short, then a full disk";
  }
  return "?";
}

// Faults this sweep finds in the layers above the host, left to their owners
// (op, call, kind of problem); the DISABLED_ test named beside each shows it.
struct Known {
  const char* op;
  const char* call;
  const char* kind;
};
const std::vector<Known> kKnown = {};

class FaultIo : public test::FaultTest {
 protected:
  // One operation, one kind of call, one mode, N = 1, 2, ... until the run
  // makes fewer calls than N. The number of fault points.
  std::uint64_t Sweep(const test::Operation& op, host::IoCall call, Mode mode, const std::set<std::string>& passOver) {
    constexpr std::uint64_t kCap = 20000;
    for (std::uint64_t nth = 1; nth < kCap; ++nth) {
      test::Problems problems = Attempt(
          op,
          [&] {
            g_plan = Plan{call, mode, nth, 0};
            host::SetIoHook(Hook);
          },
          [] { host::SetIoHook(nullptr); });
      const bool fired = g_plan.seen >= nth;
      // A removal made to fail leaves its file: that is the fault itself.
      if (call == host::IoCall::Remove || call == host::IoCall::RemoveDir) std::erase_if(problems, [](const std::string& p) {
        return test::Kind(p) == "leftover";
      });
      std::erase_if(problems, [&](const std::string& p) { return passOver.count(test::Kind(p)) != 0; });
      // A short write that the layer carries on is no failure at all.
      if (mode == Mode::Short && fired && lastResult_ < 0) problems.push_back("false: a carried-on short write failed the run");
      EXPECT_EQ(test::Join(problems), "") << op.name << ": " << Name(call) << " " << nth << " " << Name(mode)
                                          << " (result " << lastResult_ << ")";
      if (!fired) {
        EXPECT_GE(lastResult_, 0) << op.name << " fails with no fault left";
        return nth - 1;
      }
    }
    ADD_FAILURE() << op.name << " never ran out of " << Name(call) << " calls";
    return kCap;
  }

  // Every kind of call and mode over the named operations; the fault points
  // per operation.
  // (an empty `calls` means every kind of call).
  std::map<std::string, std::uint64_t> SweepAll(const std::set<std::string>& names, bool withKnown,
                                                std::vector<host::IoCall> calls = {}) {
    if (calls.empty()) {
      calls = {host::IoCall::Open,  host::IoCall::Read, host::IoCall::Write,  host::IoCall::Seek,
               host::IoCall::Close, host::IoCall::Sync, host::IoCall::Rename, host::IoCall::Remove,
               host::IoCall::MakeDir, host::IoCall::RemoveDir};
    }
    std::map<std::string, std::uint64_t> points;
    for (const test::Operation& op : Operations()) {
      if (!names.count(op.name)) continue;
      for (host::IoCall call : calls) {
        std::set<std::string> passOver;
        if (!withKnown) {
          for (const Known& k : kKnown)
            if (op.name == k.op && std::string(Name(call)) == k.call) passOver.insert(k.kind);
        }
        std::vector<Mode> modes = {Mode::Once, Mode::FromOn};
        if (call == host::IoCall::Write) modes = {Mode::Once, Mode::FromOn, Mode::Short, Mode::DiskFull};
        for (Mode mode : modes) points[op.name] += Sweep(op, call, mode, passOver);
      }
    }
    return points;
  }
};

TEST_F(FaultIo, EveryCallOfEveryOperationFailsCleanly) {
  std::uint64_t total = 0;
  for (const auto& [name, n] :
       SweepAll({"open", "list", "test", "extract", "add", "delete", "close", "package"}, false)) {
    Figure("io_points_" + name, n);
    total += n;
  }
  Figure("io_points_total", total);
}

// A failed seek to the archive's first member must fail the walk, not let
// it find the next member by its signature and pass over the first one (a
// delete would then drop that member too).
TEST_F(FaultIo, FailedSeekToTheArchiveStartIsAnError) {
  SweepAll({"test", "extract", "delete"}, true, {host::IoCall::Seek});
}

// A directory or file the scan cannot open is reported, never passed over
// with success claimed, and the old members it might hold stay.
TEST_F(FaultIo, AddReportsNoSuccessWithoutItsFiles) {
  SweepAll({"add"}, true, {host::IoCall::Open});
}

// A read error while adding fails the add: the cut-off work file never
// takes the archive's place.
TEST_F(FaultIo, ReadErrorWhileAddingKeepsTheOldArchive) {
  SweepAll({"add"}, true, {host::IoCall::Seek});
}

// A failed read of the package while appending must not let the next member
// take the place of the one before.
TEST_F(FaultIo, PackageHoldsEveryFileItReportsAdded) {
  SweepAll({"package"}, true, {host::IoCall::Read});
}

// A failed append whose seeks keep failing must still leave a package that
// reads back.
TEST_F(FaultIo, PackageUnderFailingSeeksLeavesNoDamagedFile) {
  SweepAll({"package"}, true, {host::IoCall::Seek});
}

}  // namespace
}  // namespace stub16
