// Files and directories by DOS path: searches, attributes, deletion, and
// symbolic links, which are reported and removed as links, never followed.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/unit/win_fixture.h"

namespace stub16::test {
namespace {

// Runs the file calls on a small tree that SetUp builds through host paths, while the tests
// address it through DOS paths, often in another case. The link inside DISK1 points to the sibling
// directory keep, so following it by mistake would show up as the loss of inside.txt. Search turns
// a whole enumeration into a map, which makes the comparison independent of the order in which the
// host lists names.
class WinFilesTest : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    WriteHostFile(Host("x/DISK1/Setup.exe"), "MZ");
    WriteHostFile(Host("x/DISK1/README"), "no dot in the name");
    WriteHostFile(Host("x/keep/inside.txt"), "must survive");
    ASSERT_EQ(symlink(Host("x/keep").c_str(), Host("x/DISK1/link").c_str()), 0);
  }

  std::map<std::string, DWORD> Search(const std::string& pattern) {
    std::map<std::string, DWORD> found;
    WIN32_FIND_DATA data;
    HANDLE h = FindFirstFile(pattern.c_str(), &data);
    // Returns without any further API call, so the caller can still read the error FindFirstFile
    // left.
    if (h == INVALID_HANDLE_VALUE) return found;
    // FindFirstFile has already filled data with the first match, hence the test at the end of the
    // loop.
    do found[data.cFileName] = data.dwFileAttributes;
    while (FindNextFile(h, &data));
    // FindNextFile returns FALSE at the end and on a failure alike; only the error code tells that
    // the list was complete.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return found;
  }
};

TEST_F(WinFilesTest, SearchListsEveryNameWithItsAttributesAndLinksAsReparsePoints) {
  std::map<std::string, DWORD> all = Search(Dos("x/disk1") + "\\*.*");
  EXPECT_EQ(all, (std::map<std::string, DWORD>{
                     {".", FILE_ATTRIBUTE_DIRECTORY},
                     {"..", FILE_ATTRIBUTE_DIRECTORY},
                     {"README", FILE_ATTRIBUTE_ARCHIVE},
                     {"Setup.exe", FILE_ATTRIBUTE_ARCHIVE},
                     {"link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
                 }));
  EXPECT_EQ(Search(Dos("x/disk1/S?TUP.*")).size(), 1u) << "wildcards ignore case";
  EXPECT_TRUE(Search(Dos("x/disk1/*.txt")).empty());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFile(Dos("x/none/*.*").c_str(), nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Search("C:\\*.*").count("."), 0u) << "a drive's root has no . and ..";
}

TEST_F(WinFilesTest, RemovingALinkToADirectoryRemovesTheLinkOnly) {
  EXPECT_EQ(GetFileAttributes(Dos("x/DISK1/LINK").c_str()),
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_TRUE(RemoveDirectory(Dos("x/DISK1/link").c_str()));
  EXPECT_FALSE(HostExists(Host("x/DISK1/link")));
  EXPECT_TRUE(HostExists(Host("x/keep/inside.txt")));
  // The first removal took the link away, so it is made again to try DeleteFile on it.
  ASSERT_EQ(symlink(Host("x/keep").c_str(), Host("x/DISK1/link").c_str()), 0);
  EXPECT_TRUE(DeleteFile(Dos("x/DISK1/link").c_str()));
  EXPECT_TRUE(HostExists(Host("x/keep/inside.txt")));
  EXPECT_FALSE(RemoveDirectory(Dos("x/keep").c_str())) << "not empty";
  EXPECT_FALSE(DeleteFile(Dos("x/keep").c_str())) << "a directory is no file";
}

TEST_F(WinFilesTest, ReadOnlyFileIsReportedAndKeptAsOnWindows) {
  chmod(Host("x/DISK1/README").c_str(), 0444);
  EXPECT_EQ(GetFileAttributes(Dos("x/disk1/readme").c_str()),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_FALSE(DeleteFile(Dos("x/disk1/readme").c_str()));
  EXPECT_TRUE(HostExists(Host("x/DISK1/README")));
  EXPECT_EQ(GetFileAttributes(Dos("x/disk1/none").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WinFilesTest, CurrentDirectoryChangesWhereRelativePathsLead) {
  char before[MAX_PATH];
  ASSERT_GT(GetCurrentDirectory(sizeof before, before), 0u);
  std::string saved = before;
  ASSERT_TRUE(SetCurrentDirectory(Dos("x/DISK1").c_str()));
  EXPECT_NE(GetFileAttributes("Setup.exe"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(SetCurrentDirectory(Dos("x/none").c_str()));
  // Leads relative paths back to where they pointed before this test.
  ASSERT_TRUE(SetCurrentDirectory(saved.c_str()));
}

}  // namespace
}  // namespace stub16::test
