// The operations the fault suites drive through the engine's public API, each
// with the files it starts from and what it may leave behind: the old state
// or the new one, never something between, and nothing of its own making.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "building/package.h"
#include "engine/engine.h"
#include "platform/host.h"
#include "services/services.h"
#include "tests/unit/building_fixture.h"

namespace stub16::test {

// Long forms run bigger inputs; the default stays within seconds.
inline bool LongFaults() {
  const char* v = std::getenv("STUB16_LONG_FAULTS");
  return v && *v && *v != '0';
}

using Files = std::map<std::string, std::vector<std::uint8_t>>;

// Every regular file below a host directory, by relative path.
inline Files TreeFiles(const std::string& hostDir) {
  namespace fs = std::filesystem;
  Files out;
  std::error_code ec;
  if (!fs::exists(hostDir, ec)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(hostDir, ec)) {
    if (entry.is_regular_file()) out[fs::relative(entry.path(), hostDir).generic_string()] = ReadHostFile(entry.path().string());
  }
  return out;
}

inline std::vector<std::string> Names(const std::string& hostDir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(hostDir, ec)) out.push_back(entry.path().filename().string());
  return out;
}

// What a caller learns from the events of a run: the errors raised (negative
// codes, a result that could not be put in place, a read-only file kept) and
// members begun but never reported expanded, which a caller reports as not
// extracted.
inline int g_errorEvents = 0;
inline int g_begun = 0;
inline int g_expanded = 0;
inline std::int16_t CountErrors(MemberRecord*, std::int16_t code, std::int32_t value) {
  if (code < 0 || code == kEvRenameFailed || (code == kEvNotWritable && value == 1)) ++g_errorEvents;
  if (code == kEvAboutToExpand) ++g_begun;
  if (code == kEvExpanded) ++g_expanded;
  return 0;
}
// The "File Exists" question: always replace.
inline std::int16_t Replace(MemberRecord*, std::int16_t, std::int32_t) { return 1; }

// One operation under test. prepare() lays out the starting files; run()
// performs the operation and returns its result (negative: it failed);
// check() says what is wrong with the files afterwards ("" when nothing),
// knowing whether the run claimed success.
//
// A problem is "kind: what", the kind one of
//   leak      blocks of the engine's allocator not given back
//   damage    files that are neither the old state nor the new one
//   false     a run that claimed success without the new state
//   leftover  files of the operation's own making left behind
using Problems = std::vector<std::string>;
struct Operation {
  std::string name;
  std::function<void()> prepare;
  std::function<std::int16_t()> run;
  std::function<Problems(bool succeeded)> check;
};

inline std::string Kind(const std::string& problem) { return problem.substr(0, problem.find(':')); }

inline std::string Join(const Problems& problems) {
  std::string out;
  for (const std::string& p : problems) out += (out.empty() ? "" : "; ") + p;
  return out;
}

class FaultTest : public BuildingTest {
 protected:
  void SetUp() override {
    // Thousands of runs each put a file in place with its syncs; on a memory
    // file system those cost nothing, and the sweeps test the logic, not the
    // disk. Each test runs in a process of its own, so the setting stays here.
    static char kShmTmpdir[] = "TMPDIR=/dev/shm";  // putenv keeps the string itself
    struct stat st;
    if (!std::getenv("STUB16_FAULT_KEEP_TMPDIR") && stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) &&
        access("/dev/shm", W_OK) == 0)
      putenv(kShmTmpdir);
    BuildingTest::SetUp();
    SetCallback(kSlotEvent, CountErrors);
  }
  void TearDown() override {
    host::SetIoHook(nullptr);
    host::FailAllocations(0, 0);
    BuildingTest::TearDown();
  }

  // Runs an operation with the event and query callbacks of a plain caller;
  // a run that raised an error event has not succeeded, whatever it returns.
  std::int16_t Perform(const Operation& op) {
    g_errorEvents = g_begun = g_expanded = 0;
    walkEnd_ = 0;
    SetCallback(kSlotEvent, CountErrors);
    SetCallback(kSlotQuery, Replace);
    std::int16_t result = op.run();
    CloseArchive();  // a run stopped part way may leave its session open
    if (result >= 0 && (g_errorEvents > 0 || g_begun != g_expanded)) result = -1000;
    // Every archive here ends with its end record: a walk that stopped
    // anywhere else did not see the whole archive, as a caller can tell.
    if (result >= 0 && walkEnd_ != 0 && walkEnd_ != kErrEndOfArchive) result = -1001;
    return result;
  }

  // The files of the scenarios. ARC holds the archive; IN the files to add;
  // WORK the work directory; OUT the extraction target.
  // The long form has bigger files, more members and more files to add.
  void Sources() {
    const std::size_t scale = LongFaults() ? 8 : 1;
    std::vector<TestMember> members = {Stored("A.TXT", "old a"), Stored("B.TXT", "old b"), Stored("K.DAT", "kept")};
    for (std::size_t i = 1; i < scale; ++i) members.push_back(Stored("M" + std::to_string(i) + ".DAT", "member"));
    original_ = MakeArchive(members);
    originalFiles_.clear();
    expectedList_.clear();
    for (const TestMember& m : members) originalFiles_[m.name] = m.data;
    for (const auto& [name, bytes] : originalFiles_) expectedList_.push_back(name);
    newA_ = "new a\n";
    for (std::size_t i = 0; i < 40 * scale; ++i) newA_ += "line " + std::to_string(i) + " of the new a\n";
    newB_ = Noise(6000 * scale, 7);
    extraInputs_ = scale - 1;
  }
  void LayOut() {
    RemoveHostTree(Host("ARC"));
    RemoveHostTree(Host("IN"));
    RemoveHostTree(Host("WORK"));
    RemoveHostTree(Host("OUT"));
    RemoveHostTree(Host("PKG"));
    WriteHostFile(Host("ARC/OLD.ARQ"), original_);
    WriteHostFile(Host("IN/A.TXT"), newA_);
    WriteHostFile(Host("IN/B.TXT"), newB_);
    for (std::size_t i = 1; i <= extraInputs_; ++i)
      WriteHostFile(Host("IN/X" + std::to_string(i) + ".TXT"), "extra " + std::to_string(i) + "\n");
    std::filesystem::create_directories(Host("WORK"));
  }

  // The members of an archive as they expand; false when it does not
  // read back whole.
  bool Contents(const std::string& dosArchive, Files* out) {
    RemoveHostTree(Host("VERIFY"));
    g_errorEvents = 0;
    SetCallback(kSlotEvent, CountErrors);
    if (Open(dosArchive, kOpenRecursive | kOpenReadOnly) != 0) return false;
    bool ok = AddSelection("*", Dos("VERIFY").c_str()) == 0 && ProcessArchive() >= 0;
    ok = CloseArchive() == 0 && ok && g_errorEvents == 0;
    *out = TreeFiles(Host("VERIFY"));
    RemoveHostTree(Host("VERIFY"));
    return ok;
  }

  // A file holding an archive after a run: the old bytes, the new bytes or
  // at least an archive that reads back whole; a claimed success holds the
  // new members, each marked text or binary as the new archive has it where
  // markedAsExpected_ asks for that (a text test whose own reads fail marks
  // a member neither text nor binary, as it should).
  // `oldMembers`, when given, are the members of `before`: a file that reads
  // back must hold each of them as it was or as the new archive has it (or
  // lack it where the new one does), whatever the run reported.
  void ArchiveFileOutcome(Problems* out, bool succeeded, const std::string& rel,
                          const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& expected,
                          const Files* oldMembers = nullptr) {
    const std::vector<std::uint8_t> now = ReadHostFile(Host(rel));
    if (now == expected) return;
    std::string dos = Dos(rel);
    Files members;
    const bool clean = Contents(dos, &members);
    if (now != before && !clean) out->push_back("damage: " + rel + " is neither old nor new and does not read back");
    if (!wanted_.count(&expected)) {
      const std::string copy = rel + ".EXPECTED";
      WriteHostFile(Host(copy), expected);
      Contents(Dos(copy), &wanted_[&expected]);
      std::remove(Host(copy).c_str());
    }
    if (oldMembers != nullptr && now != before && clean) {
      const Files& wanted = wanted_[&expected];
      for (const auto& [name, bytes] : *oldMembers) {
        auto have = members.find(name);
        auto fresh = wanted.find(name);
        const bool asOld = have != members.end() && have->second == bytes;
        const bool asNew = fresh == wanted.end() ? have == members.end()
                                                 : have != members.end() && have->second == fresh->second;
        if (!asOld && !asNew) out->push_back("damage: " + rel + " lost the old " + name);
      }
    }
    if (succeeded) {
      const Files& wanted = wanted_[&expected];
      if (members != wanted) {
        std::string which;
        for (const auto& [name, bytes] : wanted)
          if (!members.count(name) || members[name] != bytes) which += " " + name;
        out->push_back("false: reported success, but " + rel + " lacks the new" + which);
      }
      std::map<std::string, int> flagsNow, flagsWanted;
      for (const MemberRecord& m : Members(dos)) flagsNow[m.name] = m.flags & (kFlagText | kFlagBinary);
      const std::string copy = rel + ".EXPECTED";
      WriteHostFile(Host(copy), expected);
      for (const MemberRecord& m : Members(Dos(copy))) flagsWanted[m.name] = m.flags & (kFlagText | kFlagBinary);
      std::remove(Host(copy).c_str());
      if (markedAsExpected_ && flagsNow != flagsWanted) out->push_back("false: reported success, but " + rel + " marks members otherwise");
    }
  }

  // The archive is the old one or the expected new one; a claimed success
  // is the new one. Nothing but the archive stays in ARC and WORK.
  Problems ArchiveOutcome(bool succeeded, const std::vector<std::uint8_t>& expected) {
    Problems out;
    ArchiveFileOutcome(&out, succeeded, "ARC/OLD.ARQ", original_, expected, &originalFiles_);
    for (const std::string& n : Names(Host("ARC")))
      if (n != "OLD.ARQ") out.push_back("leftover: " + n + " in the archive's directory");
    for (const std::string& n : Names(Host("WORK"))) out.push_back("leftover: " + n + " in the work directory");
    return out;
  }

  // Extracted files are each the old or the new content under its own name;
  // a claimed success extracted them all.
  Problems ExtractOutcome(Problems out, bool succeeded, const Files& before, const Files& after) {
    const Files now = TreeFiles(Host("OUT"));
    for (const auto& [name, bytes] : now) {
      auto old = before.find(name);
      auto fresh = after.find(name);
      if (fresh == after.end()) {
        if (old == before.end()) out.push_back("leftover: OUT/" + name);
        continue;
      }
      if (bytes != fresh->second && (old == before.end() || bytes != old->second))
        out.push_back("damage: OUT/" + name + " is neither old nor new");
    }
    if (succeeded && now != after) out.push_back("false: reported success, but the output is incomplete");
    return out;
  }

  std::vector<Operation> Operations() {
    Sources();
    std::vector<Operation> ops;
    const std::string arc = Dos("ARC\\OLD.ARQ");

    // Members are named in the archive's form; expected results come from
    // one clean run of each operation.
    ops.push_back({"open", [this] { LayOut(); },
                   [arc] {
                     std::int16_t r = Open(arc, kOpenReadOnly);
                     return r < 0 ? r : CloseArchive();
                   },
                   [this](bool ok) { return ArchiveOutcome(ok, original_); }});

    ops.push_back({"list", [this] { LayOut(); listed_.clear(); },
                   [this, arc] {
                     std::int16_t r = Open(arc, kOpenRecursive | kOpenReadOnly);
                     if (r < 0) return r;
                     const std::int16_t h = FileOpen(arc.c_str(), kOpenRead);
                     if (h < 0) {
                       CloseArchive();
                       return h;
                     }
                     MemberRecord record = FreshRecord();
                     record.inputHandle = h;
                     for (r = ReadFirstMember(&record); r == 0; r = ReadNextMember(&record)) listed_.push_back(record.name);
                     FileClose(h);
                     const std::int16_t closed = CloseArchive();
                     if (r != kErrEndOfArchive) return r < 0 ? r : std::int16_t{-1};
                     return closed;
                   },
                   [this](bool ok) {
                     Problems p = ArchiveOutcome(ok, original_);
                     std::vector<std::string> sorted = listed_;
                     std::sort(sorted.begin(), sorted.end());
                     if (ok && sorted != expectedList_)
                       p.push_back("false: reported success, but the list is incomplete");
                     return p;
                   }});

    // Testing expands into a private directory that the caller removes; what
    // matters is that a clean verdict means every member expanded right.
    ops.push_back({"test", [this] { LayOut(); },
                   [this, arc] { return ExpandAll(arc); },
                   [this](bool ok) {
                     return ExtractOutcome(ArchiveOutcome(ok, original_), ok, {}, originalFiles_);
                   }});

    // Extraction over older copies of the members, every question answered
    // "replace": each file is the old or the new one, never a torn one.
    ops.push_back({"extract",
                   [this] {
                     LayOut();
                     WriteHostFile(Host("OUT/A.TXT"), "before a");
                     WriteHostFile(Host("OUT/B.TXT"), "before b");
                   },
                   [this, arc] { return ExpandAll(arc); },
                   [this](bool ok) {
                     return ExtractOutcome(ArchiveOutcome(ok, original_), ok,
                                           {{"A.TXT", Bytes("before a")}, {"B.TXT", Bytes("before b")}},
                                           originalFiles_);
                   }});

    // Adding through a work directory of its own: the new archive is copied
    // over beside the old one and put in its place.
    ops.push_back({"add", [this] { LayOut(); },
                   [this, arc] {
                     if (std::int16_t r = SetWorkDirectory(Dos("WORK").c_str()); r < 0) return r;
                     if (std::int16_t r = Open(arc, 0); r < 0) return r;
                     std::int16_t r = AddFiles(Dos("IN\\*.TXT").c_str());
                     if (r >= 0) r = Process();
                     const std::int16_t closed = CloseArchive();
                     return r < 0 ? r : closed;
                   },
                   [this](bool ok) { return ArchiveOutcome(ok, added_); }});

    // Deleting with the work file beside the archive.
    ops.push_back({"delete", [this] { LayOut(); },
                   [this, arc] {
                     if (std::int16_t r = Open(arc, 0); r < 0) return r;
                     std::int16_t r = DeleteMembers("B.TXT");
                     if (r >= 0) r = Process();
                     const std::int16_t closed = CloseArchive();
                     return r < 0 ? r : closed;
                   },
                   [this](bool ok) { return ArchiveOutcome(ok, deleted_); }});

    // Closing alone: the session's work is done before the fault plan starts
    // (armed by the suites through closeOnly_), so only the close meets it.
    ops.push_back({"close",
                   [this, arc] {
                     LayOut();
                     ASSERT_EQ(Open(arc, 0), 0);
                     ASSERT_GE(DeleteMembers("B.TXT"), 0);
                     ASSERT_GE(ProcessArchive(), 0);
                   },
                   [] { return CloseArchive(); },
                   [this](bool ok) { return ArchiveOutcome(ok, deleted_); }});

    // Package building: a program image, an end record, then a tree appended.
    ops.push_back({"package",
                   [this] {
                     LayOut();
                     WriteHostFile(Host("PKG/SETUP.EXE"), image_);
                     WriteHostFile(Host("TREE/DISK1/SETUP.INI"), "[setup]\n");
                     WriteHostFile(Host("TREE/DISK1/DATA.BIN"), newB_);
                   },
                   [this] {
                     std::string pkg = Dos("PKG\\SETUP.EXE");
                     std::vector<char> path(pkg.begin(), pkg.end());
                     path.push_back('\0');
                     if (std::int16_t r = OpenPackage(path.data()); r < 0) return r;
                     const std::int16_t h = PackageRecord()->outputHandle;
                     MemberRecord end = FreshRecord();
                     end.outputHandle = h;
                     std::int16_t r = FileSeek(h, 0, 2) >= 0 && WriteMemberHeader(&end) >= 0 ? 0 : -1;
                     std::string tree = Dos("TREE");
                     std::vector<char> dir(tree.begin(), tree.end());
                     dir.push_back('\0');
                     if (r == 0) r = AppendTreeToPackage(dir.data(), static_cast<std::int16_t>(tree.size()));
                     const std::int16_t closed = ClosePackage();
                     return r < 0 ? r : closed;
                   },
                   [this](bool ok) {
                     // A failed build is thrown away by its caller; what it leaves
                     // must still read as an archive of whole members.
                     Problems p;
                     ArchiveFileOutcome(&p, ok, "PKG/SETUP.EXE", image_, packaged_);
                     for (const std::string& n : Names(Host("PKG")))
                       if (n != "SETUP.EXE") p.push_back("leftover: PKG/" + n);
                     return p;
                   }});

    // Expected results: one clean run of each modifying operation.
    image_ = Bytes("MZ this stands in for the launcher's program image\n");
    for (const Operation& op : ops) {
      op.prepare();
      EXPECT_GE(Perform(op), 0) << op.name << " fails without faults";
      if (op.name == "add") added_ = ReadHostFile(Host("ARC/OLD.ARQ"));
      if (op.name == "delete") deleted_ = ReadHostFile(Host("ARC/OLD.ARQ"));
      if (op.name == "package") packaged_ = ReadHostFile(Host("PKG/SETUP.EXE"));
    }
    EXPECT_NE(added_, original_);
    EXPECT_NE(deleted_, original_);
    return ops;
  }

  // Test and extraction alike: every member of the archive expanded into OUT.
  std::int16_t ExpandAll(const std::string& arc) {
    if (std::int16_t r = Open(arc, kOpenRecursive | kOpenReadOnly); r < 0) return r;
    std::int16_t r = AddSelection("*", Dos("OUT").c_str());
    if (r >= 0) r = Process();
    const std::int16_t closed = CloseArchive();
    return r < 0 ? r : closed;
  }

  // ProcessArchive, noting how its member walk ended.
  std::int16_t Process() {
    const std::int16_t r = ProcessArchive();
    walkEnd_ = LastWalkEnd(nullptr);
    return r;
  }

  // Prepares an operation, runs it with `arm` called just before the run
  // proper (after prepare, so only the operation meets the fault plan) and
  // `disarm` after, and returns what is wrong: a leak through the engine's
  // allocator, or files that are neither the old state nor the new one.
  Problems Attempt(const Operation& op, const std::function<void()>& arm, const std::function<void()>& disarm) {
    const std::uint64_t live = host::LiveAllocations();
    op.prepare();
    arm();
    const std::uint64_t start = host::AllocationCount();
    const std::int16_t result = Perform(op);
    allocationsUsed_ = host::AllocationCount() - start;
    disarm();
    Problems problems;
    if (host::LiveAllocations() != live)
      problems.push_back("leak: " + std::to_string(host::LiveAllocations() - live) + " blocks");
    for (std::string& p : op.check(result >= 0)) problems.push_back(std::move(p));
    lastResult_ = result;
    return problems;
  }

  // Prints a figure and records it with the test's results.
  static void Figure(const std::string& key, std::uint64_t value) {
    ::testing::Test::RecordProperty(key, std::to_string(value));
    std::printf("fault figure %s = %llu\n", key.c_str(), static_cast<unsigned long long>(value));
  }

  std::vector<std::uint8_t> original_, newB_, added_, deleted_, packaged_, image_;
  std::string newA_;
  Files originalFiles_;  // the old archive's members, by name
  std::vector<std::string> listed_, expectedList_;
  std::size_t extraInputs_ = 0;
  std::int16_t lastResult_ = 0;
  std::int16_t walkEnd_ = 0;
  std::uint64_t allocationsUsed_ = 0;  // by the last run proper, checks left out
  std::map<const void*, Files> wanted_;  // members of each expected archive
  bool markedAsExpected_ = false;
};

}  // namespace stub16::test
