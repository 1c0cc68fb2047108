// Drive operations and the path string helpers.
#include <cstring>
#include <string>

#include "platform/host.h"
#include "services/services.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

using test::ScratchTest;

class ServicesDrives : public ScratchTest {
 protected:
  // Maps D: onto the host directory d, which writing .keep brings into being. With disk false the
  // root is left empty, which stands for a drive with nothing in it. A later call replaces the
  // earlier mapping, so a loop can give D: new figures on each pass.
  void MapD(host::DriveKind kind, std::int64_t capacity, std::int64_t freeBytes, bool disk = true) {
    test::WriteHostFile(Host("d/.keep"), "");
    host::DriveConfig d;
    d.kind = kind;
    d.root = disk ? Host("d") : "";
    d.capacity = capacity;
    d.freeBytes = freeBytes;
    ASSERT_TRUE(host::MapDrive('D', d));
  }
};

TEST_F(ServicesDrives, DriveOfPathReadsTheLetterOrTakesTheCurrentDrive) {
  // Asked of the host rather than assumed: the last three paths carry no letter and must come out
  // as whatever drive is current. Drives count from 0 for A:, so C: is 2 and Z: is 25.
  const int current = host::CurrentDrive();
  struct Case {
    const char* path;
    int drive;
  } cases[] = {
      {"C:\\X", 2}, {"c:x", 2}, {"a:", 0}, {"Z:\\", 25}, {"\\X", current}, {"X", current}, {"", current},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DriveOfPath(c.path), c.drive);
  }
  // A null path answers below zero, since 0 would mean drive A:.
  EXPECT_LT(DriveOfPath(nullptr), 0);
}

TEST_F(ServicesDrives, RemovableMeansDriveTypeTwo) {
  MapD(host::DriveKind::Removable, 1440 * 1024, -1);
  EXPECT_EQ(DriveIsRemovable(3), 1);
  EXPECT_EQ(DriveIsRemovable(2), 0);   // C: is fixed
  EXPECT_EQ(DriveIsRemovable(10), 0);  // not mapped
  EXPECT_EQ(DriveIsRemovable(-1), 0);
}

// Sizes are held in 64 bits but handed out in 32 signed ones. A total of 3 << 30 is past
// 0x7FFFFFFF and is held there, while its free figure of 1 << 30 fits and comes through unchanged.
TEST_F(ServicesDrives, SpaceFiguresAreClampedNeverWrapped) {
  struct Case {
    std::int64_t capacity, freeBytes;
    std::int32_t expectFree, expectTotal;
  } cases[] = {
      {1457664, 730112, 730112, 1457664},
      {std::int64_t{3} << 30, std::int64_t{1} << 30, 1 << 30, 0x7FFFFFFF},
      {std::int64_t{4} << 30, std::int64_t{4} << 30, 0x7FFFFFFF, 0x7FFFFFFF},  // would wrap to 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    MapD(host::DriveKind::Removable, c.capacity, c.freeBytes);
    EXPECT_EQ(DriveFreeBytes(3), c.expectFree);
    EXPECT_EQ(DriveTotalBytes(3), c.expectTotal);
    EXPECT_EQ(DriveHasDisk(3), 1);
  }
}

TEST_F(ServicesDrives, NegativeOrUnmappedDriveHasNoSpace) {
  EXPECT_EQ(DriveFreeBytes(-1), -1);
  EXPECT_EQ(DriveTotalBytes(-1), -1);
  EXPECT_EQ(DriveHasDisk(-1), 0);
  EXPECT_EQ(DriveFreeBytes(10), -1);
  EXPECT_EQ(DriveTotalBytes(10), -1);
  // C: lies on the host's own disk, so only the sign of its size can be foretold.
  EXPECT_GT(DriveTotalBytes(2), 0);
}

TEST_F(ServicesDrives, EmptyFloppyHasNoDiskAndErrorModeIsRestored) {
  MapD(host::DriveKind::Removable, 1440 * 1024, -1, /*disk=*/false);
  host::SetErrorMode(0x8000);
  EXPECT_EQ(DriveHasDisk(3), 0);
  // Setting a mode returns the one before it, so this call reads what DriveHasDisk left behind,
  // 0x8000, and puts 0 in its place. The same check after the disk goes in therefore expects 0.
  EXPECT_EQ(host::SetErrorMode(0), 0x8000u);
  ASSERT_TRUE(host::InsertDisk('D', Host("d").c_str()));
  EXPECT_EQ(DriveHasDisk(3), 1);
  EXPECT_EQ(host::SetErrorMode(0), 0u);
}

// A dot in a directory name counts too, as in "C:\D.X\F", and so does one with nothing after it.
// The last dot does not count at the start of the path, straight after a backslash or straight
// after another dot.
TEST(ServicesStrings, HasExtensionLooksAtTheLastDot) {
  struct Case {
    const char* path;
    int expect;
  } cases[] = {
      {"FILE.TXT", 1}, {"C:\\D.X\\F", 1}, {"A.", 1},        {"NOEXT", 0}, {".PROFILE", 0},
      {"DIR\\.X", 0},  {"A..B", 0},       {"C:\\DIR\\", 0}, {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(HasExtension(c.path), c.expect);
  }
  EXPECT_EQ(HasExtension(nullptr), 0);
}

TEST(ServicesStrings, FilePartAndStripFileObeyTheUpperCaseSwitch) {
  struct Case {
    const char* path;
    bool upper;
    const char* whole;  // the path afterwards
    const char* part;   // PathFilePart's result
    const char* dir;    // PathStripFile's result
  } cases[] = {
      {"c:\\dir\\file.txt", true, "C:\\DIR\\FILE.TXT", "FILE.TXT", "C:\\DIR\\"},
      {"c:\\dir\\file.txt", false, "c:\\dir\\file.txt", "file.txt", "c:\\dir\\"},
      {"c:name", true, "C:NAME", "NAME", "C:"},
      {"name", true, "NAME", "NAME", ""},
      {"dir/name", true, "DIR/NAME", "DIR/NAME", ""},  // only ':' and '\' separate here
      {"c:\\dir\\", true, "C:\\DIR\\", "", "C:\\DIR\\"},
      {"", true, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.upper ? " upper" : " as is"));
    SetUpperCaseSwitch(c.upper);
    char buf[64];
    std::strcpy(buf, c.path);
    const char* part = PathFilePart(buf);
    EXPECT_STREQ(buf, c.whole);
    EXPECT_STREQ(part, c.part);
    // Copied afresh, because PathFilePart may have turned the whole buffer to upper case and
    // PathStripFile must be seen to do that by itself.
    std::strcpy(buf, c.path);
    EXPECT_EQ(PathStripFile(buf), buf);
    EXPECT_STREQ(buf, c.dir);
  }
  // The switch outlives the test. It is left on because the next test expects to find it so.
  SetUpperCaseSwitch(true);
  EXPECT_EQ(PathFilePart(nullptr), nullptr);
  EXPECT_EQ(PathStripFile(nullptr), nullptr);
}

TEST(ServicesStrings, UpperCaseSwitchIsOnFromTheStart) { EXPECT_TRUE(UpperCaseSwitch()); }

// Only spaces are cut: "T\t " loses its space and keeps the tab. The trimming is done in place and
// the same pointer comes back.
TEST(ServicesStrings, TrimTrailingBlanksStopsAtTheFirstNonBlank) {
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {{"AB  ", "AB"}, {"A B", "A B"}, {"   ", ""}, {"", ""}, {" X ", " X"}, {"T\t ", "T\t"}};
  for (const auto& c : cases) {
    char buf[16];
    std::strcpy(buf, c.text);
    EXPECT_EQ(TrimTrailingBlanks(buf), buf);
    EXPECT_STREQ(buf, c.expect);
    // Every cut position is a NUL, up to the original end.
    for (std::size_t i = std::strlen(c.expect); i < std::strlen(c.text); ++i) EXPECT_EQ(buf[i], '\0');
  }
  EXPECT_EQ(TrimTrailingBlanks(nullptr), nullptr);
}

}  // namespace
}  // namespace stub16
