// Shared fixture for engine-level tests: a scratch directory of its own mapped
// as drive C:, and every subsystem back at its start values.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace stub16::test {

// Absolute path of the sample archives (tests/data/vectors, or the directory
// STUB16_VECTORS names); read in place, never copied.
std::string VectorsDir();
// VectorsDir() + "/" + relative. A path that cannot be read fails the running
// test with its name, so that a missing sample never reads as an empty file.
std::string VectorPath(const std::string& relative);
std::string VectorFile(const std::string& name);  // VectorPath("files/" + name)

// The ids of the manifest's cases, for parameterising tests while tests are
// being listed: it never throws. When the manifest cannot be read or parsed
// the list holds kUnreadableManifest alone, so the suite shows one test that
// fails naming the file rather than none or a listing that crashes.
inline constexpr const char* kUnreadableManifest = "unreadable_manifest";
std::vector<std::string> SampleCaseIds();
// The manifest case with this id; a null value (and the test failed, naming
// the manifest or the id) when it cannot be had.
nlohmann::json SampleCase(const std::string& id);

std::vector<std::uint8_t> ReadHostFile(const std::string& hostPath);
void WriteHostFile(const std::string& hostPath, const std::vector<std::uint8_t>& bytes);
void WriteHostFile(const std::string& hostPath, const std::string& text);
bool HostExists(const std::string& hostPath);
// Whether the parent directory holds an entry spelt exactly so. Where the file
// system ignores case (Windows) HostExists finds "README.TXT" as readme.txt;
// this tells which spelling is on the disk.
bool HostEntrySpelt(const std::string& hostPath);
// Takes every write permission from a host entry: a read-only file, on
// Windows through its read-only attribute.
void MakeReadOnly(const std::string& hostPath);
// Removes a host tree, read-only entries included.
void RemoveHostTree(const std::string& hostPath);

// One member of a hand-made archive (header bytes written here, independent
// of the engine's writer).
struct TestMember {
  std::string name;                 // archive form ("/" separators)
  std::vector<std::uint8_t> data;   // the packed bytes as they lie in the archive
  std::uint16_t mode = 0x81B6;
  std::uint32_t time = 700000000;   // 1992
  std::uint8_t method = 1;
  std::uint8_t host = 10;
  std::uint8_t flags = 0;
  std::uint8_t versionNeeded = 0x12;
  std::int64_t originalSize = -1;   // -1: data.size()
  std::int64_t checksum = -1;       // -1: CRC-32 of data
  std::vector<std::uint8_t> extra;
  std::uint8_t volumeBytes[5] = {0, 0, 0, 0, 0};
};
std::vector<std::uint8_t> MemberBytes(const TestMember& member);
// Members in order, then (when asked) the 41-byte end-of-archive record.
std::vector<std::uint8_t> MakeArchive(const std::vector<TestMember>& members, bool endRecord = true);
std::vector<std::uint8_t> Bytes(const std::string& text);

// Resets the host layer's drives and allocator plan, the file services, the
// engine state and the codec state.
void ResetAll();

// Counts the reads of host files the system is asked for from here on (through
// the I/O hook, which ResetAll removes); ReadsCounted tells how many so far.
void CountReadsFromHere();
int ReadsCounted();

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Host path of a file below the scratch directory, with the host's own
  // separator (so that it compares equal to the paths the host layer makes).
  // (By hand, not through std::filesystem::path: on Windows its narrow
  // strings are in the system's code page, the layer's are UTF-8.)
  std::string Host(const std::string& relative) const {
    std::string path = root_ + "/" + relative;
    for (char& c : path) {
      if (c == '/') c = static_cast<char>(std::filesystem::path::preferred_separator);
    }
    return path;
  }
  // The same place as a DOS path on drive C: ("C:\" + relative with backslashes).
  std::string Dos(const std::string& relative) const;

  std::string root_;  // host directory mapped as C:
};

}  // namespace stub16::test
