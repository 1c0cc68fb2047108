// The directory scan behind add entries, and the current directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

// Runs directory scans over small trees in a scratch directory and checks the paths, counts and
// events they give. ScanBegin gathers the matching files at once and reports through the event
// callback, which Record stores in g_events; ScanNext then hands out the paths one by one until it
// returns null. The gathered list outlives a scan until ScanEnd drops it, so tests that scan
// repeatedly call ScanEnd between scans unless they test the carry-over itself. The last tests
// cover CurrentDirectory, which shares the fixture because it too depends on the working
// directory.
struct SeenEvent {
  std::int16_t code;
  std::int32_t value;
  std::string name;
};

// Global because the callback is a plain function without a context argument; SetUp clears it for
// each test.
std::vector<SeenEvent> g_events;

std::int16_t Record(MemberRecord* record, std::int16_t code, std::int32_t value) {
  // The name is copied into a std::string, so the stored event does not depend on the record after
  // the callback returns.
  g_events.push_back({code, value, record->name});
  return 0;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

class ScanTest : public test::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    g_events.clear();
    SetCallback(kSlotEvent, Record);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    savedCwd_ = cwd;
  }
  void TearDown() override {
    // Drops whatever a test left undelivered, so the next test starts with an empty list.
    ScanEnd();
    // The working directory belongs to the process, so a test that changed it would otherwise move
    // the tests after it.
    ASSERT_EQ(chdir(savedCwd_.c_str()), 0);
    ScratchTest::TearDown();
  }

  void File(const std::string& relative, const std::string& text = "x") { test::WriteHostFile(Host(relative), text); }
  void Dir(const std::string& relative) { std::filesystem::create_directories(Host(relative)); }

  // Everything ScanNext delivers until it reports the end.
  static std::vector<std::string> Drain() {
    std::vector<std::string> paths;
    while (const char* path = ScanNext()) paths.push_back(path);
    return paths;
  }

  // The tree of the recursive example: C:\A with X (holding Y) and Z.
  void BuildTree() {
    File("A/1.C");
    File("A/NOTE.TXT");
    File("A/X/2.C");
    File("A/X/Y/3.C");
    File("A/X/Y/5.H");
    File("A/Z/4.C");
  }

  std::string savedCwd_;
};

TEST_F(ScanTest, RecursiveScanWalksInPreOrderAndCountsDirectories) {
  BuildTree();
  // The result counts directories entered, here A, X, Y and Z, with the starting one included.
  EXPECT_EQ(ScanBegin("C:\\A\\*.C", 1), 4);

  ASSERT_EQ(g_events.size(), 5u);
  const char* names[] = {"C:\\A", "C:\\A\\X", "C:\\A\\X\\Y", "C:\\A\\Z"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g_events[i].code, kEvScanDirectory);
    EXPECT_EQ(g_events[i].value, i + 1);
    EXPECT_EQ(g_events[i].name, names[i]);
  }
  // The closing event comes after the directory events. Its value is 4, which in this tree is both
  // the number of directories and the number of .C files.
  EXPECT_EQ(g_events[4].code, kEvScanListed);
  EXPECT_EQ(g_events[4].value, 4);

  // Y comes before Z because X is walked to its bottom before its sibling is entered.
  EXPECT_EQ(Drain(), (std::vector<std::string>{"C:\\A\\1.C", "C:\\A\\X\\2.C", "C:\\A\\X\\Y\\3.C", "C:\\A\\Z\\4.C"}));
  EXPECT_EQ(ScanNext(), nullptr);  // stays exhausted
}

TEST_F(ScanTest, NonRecursiveScanOfCurrentDirectoryGivesBareNames) {
  File("B.TXT");
  File("A.TXT");
  File("C.DOC");
  File("SUB/D.TXT");
  ASSERT_EQ(chdir(root_.c_str()), 0);

  EXPECT_EQ(ScanBegin("*.TXT", 0), 0);
  EXPECT_TRUE(g_events.empty());  // only a recursive scan reports directories
  // B.TXT was created first, yet A.TXT is delivered first: the order goes by name. SUB/D.TXT stays
  // out because the scan is not recursive.
  EXPECT_EQ(Drain(), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  ScanEnd();

  EXPECT_EQ(ScanBegin(".\\*.TXT", 0), 0);
  EXPECT_EQ(Drain(), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  ScanEnd();

  // A drive without a directory is that drive's current directory.
  EXPECT_EQ(ScanBegin("C:*.TXT", 0), 0);
  // The drive prefix is kept as it was given, without a backslash, whereas ".\\" above is dropped
  // from the results.
  EXPECT_EQ(Drain(), (std::vector<std::string>{"C:A.TXT", "C:B.TXT"}));
}

TEST_F(ScanTest, LiteralPathIsNeverScannedRecursively) {
  BuildTree();
  // A second 1.C deeper down, which a recursive scan would also deliver.
  File("A/X/1.C");
  EXPECT_EQ(ScanBegin("C:\\A\\1.C", 1), 0);
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(Drain(), (std::vector<std::string>{"C:\\A\\1.C"}));
}

TEST_F(ScanTest, SymlinkedDirectoryIsNotEntered) {
  BuildTree();
  File("OUTSIDE/9.C");
  std::filesystem::create_directory_symlink(Host("OUTSIDE"), Host("A/LINK"));
  // Points back to its own ancestor, so a scan that followed links would go round in a circle.
  std::filesystem::create_directory_symlink(Host("A"), Host("A/X/LOOP"));

  EXPECT_EQ(ScanBegin("C:\\A\\*.C", 1), 4);
  EXPECT_EQ(Drain(), (std::vector<std::string>{"C:\\A\\1.C", "C:\\A\\X\\2.C", "C:\\A\\X\\Y\\3.C", "C:\\A\\Z\\4.C"}));
}

TEST_F(ScanTest, DotNamesArePassedOver) {
  File("A/1.C");
  File("A/.2.C");
  File("A/.HIDDEN/3.C");
  // Only C:\A is counted, so .HIDDEN is not even entered, and .2.C is left out although "*" would
  // match it.
  EXPECT_EQ(ScanBegin("C:\\A\\*", 1), 1);
  EXPECT_EQ(Drain(), (std::vector<std::string>{"C:\\A\\1.C"}));
}

TEST_F(ScanTest, MissingDirectoryYieldsNoFiles) {
  EXPECT_EQ(ScanBegin("C:\\NOPE\\*.C", 0), 0);
  EXPECT_EQ(ScanNext(), nullptr);
  ScanEnd();
  // A recursive scan counts its starting directory before finding anything in it, hence 1 here and
  // 0 for the non-recursive scan above.
  EXPECT_EQ(ScanBegin("Q:\\*.C", 1), 1);  // an unmapped drive is just empty
  EXPECT_EQ(ScanNext(), nullptr);
}

TEST_F(ScanTest, StatusBelongsToTheFileReturnedLast) {
  File("A/ONE.TXT", "12345");
  File("A/TWO.EXE", "1234567890");
  EXPECT_EQ(ScanStatus(), nullptr);
  ASSERT_EQ(ScanBegin("C:\\A\\*", 0), 0);

  ASSERT_STREQ(ScanNext(), "C:\\A\\ONE.TXT");
  ASSERT_NE(ScanStatus(), nullptr);
  EXPECT_EQ(ScanStatus()->size, 5u);
  EXPECT_EQ(ScanStatus()->mode, 0x81B6);

  ASSERT_STREQ(ScanNext(), "C:\\A\\TWO.EXE");
  EXPECT_EQ(ScanStatus()->size, 10u);
  // Octal 100777 against 100666 for the text file: both were written by the same helper, and the
  // .EXE has the execute bits.
  EXPECT_EQ(ScanStatus()->mode, 0x81FF);

  EXPECT_EQ(ScanNext(), nullptr);
  EXPECT_EQ(ScanStatus(), nullptr);  // no file is current after the end
}

TEST_F(ScanTest, HostNamesComeBackUpperCase) {
  File("Mixed/readme.txt");
  File("Mixed/Sub/Other.Txt");
  EXPECT_EQ(ScanBegin("c:\\mixed\\*.txt", 1), 2);
  EXPECT_EQ(Drain(), (std::vector<std::string>{"C:\\MIXED\\README.TXT", "C:\\MIXED\\SUB\\OTHER.TXT"}));
  // Two directories and the closing event.
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[1].name, "C:\\MIXED\\SUB");
}

TEST_F(ScanTest, ScanEndStartsTheNextScanAfresh) {
  BuildTree();
  ASSERT_EQ(ScanBegin("C:\\A\\*.C", 1), 4);
  ASSERT_STREQ(ScanNext(), "C:\\A\\1.C");
  ScanEnd();  // stopped halfway
  // The three paths not yet delivered are gone after ScanEnd.
  EXPECT_EQ(ScanNext(), nullptr);

  g_events.clear();
  ASSERT_EQ(ScanBegin("C:\\A\\X\\*.C", 1), 2);
  EXPECT_EQ(g_events.front().value, 1);  // the count starts again
  EXPECT_EQ(Drain(), (std::vector<std::string>{"C:\\A\\X\\2.C", "C:\\A\\X\\Y\\3.C"}));
}

TEST_F(ScanTest, SecondBeginWithoutEndAddsItsOwnSpecs) {
  BuildTree();
  ASSERT_EQ(ScanBegin("C:\\A\\*.TXT", 0), 0);
  ASSERT_EQ(ScanBegin("C:\\A\\Z\\*.C", 1), 1);
  // The first scan's file comes first, then those of the second.
  EXPECT_EQ(Drain(), (std::vector<std::string>{"C:\\A\\NOTE.TXT", "C:\\A\\Z\\4.C"}));
}

TEST_F(ScanTest, OverlongPathsAreSkippedNotCut) {
  // C:\L\ and 50 characters per level: the fifth level's directory is 255
  // characters long, the sixth 305, beyond the 268 a path may have.
  const std::string level(49, 'D');
  std::string relative = "L";
  File("L/F.C");
  // Writes F.C on six levels, which with L/F.C makes seven; the one on the sixth level is too deep
  // to be delivered.
  for (int i = 0; i < 6; ++i) {
    relative += "/" + level;
    File(relative + "/F.C");
  }
  // A name that fits alone but not behind the fourth level (205 characters).
  const std::string deep4 = "L/" + level + "/" + level + "/" + level + "/" + level;
  // The name has 72 characters, and 205 + 72 = 277 exceeds 268.
  File(deep4 + "/" + std::string(70, 'N') + ".C");

  const std::int16_t entered = ScanBegin("C:\\L\\*.C", 1);
  EXPECT_EQ(entered, 6);  // C:\L and the five levels that leave room for a name
  for (const SeenEvent& e : g_events) EXPECT_LT(e.name.size(), 268u);

  const std::vector<std::string> paths = Drain();
  ASSERT_EQ(paths.size(), 6u);
  for (const std::string& path : paths) {
    EXPECT_LE(path.size(), static_cast<std::size_t>(kMaxOutputPath));
    // Shows that no path was cut short and that the long N name was left out.
    EXPECT_EQ(path.substr(path.size() - 4), "\\F.C") << path;
  }
}

TEST_F(ScanTest, OutOfMemoryFailsTheScanAndLeavesNoSpecs) {
  BuildTree();
  host::FailAllocations(1);
  EXPECT_EQ(ScanBegin("C:\\A\\*.C", 1), kErrNoMemory);
  ASSERT_EQ(g_events.size(), 1u);  // the find record is the first thing taken
  EXPECT_EQ(g_events[0].code, kErrNoMemory);
  EXPECT_EQ(ScanNext(), nullptr);

  // Every later allocation of the walk fails the whole scan the same way.
  bool completed = false;
  // Moves the failing allocation one further each round until the scan needs fewer than n and
  // returns 4. The limit of 40 only stops an endless loop; the check of completed proves that the
  // success case was reached.
  for (std::uint64_t n = 2; n < 40 && !completed; ++n) {
    ScanEnd();
    g_events.clear();
    host::FailAllocations(n);
    const std::int16_t result = ScanBegin("C:\\A\\*.C", 1);
    // Switches the failure off, so that one not yet used up cannot hit the calls that follow.
    host::FailAllocations(0, 0);
    if (result == 4) {
      completed = true;
      EXPECT_EQ(Drain().size(), 4u);
    } else {
      EXPECT_EQ(result, kErrNoMemory) << "allocation " << n;
      // Files gathered before the failure are dropped too, not delivered as a partial list.
      EXPECT_EQ(ScanNext(), nullptr) << "allocation " << n;
      for (const SeenEvent& e : g_events) EXPECT_NE(e.code, kEvScanListed);
    }
  }
  EXPECT_TRUE(completed);
}

TEST_F(ScanTest, FailedSecondBeginKeepsTheFirstScansSpecs) {
  BuildTree();
  ASSERT_EQ(ScanBegin("C:\\A\\*.TXT", 0), 0);
  host::FailAllocations(2);  // the second scan's first spec
  EXPECT_EQ(ScanBegin("C:\\A\\X\\*.C", 1), kErrNoMemory);
  host::FailAllocations(0, 0);
  // The failed scan takes back only its own entries; the list of the first one is still delivered.
  EXPECT_EQ(Drain(), (std::vector<std::string>{"C:\\A\\NOTE.TXT"}));
}

TEST_F(ScanTest, CurrentDirectoryIsTheHostWorkingDirectoryUpperCased) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  const std::string expected = Upper(host::FromHostPath(std::filesystem::current_path().string().c_str()));
  const auto length = static_cast<std::int16_t>(expected.size());

  // With a null buffer the length leaves out the NUL and the result is allocated, to be released
  // with MemFree. With a caller's buffer, as below, the length is the full size including the NUL.
  char* fresh = CurrentDirectory(nullptr, length);  // room for exactly this many characters
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(std::string(fresh), expected);
  MemFree(fresh);

  std::vector<char> buffer(expected.size() + 1, '#');
  EXPECT_EQ(CurrentDirectory(buffer.data(), static_cast<std::int16_t>(buffer.size())), buffer.data());
  EXPECT_EQ(std::string(buffer.data()), expected);
}

TEST_F(ScanTest, CurrentDirectoryThatDoesNotFitIsRefusedWhole) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  const auto length =
      static_cast<std::int16_t>(host::FromHostPath(std::filesystem::current_path().string().c_str()).size());
  EXPECT_EQ(CurrentDirectory(nullptr, static_cast<std::int16_t>(length - 1)), nullptr);
  std::vector<char> buffer(static_cast<std::size_t>(length), '#');  // no room for the NUL
  EXPECT_EQ(CurrentDirectory(buffer.data(), length), nullptr);
  // The buffer is untouched on refusal, so no cut path is left in it.
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(CurrentDirectory(nullptr, 0), nullptr);

  host::FailAllocations(1);
  // A failed allocation gives the same null as a path that does not fit, so the caller cannot tell
  // them apart.
  EXPECT_EQ(CurrentDirectory(nullptr, 1000), nullptr);
}

}  // namespace
}  // namespace stub16
