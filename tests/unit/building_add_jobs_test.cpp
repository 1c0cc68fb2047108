// Adding with several jobs: the files packed ahead on worker threads give
// the archive, the events (progress values included) and the results that
// one job gives, also where a job cannot help (a file too large for it, a
// job out of memory, a file changed after it was read ahead) and where the
// run ends early (a cancel request, a full disk).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "building/add_jobs.h"
#include "codec/encoder.h"
#include "platform/host.h"
#include "tests/unit/building_fixture.h"

namespace stub16 {
namespace {

using test::Noise;

struct Event {
  std::int16_t code;
  std::int32_t value;
  std::string name;
  bool operator==(const Event&) const = default;
};

std::vector<Event> g_events;
// Called for each event after it is recorded; may answer through the record.
std::int16_t (*g_then)(MemberRecord*, std::int16_t, std::int32_t) = nullptr;

std::int16_t Record(MemberRecord* record, std::int16_t code, std::int32_t value) {
  std::string name = record->name;
  // Work files are named anew for each run.
  if (name.ends_with(".$$$")) name = "(work file)";
  g_events.push_back({code, value, name});
  return g_then != nullptr ? g_then(record, code, value) : 0;
}

std::string Text(std::size_t size, unsigned seed) {
  static const char* const words[] = {"alpha", "beta", "gamma", ".TH", "\\fB", "delta", "\n", "option", "-r"};
  std::string out;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    out += words[(seed >> 16) % 9];
    out += ' ';
  }
  out.resize(size);
  return out;
}

std::size_t FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

struct Outcome {
  std::int16_t processed;
  std::int16_t closed;
  std::vector<std::uint8_t> archive;
  std::vector<Event> events;
};

class AddJobsTest : public test::BuildingTest {
 protected:
  void SetUp() override {
    BuildingTest::SetUp();
    g_events.clear();
    g_then = nullptr;
    test::g_eventHook = Record;
  }
  void TearDown() override {
    g_then = nullptr;
    host::SetAllocHook(nullptr);
    SetLookAheadLimits(0, 0);
    SetJobs(1);
    BuildingTest::TearDown();
  }

  // A tree of every kind of file: text and program-like bytes of many
  // sizes, empty files, noise, runs of zeros, types that are stored
  // unpacked, files larger than a job takes, in a few directories.
  void MakeTree(int files) {
    for (int i = 0; i < files; ++i) {
      const std::string dir = "TREE/D" + std::to_string(i % 5) + (i % 3 == 0 ? "/SUB/" : "/");
      const auto size = static_cast<std::size_t>((i * 7919) % 40000);
      const auto seed = static_cast<unsigned>(i);
      switch (i % 7) {
        case 0: test::WriteHostFile(Host(dir + "T" + std::to_string(i) + ".TXT"), Text(size, seed)); break;
        case 1: test::WriteHostFile(Host(dir + "N" + std::to_string(i) + ".BIN"), Noise(size / 4, seed)); break;
        case 2: test::WriteHostFile(Host(dir + "E" + std::to_string(i) + ".DAT"), std::string()); break;
        case 3: test::WriteHostFile(Host(dir + "Z" + std::to_string(i) + ".ZIP"), Text(size, seed)); break;
        case 4: test::WriteHostFile(Host(dir + "0" + std::to_string(i) + ".DAT"), std::string(size, '\0')); break;
        case 5: {
          // Past a job's largest file: packed by the member loop.
          test::WriteHostFile(Host(dir + "L" + std::to_string(i) + ".TXT"), Text(70000 + size, seed));
          break;
        }
        default: {
          std::string mixed = Text(size / 2, seed);
          const std::vector<std::uint8_t> noise = Noise(size / 2, seed);
          mixed.append(noise.begin(), noise.end());
          test::WriteHostFile(Host(dir + "M" + std::to_string(i) + ".EXE"), mixed);
        }
      }
    }
  }

  Outcome Run(std::int16_t jobs) {
    std::filesystem::remove(Host("OUT.ARQ"));
    g_events.clear();
    EXPECT_EQ(SetJobs(jobs), 0);
    const std::uint64_t live = host::LiveAllocations();
    const auto [processed, closed] = Add(Dos("OUT.ARQ"), {Dos("TREE/*")}, kOpenRecursive);
    // Every block a job or the look-ahead took is back.
    EXPECT_EQ(host::LiveAllocations(), live) << jobs << " jobs";
    std::vector<std::uint8_t> archive;
    if (std::filesystem::exists(Host("OUT.ARQ"))) archive = test::ReadHostFile(Host("OUT.ARQ"));
    return Outcome{processed, closed, archive, g_events};
  }

  // The outcome with 2 and 8 jobs must be the one job's.
  void ExpectSameForEveryJobCount(const char* what, void (*before)() = nullptr) {
    SCOPED_TRACE(what);
    if (before != nullptr) before();
    const Outcome one = Run(1);
    for (const std::int16_t jobs : {std::int16_t{2}, std::int16_t{8}}) {
      if (before != nullptr) before();
      const Outcome many = Run(jobs);
      EXPECT_EQ(many.processed, one.processed) << jobs << " jobs";
      EXPECT_EQ(many.closed, one.closed) << jobs << " jobs";
      EXPECT_TRUE(many.archive == one.archive) << jobs << " jobs: the archives differ, " << many.archive.size()
                                               << " bytes against " << one.archive.size() << ", first at "
                                               << FirstDifference(many.archive, one.archive);
      ASSERT_EQ(many.events.size(), one.events.size()) << jobs << " jobs";
      for (std::size_t i = 0; i < one.events.size(); ++i) {
        ASSERT_EQ(many.events[i], one.events[i]) << jobs << " jobs, event " << i << " of " << one.events[i].name;
      }
    }
  }
};

TEST_F(AddJobsTest, EveryKindOfFileGivesTheArchiveAndEventsOfOneJob) {
  MakeTree(300);
  // Files past 64 KiB are left to the member loop.
  SetLookAheadLimits(65536, 0);
  ExpectSameForEveryJobCount("a tree of 300 files");
  const Outcome result = Run(8);
  EXPECT_EQ(result.processed, 0);
  std::size_t packing = 0;
  for (const Event& e : result.events) packing += e.code == kEvPacking && e.value > 0;
  EXPECT_GT(packing, 20u) << "progress values are raised for the members packed ahead";
}

TEST_F(AddJobsTest, JobsThatCannotFinishLeaveTheFileToTheMemberLoop) {
  MakeTree(60);
  SCOPED_TRACE("a job keeps at most 2 KiB of packed bytes");
  SetLookAheadLimits(0, 2048);
  ExpectSameForEveryJobCount("packed bytes outgrow the job's buffer");
  SetLookAheadLimits(0, 0);

  // Every allocation on a worker thread fails: no job gets anywhere.
  static std::thread::id engine;
  engine = std::this_thread::get_id();
  host::SetAllocHook([](std::size_t, std::uint64_t) { return std::this_thread::get_id() != engine; });
  ExpectSameForEveryJobCount("no memory on the workers");
  // Some fail, some do not: the finder's tables, then every third block.
  host::SetAllocHook([](std::size_t size, std::uint64_t index) {
    return std::this_thread::get_id() != engine && (size == kTrieBytes || index % 3 == 0);
  });
  ExpectSameForEveryJobCount("some allocations fail on the workers");
  host::SetAllocHook(nullptr);
}

// Rewrites one file when the member before it is packed: read ahead, it
// was read as it was before.
TEST_F(AddJobsTest, FileChangedAfterItWasReadAheadIsPackedAsItIsNow) {
  static std::string tree;
  tree = Host("TREE");
  // Fixed times, so that every run's archive has the same headers.
  static std::filesystem::file_time_type then;
  then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  static auto original = [] {
    test::WriteHostFile(tree + "/A.TXT", Text(30000, 1));
    test::WriteHostFile(tree + "/B.TXT", Text(20000, 2));
    test::WriteHostFile(tree + "/C.TXT", Text(10000, 3));
    for (const char* name : {"/A.TXT", "/B.TXT", "/C.TXT"}) std::filesystem::last_write_time(tree + name, then);
  };
  g_then = [](MemberRecord* record, std::int16_t code, std::int32_t) -> std::int16_t {
    if (code == kEvPacked && std::string(record->name).ends_with("A.TXT")) {
      const std::string path = tree + "/B.TXT";
      test::WriteHostFile(path, Text(25000, 4));
      std::filesystem::last_write_time(path, then + std::chrono::hours(1));
    }
    return 0;
  };
  ExpectSameForEveryJobCount("B.TXT grows after it was read ahead", +[] { original(); });
  const Outcome result = Run(8);
  ASSERT_EQ(result.processed, 0);
  const std::vector<MemberRecord> members = Members(Dos("OUT.ARQ"));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[1].originalSize, 25000u);
}

// A cancel request while a member packed ahead is written ends the run at
// the same point, with the same events, as with one job.
TEST_F(AddJobsTest, CancelWhileAMemberPackedAheadIsWritten) {
  MakeTree(40);
  static int progress;
  g_then = [](MemberRecord* record, std::int16_t code, std::int32_t value) -> std::int16_t {
    if (code == kEvPacking && value > 0 && ++progress == 7) record->status = kStatusCancel;
    return 0;
  };
  ExpectSameForEveryJobCount("cancelled at the seventh progress event", +[] { progress = 0; });
}

TEST_F(AddJobsTest, FullDiskEndsTheRunAsWithOneJob) {
  MakeTree(40);
  static std::string root;
  root = root_;
  ExpectSameForEveryJobCount("60 KB free on the archive's disk", +[] {
    host::DriveConfig full;
    full.root = root;
    full.freeBytes = 60000;
    host::MapDrive('C', full);
  });
}

}  // namespace
}  // namespace stub16
