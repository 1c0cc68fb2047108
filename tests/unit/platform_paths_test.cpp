// DOS paths to host paths: drives, separators, relative forms, case, and the
// drive table's configuration.
#include <filesystem>
#include <string>

#include "platform/host.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

using host::ToHostPath;

// A path with the host's separator, as the layer makes host paths.
std::string Native(const std::string& path) { return std::filesystem::path(path).make_preferred().string(); }

// The current drive ("Z:") and its root as a host path: "/" on POSIX, where
// Z: is the root of the one tree, and the drive's own root on Windows.
std::string CurrentDriveLetter() { return std::string(1, static_cast<char>('A' + host::CurrentDrive())) + ":"; }
std::string CurrentRoot() { return std::filesystem::current_path().root_path().make_preferred().string(); }

class PlatformPaths : public test::ScratchTest {
 protected:
  std::string Resolve(const std::string& dos) {
    std::string out;
    EXPECT_TRUE(ToHostPath(dos.c_str(), out)) << dos;
    return out;
  }
};

TEST_F(PlatformPaths, NamesMatchHostEntriesWithoutRegardToCase) {
  test::WriteHostFile(Host("Sub/Data.txt"), "x");
  EXPECT_EQ(Resolve("C:\\SUB\\DATA.TXT"), Host("Sub/Data.txt"));
  EXPECT_EQ(Resolve("c:/sub/data.TXT"), Host("Sub/Data.txt"));
  EXPECT_EQ(Resolve("C:\\Sub/Data.txt"), Host("Sub/Data.txt"));
}

TEST_F(PlatformPaths, ExactEntryWinsOverOneDifferingInCase) {
  test::WriteHostFile(Host("abc"), "lower");
  test::WriteHostFile(Host("ABC"), "upper");
  EXPECT_EQ(Resolve("C:\\abc"), Host("abc"));
  EXPECT_EQ(Resolve("C:\\ABC"), Host("ABC"));
  // Neither spelt so: the choice must not depend on the order of the listing.
  EXPECT_EQ(Resolve("C:\\Abc"), Host("ABC"));
  // The same below a directory found by case, where the index answers alone.
  test::WriteHostFile(Host("Sub/abc"), "lower");
  test::WriteHostFile(Host("Sub/ABC"), "upper");
  EXPECT_EQ(Resolve("C:\\SUB\\abc"), Host("Sub/abc"));
  EXPECT_EQ(Resolve("C:\\SUB\\ABC"), Host("Sub/ABC"));
  EXPECT_EQ(Resolve("C:\\SUB\\aBC"), Host("Sub/ABC"));
  ASSERT_EQ(host::RemoveFile("C:\\SUB\\ABC"), 0);
  EXPECT_EQ(Resolve("C:\\SUB\\aBC"), Host("Sub/abc"));
}

TEST_F(PlatformPaths, MissingComponentsKeepTheGivenSpelling) {
  test::WriteHostFile(Host("Sub/keep"), "x");
  EXPECT_EQ(Resolve("C:\\SUB\\NEW\\FILE.TXT"), Host("Sub/NEW/FILE.TXT"));
  // Below a file nothing exists; the name is kept, not matched.
  EXPECT_EQ(Resolve("C:\\SUB\\KEEP\\X"), Host("Sub/keep/X"));
}

TEST_F(PlatformPaths, DotComponentsAndRelativeFormsAsOnDos) {
  struct Case {
    std::string dos;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\a\\.\\b\\..\\c", Host("a/c")},
      {"C:\\..\\..\\x", Host("x")},  // never above a mapped drive's root
      {"C:\\a\\..\\..\\x", Host("x")},
      {"C:..", root_},
      {"C:x\\y", Host("x/y")},  // a mapped drive's current directory is its root
      {"C:", root_},
      {"C:\\", root_},
      {"C:\\\\a\\\\", Host("a")},
      // The current drive: rooted forms from its root, the others from
      // the working directory.
      {"\\proc\\.\\self", CurrentRoot() + Native("proc/self")},
      {CurrentDriveLetter() + "\\..\\proc", CurrentRoot() + "proc"},
      {"/proc/../proc", CurrentRoot() + "proc"},
      {CurrentDriveLetter() + "plat-rel\\x", Native("plat-rel/x")},
      {"plat-rel", "plat-rel"},
      {"..\\plat-rel", Native("../plat-rel")},
      {"a\\..\\..\\b", Native("../b")},
      {"", "."},
      {CurrentDriveLetter(), "."},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.dos), c.host) << c.dos;
}

TEST_F(PlatformPaths, UnmappedOrEmptyDriveRefused) {
  std::string out;
  EXPECT_FALSE(ToHostPath("Q:\\x", out));
  EXPECT_FALSE(ToHostPath("1:\\x", out));
  EXPECT_FALSE(ToHostPath(nullptr, out));
  host::DriveConfig floppy;
  floppy.kind = host::DriveKind::Removable;
  ASSERT_TRUE(host::MapDrive('A', floppy));  // no disk
  EXPECT_FALSE(ToHostPath("A:\\x", out));
  ASSERT_TRUE(host::InsertDisk('a', Host("disk1").c_str()));
  EXPECT_EQ(Resolve("A:\\X"), Host("disk1/X"));
  ASSERT_TRUE(host::InsertDisk('A', nullptr));
  EXPECT_FALSE(ToHostPath("A:\\x", out));
  host::UnmapDrive('A');
  EXPECT_FALSE(host::InsertDisk('A', root_.c_str()));
}

TEST_F(PlatformPaths, OverlongPathRefused) {
  std::string out;
  std::string fits = "C:\\" + std::string(host::kMaxHostPath - root_.size() - 1, 'a');
  EXPECT_TRUE(ToHostPath(fits.c_str(), out));
  EXPECT_EQ(out.size(), host::kMaxHostPath);
  EXPECT_FALSE(ToHostPath((fits + "a").c_str(), out));
  // Below the current drive's root (the Windows layer stops one short of the
  // limit there: it counts the root's separator twice).
  std::string onZ = CurrentDriveLetter() + "\\" + std::string(host::kMaxHostPath - CurrentRoot().size() - 1, 'a');
  EXPECT_TRUE(ToHostPath(onZ.c_str(), out));
  EXPECT_EQ(out.size(), host::kMaxHostPath - 1);
  EXPECT_FALSE(ToHostPath((onZ + "aa").c_str(), out));
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "\\ab";
  EXPECT_FALSE(ToHostPath(("C:" + deep).c_str(), out));
  // ".." takes back what it climbed: the result, not the text, is measured.
  std::string climbing;
  for (int i = 0; i < 3000; ++i) climbing += "\\ab\\..";
  EXPECT_TRUE(ToHostPath(("C:" + climbing + "\\x").c_str(), out));
  EXPECT_EQ(out, Host("x"));
}

TEST_F(PlatformPaths, HostPathsBackToDosAndCurrentDirectories) {
  // Rooted without a drive: on the current drive (on POSIX Z:, the root).
  EXPECT_EQ(host::FromHostPath("/home/x/File.Txt"), CurrentDriveLetter() + "\\home\\x\\File.Txt");
  EXPECT_EQ(host::FromHostPath("/"), CurrentDriveLetter() + "\\");
  EXPECT_EQ(host::FromHostPath("rel/a"), "rel\\a");
  std::string dir;
  ASSERT_TRUE(host::CurrentDirectory(host::CurrentDrive(), dir));
  EXPECT_EQ(dir, host::FromHostPath(std::filesystem::current_path().string().c_str()));
  ASSERT_TRUE(host::CurrentDirectory(2, dir));
  EXPECT_EQ(dir, "C:\\");
  EXPECT_FALSE(host::CurrentDirectory(16, dir));
  EXPECT_EQ(host::CurrentDrive(), host::kDriveZ);
}

TEST_F(PlatformPaths, DriveTypesAndErrorMode) {
  host::DriveConfig floppy;
  floppy.kind = host::DriveKind::Removable;
  ASSERT_TRUE(host::MapDrive('B', floppy));
  EXPECT_EQ(host::GetDriveType(host::kDriveZ), 3u);
  EXPECT_EQ(host::GetDriveType(2), 3u);
  EXPECT_EQ(host::GetDriveType(1), 2u);  // removable even without a disk
  EXPECT_EQ(host::GetDriveType(0), 0u);
  EXPECT_EQ(host::GetDriveType(-1), 0u);
  EXPECT_EQ(host::GetDriveType(26), 0u);
  EXPECT_FALSE(host::MapDrive('Z', floppy));
  EXPECT_FALSE(host::MapDrive('@', floppy));
  EXPECT_EQ(host::SetErrorMode(1), 0u);
  EXPECT_EQ(host::SetErrorMode(0), 1u);
}

TEST_F(PlatformPaths, DriveSpecParsedOrRefusedWhole) {
  const std::string spec = "A=" + Host("fl") + ",removable,capacity=1440K,free=1M; b = " + Host("b") +
                           " ,fixed,capacity=2G;D=,removable;";
  ASSERT_TRUE(host::ApplyDriveSpec(spec.c_str()));
  host::DriveConfig c;
  ASSERT_TRUE(host::DriveInfo(0, &c));
  EXPECT_EQ(c.root, Host("fl"));
  EXPECT_EQ(c.kind, host::DriveKind::Removable);
  EXPECT_EQ(c.capacity, 1440 * 1024);
  EXPECT_EQ(c.freeBytes, 1024 * 1024);
  ASSERT_TRUE(host::DriveInfo(1, &c));
  EXPECT_EQ(c.root, Host("b"));
  EXPECT_EQ(c.kind, host::DriveKind::Fixed);
  EXPECT_EQ(c.capacity, std::int64_t{2} << 30);
  EXPECT_EQ(c.freeBytes, -1);
  ASSERT_TRUE(host::DriveInfo(3, &c));
  EXPECT_TRUE(c.root.empty());
  EXPECT_EQ(host::GetDriveType(3), 2u);

  const char* bad[] = {
      "E=/x;F=/y,bogus",  // one bad entry spoils the whole setting
      "E",
      "EE=/x",
      "Z=/x",
      "E=/x,capacity=",
      "E=/x,capacity=12T",
      "E=/x,capacity=-5",
      "E=/x,free=99999999999999999999",
      "E=/x,capacity=9000000000000G",
  };
  for (const char* s : bad) {
    EXPECT_FALSE(host::ApplyDriveSpec(s)) << s;
    EXPECT_FALSE(host::DriveInfo(4, &c)) << s;
    EXPECT_FALSE(host::DriveInfo(5, &c)) << s;
  }
  EXPECT_FALSE(host::ApplyDriveSpec(nullptr));
  EXPECT_TRUE(host::ApplyDriveSpec(""));
}

TEST_F(PlatformPaths, EnvironmentSettingAppliedOnReset) {
  std::string spec = "G=" + Host("g") + ",removable";
  test::SetEnv("STUB16_DRIVES", spec.c_str());
  host::ResetDrives();
  test::UnsetEnv("STUB16_DRIVES");
  EXPECT_EQ(host::GetDriveType(6), 2u);
  std::string c;  // the fixture's C: was forgotten (Windows shows its own C: again)
  EXPECT_FALSE(ToHostPath("C:\\x", c) && c == Host("x"));
  EXPECT_EQ(Resolve("G:\\x"), Host("g/x"));
  host::ResetDrives();
  EXPECT_EQ(host::GetDriveType(6), 0u);
}

TEST_F(PlatformPaths, RelativeDriveRootBecomesAbsolute) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  host::DriveConfig c;
  c.root = "here/";
  ASSERT_TRUE(host::MapDrive('H', c));
  std::filesystem::current_path(CurrentRoot());
  EXPECT_EQ(Resolve("H:\\f"), Host("here/f"));
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace stub16
