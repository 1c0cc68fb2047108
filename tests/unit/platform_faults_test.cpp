// The host layer's fault seams: every kind of system call can be made to
// fail through the I/O hook, every failure names its cause and path, short
// writes are carried on, and Replace makes the new file durable before and
// after it takes the old one's name.
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

struct Seen {
  host::IoCall call;
  std::string path;
};

// What the hook does: the call kind to fail and with which errno, and an
// optional cap on each write (a short write).
struct Plan {
  host::IoCall failCall = host::IoCall::Open;
  int failWith = 0;
  std::size_t writeCap = 0;
  std::vector<Seen> seen;
};
Plan* g_plan = nullptr;

int Hook(host::IoCall call, const char* path, std::size_t* count) {
  g_plan->seen.push_back({call, path});
  if (g_plan->failWith != 0 && call == g_plan->failCall) return g_plan->failWith;
  if (call == host::IoCall::Write && g_plan->writeCap != 0 && *count > g_plan->writeCap) *count = g_plan->writeCap;
  return 0;
}

class PlatformFaults : public test::ScratchTest {
 protected:
  void SetUp() override {
    test::ScratchTest::SetUp();
    g_plan = &plan_;
    host::SetIoHook(Hook);
    host::ClearLastError();
  }
  void TearDown() override {
    host::SetIoHook(nullptr);
    g_plan = nullptr;
    test::ScratchTest::TearDown();
  }
  void Fail(host::IoCall call, int err) {
    plan_.failCall = call;
    plan_.failWith = err;
  }
  std::string Text(const std::string& rel) {
    auto bytes = test::ReadHostFile(Host(rel));
    return {bytes.begin(), bytes.end()};
  }
  // Writes and closes a file through the host layer; the result of Close.
  int WriteFile(const std::string& rel, const std::string& text) {
    host::Stream* s = host::Open(Dos(rel).c_str(), "wb");
    if (!s) return -2;
    host::Write(s, text.data(), text.size());
    return host::Close(s);
  }
  Plan plan_;
};

// Each kind of call, failed by the hook: the operation fails without being
// done and the cause names the errno and the host path it concerned.
TEST_F(PlatformFaults, EveryCallKindFailsWithItsCauseAndIsNotDone) {
  test::WriteHostFile(Host("a.txt"), "old");
  test::WriteHostFile(Host("b.txt"), "other");
  ASSERT_TRUE(std::filesystem::create_directory(Host("empty")));
  struct Case {
    const char* name;
    host::IoCall call;
    std::function<bool()> failed;  // runs the operation; true when it reported failure
    std::function<bool()> undone;  // the host shows nothing of it
    const char* path;              // the host path the cause names
  };
  const std::vector<Case> cases = {
      {"open", host::IoCall::Open, [&] { return host::Open(Dos("NEW.TXT").c_str(), "wb") == nullptr; },
       [&] { return !test::HostExists(Host("NEW.TXT")); }, "NEW.TXT"},
      {"mkdir", host::IoCall::MakeDir, [&] { return host::MakeDirectory(Dos("SUB").c_str()) == -1; },
       [&] { return !test::HostExists(Host("SUB")); }, "SUB"},
      {"rmdir", host::IoCall::RemoveDir, [&] { return host::RemoveDirectory(Dos("EMPTY").c_str()) == -1; },
       [&] { return test::HostExists(Host("empty")); }, "empty"},
      {"remove", host::IoCall::Remove, [&] { return host::RemoveFile(Dos("A.TXT").c_str()) == -1; },
       [&] { return Text("a.txt") == "old"; }, "a.txt"},
      {"rename", host::IoCall::Rename, [&] { return host::Rename(Dos("A.TXT").c_str(), Dos("C.TXT").c_str()) == -1; },
       [&] { return Text("a.txt") == "old" && !test::HostExists(Host("C.TXT")); }, "a.txt"},
      {"replace", host::IoCall::Rename, [&] { return host::Replace(Dos("A.TXT").c_str(), Dos("B.TXT").c_str()) == -1; },
       [&] { return Text("a.txt") == "old" && Text("b.txt") == "other"; }, "a.txt"},
      {"replace sync", host::IoCall::Sync, [&] { return host::ReplaceDurably(Dos("A.TXT").c_str(), Dos("B.TXT").c_str()) == -1; },
       [&] { return Text("a.txt") == "old" && Text("b.txt") == "other"; }, "a.txt"},
      {"list", host::IoCall::Open, [&] {
         std::vector<host::DirEntry> out;
         return !host::ListDirectory(Dos("").c_str(), out);
       }, [] { return true; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fail(c.call, EIO);
    host::ClearLastError();
    EXPECT_TRUE(c.failed());
    EXPECT_TRUE(c.undone());
    host::HostError e = host::LastError();
    EXPECT_EQ(e.code, EIO);
    EXPECT_EQ(e.path.substr(0, root_.size()), root_);
    EXPECT_EQ(e.path.substr(e.path.size() - std::string(c.path).size()), c.path);
  }
}

TEST_F(PlatformFaults, StreamCallsFailWithTheirCause) {
  test::WriteHostFile(Host("in.bin"), std::string(100, 'x'));
  char buf[10];

  Fail(host::IoCall::Read, EIO);
  host::Stream* s = host::Open(Dos("IN.BIN").c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::Read(s, buf, sizeof buf), 0u);
  EXPECT_TRUE(host::HasError(s));
  EXPECT_EQ(host::GetByte(s), -1);
  EXPECT_EQ(host::LastError().code, EIO);
  EXPECT_EQ(host::LastError().path, Host("in.bin"));

  Fail(host::IoCall::Seek, ESPIPE);
  EXPECT_EQ(host::Seek(s, 5, 0), -1);
  EXPECT_EQ(host::LastError().code, ESPIPE);

  Fail(host::IoCall::Close, EIO);
  const int before = test::OpenHandles();
  EXPECT_EQ(host::Close(s), -1);
  // (Wine does not count a process's handles.)
  if (before >= 0) {
    EXPECT_EQ(test::OpenHandles(), before - 1) << "a failed close keeps no descriptor";
  }

  // A full disk from the first write on: the bytes never reach the file, and
  // the close of the stream reports it.
  Fail(host::IoCall::Write, ENOSPC);
  host::ClearLastError();
  EXPECT_EQ(WriteFile("out.bin", "data"), -1);
  EXPECT_EQ(host::LastError().code, ENOSPC);
  EXPECT_EQ(host::LastError().path, Host("out.bin"));
  EXPECT_EQ(Text("out.bin"), "");
}

TEST_F(PlatformFaults, ShortWritesAreCarriedOn) {
  // Large writes go past the buffer; both paths meet writes of a few bytes only.
  const std::string big(200000, 'q');
  std::string small;
  for (int i = 0; i < 1000; ++i) small += static_cast<char>('a' + i % 26);
  plan_.writeCap = 7;
  EXPECT_EQ(WriteFile("big.bin", big), 0);
  EXPECT_EQ(WriteFile("small.bin", small), 0);
  std::size_t writes = 0;
  for (const Seen& seen : plan_.seen) writes += seen.call == host::IoCall::Write;
  EXPECT_GE(writes, (big.size() + small.size()) / 7);
  EXPECT_TRUE(Text("big.bin") == big);
  EXPECT_TRUE(Text("small.bin") == small);
  EXPECT_EQ(host::LastError().code, 0);
}

// The durable form syncs the new file before the rename and the directory
// after; the plain one (extracted files) syncs nothing.
TEST_F(PlatformFaults, ReplaceSyncsTheNewFileBeforeAndItsDirectoryAfter) {
  struct Case {
    const char* name;
    int (*replace)(const char*, const char*);
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"durable", host::ReplaceDurably, {"sync " + Host("new.tmp"), "rename " + Host("new.tmp"), "sync " + root_}},
      {"plain", host::Replace, {"rename " + Host("new.tmp")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteHostFile(Host("new.tmp"), "new");
    test::WriteHostFile(Host("arc.arq"), "old");
    plan_.seen.clear();
    ASSERT_EQ(c.replace(Dos("NEW.TMP").c_str(), Dos("ARC.ARQ").c_str()), 0);
    EXPECT_EQ(Text("arc.arq"), "new");
    std::vector<std::string> order;
    for (const Seen& s : plan_.seen) {
      if (s.call == host::IoCall::Sync) order.push_back("sync " + s.path);
      if (s.call == host::IoCall::Rename) order.push_back("rename " + s.path);
    }
    EXPECT_EQ(order, c.order);
  }
}

TEST_F(PlatformFaults, RealFailuresRecordTheSystemsReason) {
  host::SetIoHook(nullptr);
  struct Case {
    const char* name;
    std::function<bool()> failed;
    int code;
  };
  test::WriteHostFile(Host("ro.txt"), "keep");
  test::MakeReadOnly(Host("ro.txt"));
  ASSERT_TRUE(std::filesystem::create_directory(Host("dir")));
  test::WriteHostFile(Host("dir/x"), "x");
  const std::vector<Case> cases = {
      {"open missing", [&] { return host::Open(Dos("NONE").c_str(), "rb") == nullptr; }, ENOENT},
      {"open read-only for writing", [&] { return host::Open(Dos("RO.TXT").c_str(), "ab") == nullptr; }, EACCES},
      {"open a directory", [&] { return host::Open(Dos("DIR").c_str(), "rb") == nullptr; }, EISDIR},
      {"mkdir existing", [&] { return host::MakeDirectory(Dos("DIR").c_str()) == -1; }, EEXIST},
      {"rmdir not empty", [&] { return host::RemoveDirectory(Dos("DIR").c_str()) == -1; }, ENOTEMPTY},
      {"remove read-only", [&] { return host::RemoveFile(Dos("RO.TXT").c_str()) == -1; }, EACCES},
      {"replace read-only", [&] { return host::Replace(Dos("DIR\\X").c_str(), Dos("RO.TXT").c_str()) == -1; }, EACCES},
      {"rename onto existing", [&] { return host::Rename(Dos("DIR\\X").c_str(), Dos("RO.TXT").c_str()) == -1; }, EEXIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ClearLastError();
    EXPECT_TRUE(c.failed());
    EXPECT_EQ(host::LastError().code, c.code);
    EXPECT_FALSE(host::LastError().path.empty());
  }
}

}  // namespace
}  // namespace stub16
