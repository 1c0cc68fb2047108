// The output files of an extraction: the temporary file beside each one
// gets the member's time and mode before it is put in place, a member's
// directory is made again when it went between members, and no temporary
// file stays behind when the last step fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

using test::MakeArchive;
using test::TestMember;

std::vector<std::int16_t>* g_codes = nullptr;
std::function<void(MemberRecord*, std::int16_t)> g_onEvent;

std::int16_t OnEvent(MemberRecord* record, std::int16_t code, std::int32_t) {
  g_codes->push_back(code);
  if (g_onEvent) g_onEvent(record, code);
  return 0;
}

std::vector<std::string>* g_asked = nullptr;

std::int16_t AnswerYes(MemberRecord* record, std::int16_t, std::int32_t) {
  if (g_asked != nullptr) g_asked->push_back(record->name);
  return 1;
}

TestMember Stored(const std::string& name, const std::string& text, std::uint16_t mode = 0x81B6) {
  TestMember m;
  m.name = name;
  m.data = test::Bytes(text);
  m.mode = mode;
  return m;
}

class ExtractOutput : public test::ScratchTest {
 protected:
  void TearDown() override {
    g_onEvent = nullptr;
    g_asked = nullptr;
    ScratchTest::TearDown();
  }

  // Extracts the whole archive into C:\OUT with `jobs` jobs; the events' codes.
  std::vector<std::int16_t> Extract(const std::vector<TestMember>& members, std::int16_t jobs) {
    test::WriteHostFile(Host("A.ARQ"), MakeArchive(members));
    std::vector<std::int16_t> codes;
    g_codes = &codes;
    EXPECT_EQ(EngineInit(), 0);
    EXPECT_EQ(SetJobs(jobs), 0);
    SetCallback(kSlotEvent, OnEvent);
    SetCallback(kSlotQuery, AnswerYes);
    char path[] = "C:\\A.ARQ";
    EXPECT_EQ(OpenArchive(path, kOpenRecursive | kOpenReadOnly), 0);
    EXPECT_EQ(AddSelection("*", "C:\\OUT\\"), 0);
    EXPECT_EQ(ProcessArchive(), 0);
    CloseArchive();
    SetCallback(kSlotEvent, nullptr);
    SetCallback(kSlotQuery, nullptr);
    EngineTerm();
    return codes;
  }

  static bool Has(const std::vector<std::int16_t>& codes, std::int16_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }

  std::vector<std::string> Names(const std::string& rel) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Host(rel))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ExtractOutput, TimeAndModeAreThoseOfTheMember) {
  const std::vector<TestMember> members = {Stored("D/RW.TXT", "writable"), Stored("D/RO.TXT", "read-only", 0x8124),
                                           Stored("D/RUN.EXE", "program", 0x81FF)};
  for (std::int16_t jobs : {1, 8}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    test::RemoveHostTree(Host("OUT"));
    Extract(members, jobs);
    for (const char* name : {"RW.TXT", "RO.TXT", "RUN.EXE"}) {
      host::Stat st;
      ASSERT_EQ(host::StatPath(Dos(std::string("OUT\\D\\") + name).c_str(), &st), 0) << name;
      // The member's time as the host layer reports a file's: cut to two seconds.
      EXPECT_EQ(st.mtime, 700000000) << name;
    }
    host::Stat st;
    ASSERT_EQ(host::StatPath(Dos("OUT\\D\\RO.TXT").c_str(), &st), 0);
    EXPECT_TRUE(st.readOnly);
    ASSERT_EQ(host::StatPath(Dos("OUT\\D\\RW.TXT").c_str(), &st), 0);
    EXPECT_FALSE(st.readOnly);
    EXPECT_EQ(Names("OUT/D"), (std::vector<std::string>{"RO.TXT", "RUN.EXE", "RW.TXT"}));
    // The next run replaces the read-only file: make it writable to clean up.
    host::SetMode(Dos("OUT\\D\\RO.TXT").c_str(), 0x81B6);
  }
}

TEST_F(ExtractOutput, ADirectoryRemovedBetweenMembersIsMadeAgain) {
  const std::vector<TestMember> members = {Stored("D/A.TXT", "first"), Stored("D/B.TXT", "second"),
                                           Stored("D/C.TXT", "third")};
  g_onEvent = [this](MemberRecord* record, std::int16_t code) {
    if (code == kEvAboutToExpand && std::string(record->name).find("B.TXT") != std::string::npos) {
      test::RemoveHostTree(Host("OUT/D"));
    }
  };
  const std::vector<std::int16_t> codes = Extract(members, 1);
  EXPECT_FALSE(Has(codes, kErrCreate));
  EXPECT_EQ(Names("OUT/D"), (std::vector<std::string>{"B.TXT", "C.TXT"}));
}

TEST_F(ExtractOutput, AMemberOfANameWrittenBeforeIntoADirectoryJustMadeIsAskedAbout) {
  // OUT\D is made for the first member; the later members of a name an
  // earlier one had, in any letter case, find that file there.
  std::vector<TestMember> members = {Stored("D/A.TXT", "first"), Stored("D/B.TXT", "b")};
  for (int i = 0; i < 300; ++i) members.push_back(Stored("D/N" + std::to_string(i) + ".TXT", "n"));
  members.push_back(Stored("D/a.txt", "second"));
  members.push_back(Stored("D/N7.TXT", "again"));
  for (std::int16_t jobs : {1, 8}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    test::RemoveHostTree(Host("OUT"));
    std::vector<std::string> asked;
    g_asked = &asked;
    Extract(members, jobs);
    EXPECT_EQ(asked, (std::vector<std::string>{"C:\\OUT\\D\\A.TXT", "C:\\OUT\\D\\N7.TXT"}));
    EXPECT_EQ(test::ReadHostFile(Host("OUT/D/A.TXT")), test::Bytes("second"));
    EXPECT_EQ(test::ReadHostFile(Host("OUT/D/N7.TXT")), test::Bytes("again"));
  }
}

TEST_F(ExtractOutput, AReadOnlyMemberThatCannotBePutInPlaceLeavesNoTemporaryFile) {
  // A directory holds the member's name: the rename is refused.
  std::filesystem::create_directories(Host("OUT/D/RO.TXT"));
  const std::vector<TestMember> members = {Stored("D/RO.TXT", "read-only", 0x8124), Stored("D/NEXT.TXT", "next")};
  const std::vector<std::int16_t> codes = Extract(members, 1);
  EXPECT_TRUE(Has(codes, kEvRenameFailed));
  EXPECT_EQ(Names("OUT/D"), (std::vector<std::string>{"NEXT.TXT", "RO.TXT"}));
}

}  // namespace
}  // namespace stub16
