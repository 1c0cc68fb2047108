// Every sample archive of the independent writer extracts through the engine
// to exactly its expected tree: nothing missing, nothing extra, no temporary
// file left, every byte and modification time right.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Relative path -> bytes of every regular file below a host directory.
std::map<std::string, std::vector<std::uint8_t>> Tree(const std::string& root) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  // A directory that was never created counts as an empty tree, so a case that extracts nothing
  // can match an expected tree that is absent.
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      // Keys are relative with forward slashes, so the same file under OUT and under the expected
      // directory gets the same key.
      files[fs::relative(entry.path(), root).generic_string()] = test::ReadHostFile(entry.path().string());
    }
  }
  return files;
}

// Filled by Collect during a run. It outlives a single case, so each case clears it before setting
// the callback.
std::vector<std::int16_t> g_negativeEvents;
std::int16_t Collect(MemberRecord*, std::int16_t code, std::int32_t) {
  if (code < 0) g_negativeEvents.push_back(code);
  return 0;
}

class VectorCase : public test::ScratchTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(VectorCase, ExtractsExactlyTheExpectedTree) {
  const json c = test::SampleCase(GetParam());
  // Stops here because the lookups below need a real case object.
  ASSERT_FALSE(c.is_null());
  const json& options = c["options"];

  ASSERT_EQ(EngineInit(), 0);
  g_negativeEvents.clear();
  SetCallback(kSlotEvent, Collect);
  if (!options["password"].is_null()) {
    ASSERT_EQ(SetPassword(options["password"].get<std::string>().c_str()), 0);
  }

  std::string archive = host::FromHostPath(test::VectorFile(c["file"].get<std::string>()).c_str());
  // OpenArchive gets a writable buffer, which needs its own terminating NUL because the range copy
  // leaves it out.
  std::vector<char> path(archive.begin(), archive.end());
  path.push_back('\0');
  std::int16_t flags = kOpenRecursive | kOpenFlag2 | kOpenReadOnly;
  if (options["text_conversion"].get<bool>()) flags |= kOpenTextConversion;
  ASSERT_EQ(OpenArchive(path.data(), flags), 0);
  ASSERT_EQ(AddSelection("*", "C:\\OUT"), 0);
  const int result = ProcessArchive();
  // The expected result may be nonzero. A mismatch does not end the test, so the archive is still
  // closed and the tree still compared.
  EXPECT_EQ(result, c["engine_result"].get<int>());
  if (c.contains("walk_end") && !c["walk_end"].is_null()) {
    EXPECT_EQ(Engine().walkEnd, c["walk_end"]["code"].get<int>());
  }
  EXPECT_EQ(CloseArchive(), 0);
  SetCallback(kSlotEvent, nullptr);
  EngineTerm();

  // The tree: exactly the expected files, no temporary file anywhere.
  auto got = Tree(Host("OUT"));
  auto want = Tree(test::VectorPath("expect/" + GetParam()));
  // Both maps iterate in sorted order, so the name lists compare directly and a failure prints
  // names rather than file contents.
  std::vector<std::string> gotNames, wantNames;
  for (const auto& [name, bytes] : got) gotNames.push_back(name);
  for (const auto& [name, bytes] : want) wantNames.push_back(name);
  EXPECT_EQ(gotNames, wantNames);
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    // A missing file has already failed the name comparison.
    if (it != got.end()) {
      EXPECT_TRUE(it->second == bytes) << name << " differs";
    }
  }
  for (const auto& m : c["members"]) {
    if (m["outcome"] != "extracted") continue;
    struct stat st;
    std::string file = Host("OUT/" + m["path"].get<std::string>());
    // Fatal, since st holds no usable time when stat fails.
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(static_cast<std::int64_t>(st.st_mtime), m["time"].get<std::int64_t>()) << file;
  }
  // Negative events are tolerated only where the case expects a nonzero result.
  if (c["engine_result"].get<int>() == 0) {
    EXPECT_TRUE(g_negativeEvents.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(SampleArchives, VectorCase, ::testing::ValuesIn(test::SampleCaseIds()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores: "a-b.1"
                           // becomes "a_b_1". Ids that differ only in punctuation would collide.
                           // The cast keeps isalnum defined for negative chars.
                           for (char ch : info.param) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace
}  // namespace stub16
