// Shared by the archive-building tests: an event recorder, sessions over
// scratch archives, and reading archives back through the engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16::test {

struct SeenEvent {
  std::int16_t code;
  std::int32_t value;
  std::string name;
};

// Every event but the progress of copies and signature searches; an optional
// hook runs for each event and may answer through the record.
inline std::vector<SeenEvent> g_seen;
inline std::int16_t (*g_eventHook)(MemberRecord*, std::int16_t, std::int32_t) = nullptr;

inline std::int16_t RecordEvent(MemberRecord* record, std::int16_t code, std::int32_t value) {
  if (code != kEvCopyProgress && code != kEvSearchProgress && !(code == kEvPacking && value != 0))
    g_seen.push_back({code, value, record->name});
  return g_eventHook != nullptr ? g_eventHook(record, code, value) : 0;
}

inline std::vector<SeenEvent> EventsOf(std::int16_t code) {
  std::vector<SeenEvent> out;
  for (const SeenEvent& e : g_seen)
    if (e.code == code) out.push_back(e);
  return out;
}

// Bytes that do not compress and never hold a signature by chance.
inline std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
    if (b == 0x67) b = 0x66;
  }
  return out;
}

inline TestMember Stored(const std::string& name, const std::string& data) {
  TestMember m;
  m.name = name;
  m.data = Bytes(data);
  return m;
}

class BuildingTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    g_seen.clear();
    g_eventHook = nullptr;
    ASSERT_EQ(EngineInit(), 0);
    SetCallback(kSlotEvent, RecordEvent);
  }
  void TearDown() override {
    CloseArchive();
    EngineTerm();
    SetCallback(kSlotEvent, nullptr);
    SetCallback(kSlotQuery, nullptr);
    g_eventHook = nullptr;
    ScratchTest::TearDown();
  }

  static std::int16_t Open(const std::string& dosPath, std::int16_t flags) {
    std::vector<char> buf(dosPath.begin(), dosPath.end());
    buf.push_back('\0');
    return OpenArchive(buf.data(), flags);
  }

  // Opens the archive for writing, adds the patterns, processes and closes.
  // The results of ProcessArchive and CloseArchive.
  std::pair<std::int16_t, std::int16_t> Add(const std::string& archive, const std::vector<std::string>& patterns,
                                            std::int16_t flags = 0) {
    if (Open(archive, flags) != 0) return {-100, -100};
    for (const std::string& p : patterns) EXPECT_EQ(AddFiles(p.c_str()), 0) << p;
    const std::int16_t processed = ProcessArchive();
    const std::int16_t closed = CloseArchive();
    return {processed, closed};
  }

  // The members of an archive file as the engine reads them.
  static std::vector<MemberRecord> Members(const std::string& dosPath) {
    std::vector<MemberRecord> out;
    const std::int16_t h = FileOpen(dosPath.c_str(), kOpenRead);
    if (h < 0) return out;
    MemberRecord record = FreshRecord();
    record.inputHandle = h;
    for (std::int16_t r = ReadFirstMember(&record); r == 0; r = ReadNextMember(&record)) out.push_back(record);
    FileClose(h);
    return out;
  }
  static std::vector<std::string> Names(const std::string& dosPath) {
    std::vector<std::string> names;
    for (const MemberRecord& m : Members(dosPath)) names.push_back(m.name);
    return names;
  }

  // Expands every member of an archive (recursive, in a fresh session) into
  // a scratch directory and returns the files found there, by relative path.
  std::map<std::string, std::vector<std::uint8_t>> Extract(const std::string& dosPath, const std::string& into) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    EXPECT_EQ(Open(dosPath, kOpenRecursive | kOpenReadOnly), 0);
    EXPECT_EQ(AddSelection("*", Dos(into).c_str()), 0);
    EXPECT_EQ(ProcessArchive(), 0);
    EXPECT_EQ(CloseArchive(), 0);
    namespace fs = std::filesystem;
    if (!fs::exists(Host(into))) return files;
    for (const auto& entry : fs::recursive_directory_iterator(Host(into))) {
      if (!entry.is_regular_file()) continue;
      files[fs::relative(entry.path(), Host(into)).generic_string()] = ReadHostFile(entry.path().string());
    }
    return files;
  }
};

}  // namespace stub16::test
