// Adding with several jobs: the files packed ahead on worker threads give
// the archive, the events (progress values included) and the results that
// one job gives, also where a job cannot help (a file too large for it, a
// job out of memory, a file changed after it was read ahead) and where the
// run ends early (a cancel request, a full disk).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "building/add_jobs.h"
#include "codec/encoder.h"
#include "codec/encoder_finder.h"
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
    std::vector<std::string> patterns;
    for (const std::string& name : names_) patterns.push_back(Dos(name));
    const auto [processed, closed] = Add(Dos("OUT.ARQ"), patterns, flags_);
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

  // A, B and C in `dir` (fixed times, so that every run's archive has the
  // same headers); B grows once A is packed, after it was read ahead. Every
  // job count must pack B as it is then.
  void ExpectChangedFileRepacked(const char* dir) {
    static std::string folder;
    folder = Host(dir);
    static std::filesystem::file_time_type then;
    then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    static auto original = [] {
      test::WriteHostFile(folder + "/A.TXT", Text(30000, 1));
      test::WriteHostFile(folder + "/B.TXT", Text(20000, 2));
      test::WriteHostFile(folder + "/C.TXT", Text(10000, 3));
      for (const char* name : {"/A.TXT", "/B.TXT", "/C.TXT"}) std::filesystem::last_write_time(folder + name, then);
    };
    g_then = [](MemberRecord* record, std::int16_t code, std::int32_t) -> std::int16_t {
      if (code == kEvPacked && std::string(record->name).ends_with("A.TXT")) {
        const std::string path = folder + "/B.TXT";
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

  // The add entries of a run: one pattern each, below the scratch directory.
  std::vector<std::string> names_{"TREE/*"};
  std::int16_t flags_ = kOpenRecursive;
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
    return std::this_thread::get_id() != engine && (size == kFinderBlockBytes || index % 3 == 0);
  });
  ExpectSameForEveryJobCount("some allocations fail on the workers");
  // Only the token queue's first size fails on the workers: a job then packs
  // with a shorter queue, which cuts the blocks elsewhere.
  host::SetAllocHook([](std::size_t size, std::uint64_t) {
    return std::this_thread::get_id() != engine && size == kTokenQueueSize;
  });
  ExpectSameForEveryJobCount("a shorter token queue on the workers");
  host::SetAllocHook(nullptr);
}

// Rewrites one file when the member before it is packed: read ahead, it
// was read as it was before.
TEST_F(AddJobsTest, FileChangedAfterItWasReadAheadIsPackedAsItIsNow) { ExpectChangedFileRepacked("TREE"); }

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

// A list of names, one add entry each, as a shell's list gives them: the
// look-ahead runs across the entries, over a file too large for a job, one
// just small enough, a name that finds nothing, a name given twice, a
// wildcard, a directory that cannot be listed and one with nothing in it.
class AddJobsListTest : public AddJobsTest {
 protected:
  void MakeList() {
    names_.clear();
    for (int i = 0; i < 30; ++i) {
      const auto size = static_cast<std::size_t>((i * 7919) % 50000);
      const std::string name = "LIST/F" + std::to_string(i) + (i % 3 == 1 ? ".BIN" : ".TXT");
      if (i % 3 == 1) {
        test::WriteHostFile(Host(name), Noise(size / 3, static_cast<unsigned>(i)));
      } else {
        test::WriteHostFile(Host(name), Text(size, static_cast<unsigned>(i)));
      }
      names_.push_back(name);
      if (i == 4) names_.push_back("LIST/NONE.TXT");
      if (i == 9) names_.push_back("LIST/F3.TXT");
      if (i == 12) names_.push_back("LOCKED/*");
      if (i == 15) names_.push_back("EMPTY/*");
      if (i == 20) names_.push_back("DEEP/*");
    }
    test::WriteHostFile(Host("LIST/BIG.TXT"), Text((1u << 20) + 4096, 77));
    test::WriteHostFile(Host("LIST/EDGE.TXT"), Text(1u << 20, 78));
    names_.insert(names_.begin() + 7, "LIST/BIG.TXT");
    names_.insert(names_.begin() + 8, "LIST/EDGE.TXT");
    test::WriteHostFile(Host("LOCKED/L.TXT"), Text(3000, 5));
    std::filesystem::create_directories(Host("EMPTY"));
    for (int i = 0; i < 6; ++i) {
      test::WriteHostFile(Host("DEEP/D" + std::to_string(i % 2) + "/S" + std::to_string(i) + ".TXT"),
                          Text(9000 + 1000 * static_cast<std::size_t>(i), static_cast<unsigned>(100 + i)));
    }
    test::WriteHostFile(Host("DEEP/TOP.TXT"), Text(5000, 99));
  }
  void TearDown() override {
    host::SetIoHook(nullptr);
    AddJobsTest::TearDown();
  }
};

std::string g_locked;
int FailListingOfLocked(host::IoCall call, const char* hostPath, std::size_t*) {
  return call == host::IoCall::Open && g_locked == hostPath ? EIO : 0;
}

TEST_F(AddJobsListTest, ListOfNamesGivesTheArchiveAndEventsOfOneJob) {
  MakeList();
  g_locked = Host("LOCKED");
  host::SetIoHook(FailListingOfLocked);
  for (const std::int16_t flags : {std::int16_t{0}, std::int16_t{kOpenRecursive}}) {
    flags_ = flags;
    ExpectSameForEveryJobCount(flags != 0 ? "a list of names, recursive" : "a list of names");
    const Outcome result = Run(8);
    EXPECT_EQ(result.processed, 0);
    std::size_t unlisted = 0, walked = 0;
    for (const Event& e : result.events) {
      unlisted += e.code == kErrRead && e.value == 2;
      walked += e.code == kEvScanDirectory;
    }
    EXPECT_EQ(unlisted, 1u) << "the directory that cannot be listed is reported once";
    if (flags != 0) {
      EXPECT_GT(walked, 2u) << "the walks' events are held and raised in their places";
    }
    // 30 files, BIG and EDGE, F3.TXT once more; NONE.TXT, LOCKED and EMPTY
    // add nothing; DEEP/* adds its top file, or its tree with the switch.
    EXPECT_EQ(Members(Dos("OUT.ARQ")).size(), 34u + (flags != 0 ? 6u : 0u));
  }
}

// With several jobs the files of the next entries are packed on the
// workers while the member loop writes the current ones.
TEST_F(AddJobsListTest, ListOfNamesIsPackedOnTheWorkers) {
  MakeList();
  // Every entry names one file.
  std::erase_if(names_, [](const std::string& name) { return name.ends_with("*"); });
  flags_ = 0;
  static std::thread::id engine;
  static std::atomic<int> offThread;
  engine = std::this_thread::get_id();
  offThread = 0;
  // A job's encoder and packed bytes are allocated on its worker.
  host::SetAllocHook([](std::size_t, std::uint64_t) {
    if (std::this_thread::get_id() != engine) ++offThread;
    return false;
  });
  EXPECT_EQ(Run(8).processed, 0);
  host::SetAllocHook(nullptr);
  EXPECT_GT(offThread.load(), 0) << "no member of the list was packed by a job";
}

// Each of A, B, C its own entry: B is read ahead before A is written, and
// rewritten when A is packed.
TEST_F(AddJobsListTest, FileOfALaterEntryChangedAfterItWasReadAheadIsPackedAsItIsNow) {
  names_ = {"LIST/A.TXT", "LIST/B.TXT", "LIST/C.TXT"};
  flags_ = 0;
  ExpectChangedFileRepacked("LIST");
}

// A run that ends early leaves the entries scanned ahead unreported: their
// scans would not have run with one job.
TEST_F(AddJobsListTest, CancelAndFullDiskEndAListAsWithOneJob) {
  MakeList();
  static int progress;
  static int stopAt;
  g_then = [](MemberRecord* record, std::int16_t code, std::int32_t value) -> std::int16_t {
    if (code == kEvPacking && value > 0 && ++progress == stopAt) record->status = kStatusCancel;
    return 0;
  };
  for (const int at : {1, 9, 40}) {
    stopAt = at;
    ExpectSameForEveryJobCount(("cancelled at progress event " + std::to_string(at)).c_str(), +[] { progress = 0; });
  }
  g_then = nullptr;
  static std::string root;
  root = root_;
  for (const std::int64_t free : {60000, 400000}) {
    static std::int64_t freeBytes;
    freeBytes = free;
    ExpectSameForEveryJobCount(("disk of " + std::to_string(free) + " free bytes").c_str(), +[] {
      host::DriveConfig full;
      full.root = root;
      full.freeBytes = freeBytes;
      host::MapDrive('C', full);
    });
  }
}

}  // namespace
}  // namespace stub16
