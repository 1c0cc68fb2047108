// KERNEL calls of the stand-in: profiles, temporary names and the private
// temporary directory, the instance lock and the program entry, modules,
// drives, wsprintf.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/win/win_kernel.h"
#include "tests/unit/win_fixture.h"

namespace stub16::test {
namespace {

// Reads a file back as raw bytes, so that line ends are compared exactly. The tests here prepare
// files through host paths, call the API with DOS paths and then look at the host side again. Much
// of what they exercise is state of the whole process, such as environment variables, the
// temporary base, the instance lock and the module path, so the order of steps within a test
// matters.
std::string Text(const std::string& host) {
  std::vector<std::uint8_t> bytes = ReadHostFile(host);
  return {bytes.begin(), bytes.end()};
}

TEST_F(WinTest, ProfileWriteCreatesTheFileWithItsSectionAndKey) {
  // Writing the placeholder creates the directory; the profile call makes the file but not a
  // missing directory, as the last check shows.
  WriteHostFile(Host("x/disk1/.keep"), std::string());
  std::string ini = Dos("x/DISK1/viviviz.ini");
  EXPECT_TRUE(WritePrivateProfileString("INSTALL", "ViViviz", "TRUE", ini.c_str()));
  EXPECT_EQ(Text(Host("x/disk1/viviviz.ini")), "[INSTALL]\r\nViViviz=TRUE\r\n");
  char value[16];
  // Section and key are matched without regard to case, and the result counts the characters
  // without the terminator.
  EXPECT_EQ(GetPrivateProfileString("install", "VIVIVIZ", "no", value, sizeof value, ini.c_str()), 4u);
  EXPECT_STREQ(value, "TRUE");
  EXPECT_FALSE(WritePrivateProfileString("INSTALL", "K", "V", Dos("missing/dir/a.ini").c_str()));
}

TEST_F(WinTest, ProfileWriteChangesOnlyItsOwnLinesAndKeepsTheLineEnds) {
  // Plain \n line ends, a comment and blanks around one equals sign: each has to survive edits
  // made elsewhere in the file.
  const std::string original =
      "; setup data\n[Disk]\nName = Kyrrel\n\n[install]\nviviviz=FALSE\nOther=1\n\n[Last]\nA=B\n";
  WriteHostFile(Host("a.ini"), original);
  std::string ini = Dos("a.ini");
  EXPECT_TRUE(WritePrivateProfileString("INSTALL", "ViViviz", "TRUE", ini.c_str()));  // replaced in place
  EXPECT_TRUE(WritePrivateProfileString("Disk", "Size", "1440", ini.c_str()));       // added to the section
  EXPECT_TRUE(WritePrivateProfileString("New", "Key", "v", ini.c_str()));            // a new section at the end
  EXPECT_TRUE(WritePrivateProfileString("Last", "A", nullptr, ini.c_str()));         // a key removed
  EXPECT_TRUE(WritePrivateProfileString("install", nullptr, nullptr, ini.c_str()));  // a section removed
  // The five writes build on each other. Size lands before the blank line that ends its section,
  // [Last] keeps its heading although its only key is gone, and removing [install] takes Other
  // with it.
  EXPECT_EQ(Text(Host("a.ini")), "; setup data\n[Disk]\nName = Kyrrel\nSize=1440\n\n[Last]\n\n[New]\nKey=v\n");

  char buffer[64];
  EXPECT_EQ(GetPrivateProfileString("DISK", "name", "", buffer, sizeof buffer, ini.c_str()), 6u);
  EXPECT_STREQ(buffer, "Kyrrel");
  // Trailing blanks of the default are dropped, so four characters are returned.
  EXPECT_EQ(GetPrivateProfileString("Disk", "none", "dflt  ", buffer, sizeof buffer, ini.c_str()), 4u);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(GetPrivateProfileInt("Disk", "Size", 0, ini.c_str()), 1440u);
  DWORD n = GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, ini.c_str());
  // A null section lists the section names, each with its terminator: 5 + 5 + 4 = 14 characters.
  EXPECT_EQ(std::string(buffer, n), std::string("Disk\0Last\0New\0", 14));
  EXPECT_EQ(GetPrivateProfileString("Disk", "Name", "", buffer, 4, ini.c_str()), 3u);  // cut, terminated
  EXPECT_STREQ(buffer, "Kyr");
}

TEST_F(WinTest, ProfileWriteLeavesAReadOnlyFileAlone) {
  WriteHostFile(Host("ro.ini"), "[A]\r\nk=1\r\n");
  chmod(Host("ro.ini").c_str(), 0444);
  EXPECT_FALSE(WritePrivateProfileString("A", "k", "2", Dos("ro.ini").c_str()));
  EXPECT_EQ(Text(Host("ro.ini")), "[A]\r\nk=1\r\n");
}

TEST_F(WinTest, TempFileNameMakesANewEmptyFileOrOnlyANameForAGivenNumber) {
  char a[MAX_PATH], b[MAX_PATH];
  // Number 0 asks for a unique name and creates the file, which is what keeps the second call from
  // getting the same name.
  UINT first = GetTempFileName(Dos("tmp").c_str(), "aaaa", 0, a);
  UINT second = GetTempFileName(Dos("tmp").c_str(), "aaaa", 0, b);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_STRNE(a, b);
  EXPECT_EQ(std::string(a).rfind(Dos("tmp") + "\\aaa", 0), 0u) << a << ": three letters of the prefix";
  std::string host;
  ASSERT_TRUE(host::ToHostPath(a, host));
  EXPECT_TRUE(HostExists(host));
  // A given number is used as it is, written in hexadecimal after the prefix, and no file is
  // created.
  EXPECT_EQ(GetTempFileName(Dos("tmp").c_str(), "ab", 0x1A2B, a), 0x1A2Bu);
  EXPECT_EQ(std::string(a), Dos("tmp") + "\\ab1A2B.TMP");
  ASSERT_TRUE(host::ToHostPath(a, host));
  EXPECT_FALSE(HostExists(host));
  EXPECT_EQ(GetTempFileName(Dos("absent").c_str(), "aaaa", 0, a), 0u);

  // No directory: the temporary directory, whose path ends in a backslash.
  char temp[MAX_PATH];
  DWORD length = GetTempPath(sizeof temp, temp);
  ASSERT_GT(length, 0u);
  const std::string privateDir = Host("tmp") + "/stub16-" + std::to_string(geteuid());
  EXPECT_EQ(std::string(temp), host::FromHostPath(privateDir.c_str()) + "\\");
  ASSERT_NE(GetTempFileName(nullptr, "aaaa", 0, a), 0u);
  EXPECT_EQ(std::string(a).substr(0, length), temp);
  // The size needed includes the terminator, hence one more than the length returned on success.
  EXPECT_EQ(GetTempPath(3, temp), length + 1) << "a short buffer is told the size it needs";
}

TEST_F(WinTest, PrivateTemporaryDirectoryIsMadeForTheUserAndRefusedWhenNotOurs) {
  // With TMPDIR unset, the base set below decides where the private directory goes.
  unsetenv("TMPDIR");
  std::string base = Host("base");
  WriteHostFile(base + "/.keep", std::string());
  win::SetPrivateTempBase(base.c_str());
  std::string dir = base + "/stub16-" + std::to_string(geteuid());
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPath(sizeof temp, temp), 0u);
  EXPECT_EQ(std::string(temp), host::FromHostPath(dir.c_str()) + "\\");
  struct stat st;
  // lstat looks at the entry itself, so a link in place of the directory would not pass for one.
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  chmod(dir.c_str(), 0755);
  EXPECT_EQ(GetTempPath(sizeof temp, temp), 0u) << "a directory others can enter is not private";
  // Each refused entry is removed so that the next one can take the same name.
  rmdir(dir.c_str());
  WriteHostFile(Host("elsewhere/.keep"), std::string());
  // The link's target has the right owner and mode, so only the link itself can be the reason for
  // the refusal.
  chmod(Host("elsewhere").c_str(), 0700);
  ASSERT_EQ(symlink(Host("elsewhere").c_str(), dir.c_str()), 0);
  EXPECT_EQ(GetTempPath(sizeof temp, temp), 0u) << "a symbolic link may lead anywhere";
  unlink(dir.c_str());
  // Only root can give a directory to another user, so this part is left out for anyone else.
  if (geteuid() == 0) {
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(GetTempPath(sizeof temp, temp), 0u) << "another user's directory";
  }
}

// A TMPDIR others can write (the shared /tmp) was once used as it stood:
// another user could plant the expanded tree, or a link in its place, first.
TEST_F(WinTest, TemporaryDirectoryUnderTmpdirIsOursWhateverTmpdirIs) {
  const std::string shared = Host("shared");
  WriteHostFile(shared + "/.keep", std::string());
  // World-writable with the sticky bit, the usual mode of /tmp.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  // The extra slashes must not show in the resulting path, which is compared with a single slash
  // below.
  setenv("TMPDIR", (shared + "//").c_str(), 1);
  const std::string dir = shared + "/stub16-" + std::to_string(geteuid());
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPath(sizeof temp, temp), 0u);
  EXPECT_EQ(std::string(temp), host::FromHostPath(dir.c_str()) + "\\");
  struct stat st;
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Frees the name, which the entries planted below need.
  ASSERT_EQ(rmdir(dir.c_str()), 0);

  // What someone else may have put there first is refused, never used.
  WriteHostFile(Host("theirs/.keep"), std::string());
  ASSERT_EQ(chmod(Host("theirs").c_str(), 0700), 0);
  const struct {
    const char* what;
    void (*plant)(const std::string& dir, const std::string& theirs);
  } planted[] = {
      {"a link to a directory", [](const std::string& d, const std::string& t) { ASSERT_EQ(symlink(t.c_str(), d.c_str()), 0); }},
      {"a dangling link",
       [](const std::string& d, const std::string& t) { ASSERT_EQ(symlink((t + "/x").c_str(), d.c_str()), 0); }},
      {"a directory others can enter",
       [](const std::string& d, const std::string&) {
         mkdir(d.c_str(), 0700);
         // The mode given to mkdir is narrowed by the umask, so chmod sets the open mode exactly.
         chmod(d.c_str(), 0777);
       }},
      {"a file", [](const std::string& d, const std::string&) { WriteHostFile(d, std::string("x")); }},
      {"another user's directory",
       [](const std::string& d, const std::string&) {
         mkdir(d.c_str(), 0700);
         // When the owner cannot be changed the directory is removed again, and the loop then
         // skips this case because lstat finds nothing.
         if (chown(d.c_str(), 65534, 65534) != 0) rmdir(d.c_str());
       }},
  };
  for (const auto& p : planted) {
    SCOPED_TRACE(p.what);
    p.plant(dir, Host("theirs"));
    if (lstat(dir.c_str(), &st) != 0) continue;  // another user cannot be made here (not root)
    EXPECT_EQ(GetTempPath(sizeof temp, temp), 0u);
    char name[MAX_PATH];
    // A null directory means the private temporary one, so this call has to fail for the same
    // reason.
    EXPECT_EQ(GetTempFileName(nullptr, "aaaa", 0, name), 0u);
    std::string unused;
    EXPECT_FALSE(win::PrivateTempDirectory(&unused));
    // Removes a planted link without following it, so the directory theirs stays intact for the
    // next case and the final count.
    std::filesystem::remove_all(dir);
  }
  // Nothing was made through the links.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("theirs")), std::filesystem::directory_iterator()),
            1);
}

int g_calls = 0;
HINSTANCE g_previous[2];
std::string g_tail;

// The first call starts a second run while its own is still active; that inner call returns 5, and
// adding 10 gives 15, which proves that both ran. g_previous has room for two calls, so g_calls
// must be reset before each use.
int WINAPI NestedWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int) {
  EXPECT_EQ(instance, win::ThisInstance());
  g_previous[g_calls++] = previous;
  if (g_calls == 1) {
    g_tail = commandLine;
    char program[] = "stub16";
    char* argv[] = {program, nullptr};
    return win::RunMain(1, argv, &NestedWinMain) + 10;  // a second instance while this one runs
  }
  return 5;
}

TEST_F(WinTest, SecondInstanceGetsAPreviousInstanceWhileTheFirstRuns) {
  g_calls = 0;
  char a0[] = "stub16", a1[] = "-d", a2[] = "C:\\OUT", a3[] = "two  words";
  char* argv[] = {a0, a1, a2, a3, nullptr};
  EXPECT_EQ(win::RunMain(4, argv, &NestedWinMain), 15);
  ASSERT_EQ(g_calls, 2);
  EXPECT_EQ(g_previous[0], nullptr);
  EXPECT_NE(g_previous[1], nullptr);
  // Arguments are joined by one blank without quotes, and the two blanks inside the last argument
  // stay.
  EXPECT_EQ(g_tail, "-d C:\\OUT two  words");
  EXPECT_EQ(win::CommandTail(1, argv), "");
}

TEST_F(WinTest, ModuleFileNameIsTheRunningProgramAsADosPath) {
  char self[PATH_MAX];
  // readlink does not terminate its result, so one byte is kept free for the zero set below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  char name[MAX_PATH];
  std::string expected = host::FromHostPath(self);
  EXPECT_EQ(GetModuleFileName(nullptr, name, sizeof name), expected.size());
  EXPECT_EQ(std::string(name), expected);
  // When the name is cut, the result is the buffer size 4, although only three characters and the
  // terminator fit.
  EXPECT_EQ(GetModuleFileName(win::ThisInstance(), name, 4), 4u);
  EXPECT_EQ(std::string(name), expected.substr(0, 3)) << "cut to the buffer and terminated";
  win::OverrideModulePath("/pkg/SETUP.EXE");
  GetModuleFileName(nullptr, name, sizeof name);
  EXPECT_STREQ(name, "Z:\\pkg\\SETUP.EXE");
}

TEST_F(WinTest, LibrariesFailWithAWindowsErrorCodeAndDrivesReportTheirKind) {
  UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  // Each call returns the mode it replaces, so this one both shows that the first took effect and
  // puts the earlier mode back.
  EXPECT_EQ(SetErrorMode(previous), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
  HMODULE ctl3d = LoadLibrary("ctl3d.dll");
  // Values below 32 are error codes rather than handles; the two calls after this must turn such a
  // value down.
  EXPECT_LT(reinterpret_cast<UINT_PTR>(ctl3d), 32u);
  EXPECT_EQ(GetProcAddress(ctl3d, "Ctl3dRegister"), nullptr);
  EXPECT_FALSE(FreeLibrary(ctl3d));

  host::DriveConfig floppy;
  floppy.kind = host::DriveKind::Removable;
  floppy.root = Host("tmp");
  ASSERT_TRUE(host::MapDrive('A', floppy));
  EXPECT_EQ(GetDriveType("C:\\"), static_cast<UINT>(DRIVE_FIXED));
  // A drive is accepted in lower case and without its backslash, but a path below the root, as in
  // the last check, is not a root.
  EXPECT_EQ(GetDriveType("a:"), static_cast<UINT>(DRIVE_REMOVABLE));
  EXPECT_EQ(GetDriveType("Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  EXPECT_EQ(GetDriveType("C:\\TEMP"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
}

TEST_F(WinTest, WsprintfTakes32BitLongsAnd16BitShortsAndStopsAt1024) {
  char out[2048];
  // The wsprintf call is evaluated as an argument, so out is already filled when the text and the
  // returned length are compared.
  auto check = [&](int length, const char* expected) {
    EXPECT_STREQ(out, expected);
    EXPECT_EQ(length, static_cast<int>(std::strlen(expected)));
  };
  // A long has 64 bits on 64-bit Linux, but the l prefix here means 32, so -1 prints as eight f
  // digits.
  check(wsprintf(out, "%ld|%lu|%lx", static_cast<LONG>(-5), static_cast<DWORD>(4000000000u), static_cast<LONG>(-1)),
        "-5|4000000000|ffffffff");
  // Only the low 16 bits count: 70000 - 65536 = 4464.
  check(wsprintf(out, "%hd|%hu", 70000, 70000), "4464|4464");
  check(wsprintf(out, "%05d|%-4s|%#X|%c|%%|%5.3d", 42, "ab", 255, 'z', 7), "00042|ab  |0XFF|z|%|  007");
  check(wsprintf(out, "%s\\%s", "C:\\TEMP", "ViViviz"), "C:\\TEMP\\ViViviz");
  check(wsprintf(out, "CX%05u.$$$", 7u), "CX00007.$$$");
  std::string big(1500, 'x');
  // The limit of 1024 includes the terminator, so 1023 of the 3000 characters remain.
  check(wsprintf(out, "%s%s", big.c_str(), big.c_str()), std::string(1023, 'x').c_str());
  EXPECT_EQ(lstrcmpi("ViViviz", "VIVIVIZ"), 0);
  // By character code 'a' comes after 'B'; ignoring case it comes before.
  EXPECT_LT(lstrcmpi("a", "B"), 0);
}

}  // namespace
}  // namespace stub16::test
