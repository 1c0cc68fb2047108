// Members expanded ahead on worker threads: with any count of jobs an
// extraction or a test writes the same files with the same times and modes,
// raises the same events in the same order, asks the same questions and
// ends with the same result as with one job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/extract_jobs.h"
#include "platform/host.h"
#include "tests/support/test_support.h"
#include "tests/unit/codec_stream_writer.h"
#include "tests/unit/member_fixture.h"

namespace stub16 {
namespace {

using test::MakeArchive;
using test::TestMember;

struct Event {
  std::int16_t code;
  std::int32_t value;
  std::string name;
  bool operator==(const Event&) const = default;
};

struct Outcome {
  int result = 0;
  std::vector<Event> events;
  std::vector<std::string> queries;
  std::map<std::string, std::string> tree;  // name -> bytes, time and mode
};

std::vector<Event>* g_events = nullptr;
std::vector<std::string>* g_queries = nullptr;
std::function<void(MemberRecord*, std::int16_t, std::int32_t)> g_onEvent;
std::function<std::int16_t(int)> g_answer;

std::int16_t OnEvent(MemberRecord* record, std::int16_t code, std::int32_t value) {
  g_events->push_back({code, value, record->name});
  if (g_onEvent) g_onEvent(record, code, value);
  return 0;
}

std::int16_t OnQuery(MemberRecord* record, std::int16_t, std::int32_t) {
  g_queries->push_back(record->name);
  return g_answer ? g_answer(static_cast<int>(g_queries->size())) : 1;
}

std::vector<std::uint8_t> Text(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"archive ", "member ", "the ", "window ", "of ", "bytes\n", "setup ", "disk "};
  std::vector<std::uint8_t> out;
  unsigned x = seed;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* w = kWords[(x >> 16) % 8];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(size);
  return out;
}

TestMember Member(const std::string& name, std::vector<std::uint8_t> data, bool compress) {
  TestMember m;
  m.name = name;
  if (compress) {
    m.originalSize = static_cast<std::int64_t>(data.size());
    // The checksum covers the packed bytes as they lie in the archive.
    m.data = test::EncodeStream(data);
    m.method = 2;
  } else {
    m.data = std::move(data);
  }
  return m;
}

// A few hundred members of every kind a job may or may not take.
std::vector<TestMember> MixedMembers() {
  std::vector<TestMember> members;
  for (unsigned i = 0; i < 240; ++i) {
    const std::string name = (i % 4 == 0 ? "D" + std::to_string(i % 7) + "/M" : "M") + std::to_string(i);
    switch (i % 6) {
      case 0: members.push_back(Member(name + ".NUL", {}, false)); break;
      case 1: members.push_back(Member(name + ".TXT", test::Pattern(100 + i, static_cast<std::uint8_t>(i)), false)); break;
      case 2: members.push_back(Member(name + ".TXT", Text((i * 997) % 20000 + 1, i), true)); break;
      case 3: members.push_back(Member(name + ".BIN", test::Pattern(3000 + i * 31, static_cast<std::uint8_t>(i)), true)); break;
      case 4: members.push_back(Member(name + ".DAT", test::Pattern(40000 + i, static_cast<std::uint8_t>(i)), false)); break;
      default: {
        TestMember m = Member(name + ".KEY", test::Pattern(500 + i, 3), false);
        m.flags = kFlagEncrypted;  // no password is set: skipped with a report
        members.push_back(m);
      }
    }
    if (i == 100) {
      // Larger than a job's budget: streamed through a ring when compressed,
      // copied on the engine's thread when stored.
      members.push_back(Member("BIG.TXT", Text(kJobBudget + 5, 9), true));
      members.push_back(Member("BIG.DAT", test::Pattern(kJobBudget + 1, 4), false));
    }
  }
  return members;
}

TestMember& Named(std::vector<TestMember>& members, const std::string& name) {
  auto it = std::find_if(members.begin(), members.end(), [&](const TestMember& m) { return m.name == name; });
  if (it == members.end()) throw std::logic_error("no member " + name);
  return *it;
}

class ExtractJobs : public test::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    static const std::vector<TestMember> mixed = MixedMembers();
    members_ = mixed;
  }
  void TearDown() override {
    g_onEvent = nullptr;
    g_answer = nullptr;
    ScratchTest::TearDown();
  }

  void Write(const std::vector<std::uint8_t>& archive) { test::WriteHostFile(Host("A.ARQ"), archive); }

  // One session with `jobs` jobs into C:\OUT, made afresh (with `before`'s files).
  Outcome Run(std::int16_t jobs, std::int16_t flags, const std::vector<std::string>& patterns = {"*"},
              const std::map<std::string, std::string>& before = {}, const char* destination = "C:\\OUT") {
    test::RemoveHostTree(Host(outDir_));
    std::filesystem::create_directories(Host(outDir_));
    for (const auto& [name, text] : before) test::WriteHostFile(Host(outDir_ + "/" + name), text);
    Outcome out;
    g_events = &out.events;
    g_queries = &out.queries;
    const std::uint64_t live = host::LiveAllocations();
    EXPECT_EQ(EngineInit(), 0);
    EXPECT_EQ(SetJobs(jobs), 0);
    SetCallback(kSlotEvent, OnEvent);
    SetCallback(kSlotQuery, OnQuery);
    char path[] = "C:\\A.ARQ";
    EXPECT_EQ(OpenArchive(path, flags), 0);
    for (const auto& p : patterns) EXPECT_EQ(AddSelection(p.c_str(), destination), 0);
    out.result = ProcessArchive();
    CloseArchive();
    SetCallback(kSlotEvent, nullptr);
    SetCallback(kSlotQuery, nullptr);
    EngineTerm();
    EXPECT_EQ(host::LiveAllocations(), live) << "jobs " << jobs;
    ReadTree(Host(outDir_), "", out.tree);
    return out;
  }

  static void ReadTree(const std::string& dir, const std::string& rel, std::map<std::string, std::string>& tree) {
    std::vector<host::DirEntry> entries;
    host::ListDirectory(host::FromHostPath(dir.c_str()).c_str(), entries);
    for (const auto& e : entries) {
      const std::string path = dir + "/" + e.name;
      if (e.isDirectory) {
        ReadTree(path, rel + e.name + "/", tree);
        continue;
      }
      struct stat st {};
      stat(path.c_str(), &st);
      const auto bytes = test::ReadHostFile(path);
      const std::string text(bytes.begin(), bytes.end());
      // A file the test itself left in place has a time of its own run.
      const std::string time = text == "old" ? "" : std::to_string(st.st_mtime);
      tree[rel + e.name] = text + "|" + time + "|" + std::to_string(st.st_mode);
    }
  }

  // Runs with 1, 2 and 8 jobs and expects the same of each; the one-job outcome.
  Outcome Same(std::int16_t flags, const std::vector<std::string>& patterns = {"*"},
               const std::map<std::string, std::string>& before = {}, const char* destination = "C:\\OUT") {
    Outcome one = Run(1, flags, patterns, before, destination);
    for (std::int16_t jobs : {2, 8}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs));
      Outcome many = Run(jobs, flags, patterns, before, destination);
      EXPECT_EQ(many.result, one.result);
      EXPECT_EQ(many.queries, one.queries);
      EXPECT_TRUE(many.events == one.events) << "events differ: " << many.events.size() << " against "
                                             << one.events.size();
      for (std::size_t i = 0; i < std::min(many.events.size(), one.events.size()); ++i) {
        if (!(many.events[i] == one.events[i])) {
          ADD_FAILURE() << "first difference at event " << i << ": " << many.events[i].code << " "
                        << many.events[i].value << " " << many.events[i].name << " against " << one.events[i].code
                        << " " << one.events[i].value << " " << one.events[i].name;
          break;
        }
      }
      EXPECT_TRUE(many.tree == one.tree) << "trees differ: " << many.tree.size() << " files against "
                                         << one.tree.size();
    }
    return one;
  }

  std::vector<TestMember> members_;
  std::string outDir_ = "OUT";  // below the scratch directory
};

constexpr std::int16_t kExtract = kOpenRecursive | kOpenReadOnly;
constexpr std::int16_t kTest = kOpenRecursive | kOpenReadOnly | kOpenTestOnly;

TEST_F(ExtractJobs, MixedArchiveComesOutTheSameWithEveryCountOfJobs) {
  Write(MakeArchive(members_));
  for (std::int16_t flags : {kExtract, kTest}) {
    SCOPED_TRACE(flags == kTest ? "test" : "extract");
    const Outcome one = Same(flags);
    EXPECT_EQ(one.result, 0);
    EXPECT_EQ(one.tree.size(), flags == kTest ? 0u : 202u);
  }
}

TEST_F(ExtractJobs, DamageInTheMiddleOrAtTheEndIsReportedAsWithOneJob) {
  struct Case {
    const char* name;
    std::function<std::vector<std::uint8_t>(std::vector<TestMember>)> archive;
  };
  const Case cases[] = {
      {"checksum field", [](std::vector<TestMember> m) {
         Named(m, "M142.DAT").checksum = 12345;
         return MakeArchive(m);
       }},
      {"compressed stream", [](std::vector<TestMember> m) {
         TestMember& c = Named(m, "M122.TXT");  // compressed; the checksum is still that of the good bytes
         c.checksum = static_cast<std::int64_t>(crc32(0, c.data.data(), static_cast<uInt>(c.data.size())));
         for (std::size_t i = 10; i < c.data.size(); i += 7) c.data[i] ^= 0x5A;
         return MakeArchive(m);
       }},
      {"stored member cut short", [](std::vector<TestMember> m) {
         std::vector<std::uint8_t> bytes = MakeArchive(m, false);
         bytes.resize(bytes.size() - 9000);  // in the last member's data (40000 bytes stored)
         return bytes;
       }},
      {"compressed member cut short", [](std::vector<TestMember> m) {
         m.pop_back();
         m.push_back(Member("LAST.TXT", Text(30000, 2), true));
         std::vector<std::uint8_t> bytes = MakeArchive(m, false);
         bytes.resize(bytes.size() - 100);
         return bytes;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.archive(members_));
    for (std::int16_t flags : {kExtract, kTest}) {
      SCOPED_TRACE(flags == kTest ? "test" : "extract");
      EXPECT_EQ(Same(flags).result, -1);
    }
  }
}

TEST_F(ExtractJobs, QuestionsAboutExistingFilesAreAskedAndAnsweredInOrder) {
  Write(MakeArchive(members_));
  std::map<std::string, std::string> before;
  for (std::size_t i = 0; i < members_.size(); i += 5) before[members_[i].name] = "old";
  g_answer = [](int n) -> std::int16_t { return n % 3 == 0 ? 0 : 1; };  // no to every third
  const Outcome one = Same(kExtract, {"*"}, before);
  EXPECT_GT(one.queries.size(), 30u);
  EXPECT_GT(std::count_if(one.tree.begin(), one.tree.end(),
                          [](const auto& f) { return f.second.rfind("old|", 0) == 0; }),
            10);
}

TEST_F(ExtractJobs, SelectionOfAFewMembers) {
  Write(MakeArchive(members_));
  const Outcome one = Same(kExtract, {"M1?3.*", "D2\\M200.NUL", "M99.BIN"});
  EXPECT_GT(one.tree.size(), 2u);
  EXPECT_LT(one.tree.size(), 20u);
  Same(kOpenReadOnly, {"*.TXT"}, {}, "C:\\OUT\\FLAT\\");
}

TEST_F(ExtractJobs, CancelDuringAnExpansionStopsAtTheSamePlace) {
  Write(MakeArchive(members_));
  for (const char* member : {"\\M20.TXT", "M130.DAT"}) {
    SCOPED_TRACE(member);
    g_onEvent = [member](MemberRecord* record, std::int16_t code, std::int32_t value) {
      const std::string name = record->name;
      if (code == kEvExpandProgress && value >= 8192 && name.find(member) != std::string::npos)
        record->status = kStatusCancel;
    };
    for (std::int16_t flags : {kExtract, kTest}) EXPECT_EQ(Same(flags).result, -1);
  }
}

TEST_F(ExtractJobs, WriteFailingPartWayReportsTheSameChecksum) {
  // Line feeds become CR LF, so the output outgrows the free-space test and
  // the disk fills part way through the member.
  host::DriveConfig d;
  outDir_ = "small";
  std::filesystem::create_directories(Host(outDir_));
  d.root = Host(outDir_);
  d.capacity = 1 << 20;
  d.freeBytes = 70000;
  ASSERT_TRUE(host::MapDrive('D', d));
  for (bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    // Half line feeds, half bytes a coder cannot squeeze much: the packed
    // bytes taken when the write fails are only part of the member's.
    std::vector<std::uint8_t> lines = test::Pattern(60000, 7);
    for (std::size_t i = 0; i < lines.size(); i += 2) lines[i] = '\n';
    TestMember text = Member("T.TXT", lines, compress);
    text.host = 3;
    text.flags = kFlagText;
    Write(MakeArchive({Member("A.TXT", Text(5000, 1), true), text, Member("Z.TXT", Text(5000, 1), true)}));
    const Outcome one = Same(kExtract | kOpenTextConversion, {"*"}, {}, "D:\\");
    EXPECT_EQ(one.result, -1);
    EXPECT_TRUE(std::any_of(one.events.begin(), one.events.end(), [](const Event& e) { return e.code == kErrWrite; }));
  }
}

// Members larger than a job's buffer go through a ring of chunks: the loop
// writes and reports each chunk while the job expands the next ones. Two
// such members (one a text whose conversion needs the bytes in a test too)
// with small ones between; each case breaks one of them where the ring has
// long been filled and emptied, or stops the loop there.
TEST_F(ExtractJobs, LargeMembersStreamedThroughTheRingComeOutAsWithOneJob) {
  std::vector<std::uint8_t> lines = Text(kJobBudget + 700000, 5);
  TestMember text = Member("LARGE.TXT", lines, true);
  text.host = 3;
  text.flags = kFlagText;
  const std::vector<TestMember> plain = {Member("A.TXT", Text(5000, 1), true), text,
                                         Member("B.BIN", test::Pattern(20000, 2), true),
                                         Member("LARGE.BIN", test::Pattern(kJobBudget + 300000, 3), true),
                                         Member("Z.TXT", Text(7000, 4), true)};
  struct Case {
    const char* name;
    std::function<void(std::vector<TestMember>&)> change;
    std::function<void(MemberRecord*, std::int16_t, std::int32_t)> onEvent;
    int result;
  };
  const auto at = [](const char* member, std::int32_t from) {
    return [member, from](MemberRecord* record, std::int16_t code, std::int32_t value) {
      if (code == kEvExpandProgress && value >= from && std::string(record->name).find(member) != std::string::npos)
        record->status = kStatusCancel;
    };
  };
  const Case cases[] = {
      {"whole", nullptr, nullptr, 0},
      {"stream damaged past the first megabytes",
       [](std::vector<TestMember>& m) {
         TestMember& t = Named(m, "LARGE.TXT");
         t.checksum = static_cast<std::int64_t>(crc32(0, t.data.data(), static_cast<uInt>(t.data.size())));
         for (std::size_t i = t.data.size() / 2; i < t.data.size(); i += 5) t.data[i] ^= 0xA5;
       },
       nullptr, -1},
      {"checksum field", [](std::vector<TestMember>& m) { Named(m, "LARGE.BIN").checksum = 12345; }, nullptr, -1},
      {"stream longer than its sizes say",
       [](std::vector<TestMember>& m) {
         TestMember& t = Named(m, "LARGE.BIN");
         t.data.insert(t.data.end(), 3, 0);
         t.checksum = static_cast<std::int64_t>(crc32(0, t.data.data(), static_cast<uInt>(t.data.size())));
       },
       nullptr, -1},
      {"cancel deep in", nullptr, at("LARGE.TXT", 2 << 20), -1},
      {"cancel at the last chunk", nullptr, at("LARGE.BIN", static_cast<std::int32_t>(kJobBudget + 300000 - 4096)),
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TestMember> members = plain;
    if (c.change) c.change(members);
    Write(MakeArchive(members));
    g_onEvent = c.onEvent;
    for (int flags : {kExtract | 0, kExtract | kOpenTextConversion, kTest | kOpenTextConversion}) {
      SCOPED_TRACE(flags);
      const std::uint64_t streamed = StreamedExpansions();
      EXPECT_EQ(Same(static_cast<std::int16_t>(flags)).result, c.result);
      EXPECT_GT(StreamedExpansions(), streamed);
    }
  }
}

TEST_F(ExtractJobs, DiskFillingWhileALargeMemberStreamsReportsTheSameChecksum) {
  host::DriveConfig d;
  outDir_ = "small";
  std::filesystem::create_directories(Host(outDir_));
  d.root = Host(outDir_);
  d.capacity = 64 << 20;
  std::vector<std::uint8_t> lines = test::Pattern(kJobBudget + 400000, 7);
  for (std::size_t i = 0; i < lines.size(); i += 2) lines[i] = '\n';
  // Line feeds become CR LF: the output outgrows the free-space test and the
  // disk fills about two megabytes into the member.
  d.freeBytes = lines.size() + 20000;
  ASSERT_TRUE(host::MapDrive('D', d));
  TestMember text = Member("T.TXT", lines, true);
  text.host = 3;
  text.flags = kFlagText;
  Write(MakeArchive({Member("A.TXT", Text(5000, 1), true), text, Member("Z.TXT", Text(5000, 1), true)}));
  const std::uint64_t streamed = StreamedExpansions();
  const Outcome one = Same(kExtract | kOpenTextConversion, {"*"}, {}, "D:\\");
  EXPECT_GT(StreamedExpansions(), streamed);
  EXPECT_EQ(one.result, -1);
  EXPECT_TRUE(std::any_of(one.events.begin(), one.events.end(), [](const Event& e) { return e.code == kErrWrite; }));
}

}  // namespace
}  // namespace stub16
