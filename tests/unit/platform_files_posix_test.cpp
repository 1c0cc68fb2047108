// What only a POSIX host has to show: execute bits, and links to files,
// dangling links and FIFOs in a directory listing.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

// Checks host-layer behaviour that needs POSIX permission bits, symbolic links and FIFOs. Modes
// are set through the DOS path and read back with stat on the host path, so the layer's own view
// is not its only witness.
class PlatformFilesPosix : public test::ScratchTest {
 protected:
  mode_t HostMode(const std::string& rel) {
    struct stat st;
    EXPECT_EQ(stat(Host(rel).c_str(), &st), 0) << rel;
    return st.st_mode & 07777;
  }
};

TEST_F(PlatformFilesPosix, SetModeMapsOwnerWriteAndExecuteBits) {
  test::WriteHostFile(Host("f.exe"), "x");
  // 0x8124 is 0100444 in octal, with no write bit for anyone; 0x81FF below is 0100777 and 0x81B6
  // is 0100666.
  ASSERT_EQ(host::SetMode(Dos("F.EXE").c_str(), 0x8124), 0);
  EXPECT_EQ(HostMode("f.exe") & 0222, 0u);
  ASSERT_EQ(host::SetMode(Dos("F.EXE").c_str(), 0x81FF), 0);
  EXPECT_NE(HostMode("f.exe") & S_IWUSR, 0u);
  EXPECT_NE(HostMode("f.exe") & S_IXUSR, 0u);
  EXPECT_EQ(access(Host("f.exe").c_str(), X_OK), 0);
  host::Stat st;
  ASSERT_EQ(host::StatPath(Dos("F.EXE").c_str(), &st), 0);
  EXPECT_TRUE(st.executable);
  ASSERT_EQ(host::SetMode(Dos("F.EXE").c_str(), 0x81B6), 0);
  // Going from 0777 to 0666 must take the execute bits away again, not just add what is missing.
  EXPECT_EQ(HostMode("f.exe") & 0111, 0u);
  EXPECT_NE(HostMode("f.exe") & S_IWUSR, 0u);

  // A directory marked read-only keeps its owner's permissions whole.
  ASSERT_EQ(host::MakeDirectory(Dos("D").c_str()), 0);
  // Octal 040444 taken literally would bar the owner from entering the directory or creating files
  // in it.
  ASSERT_EQ(host::SetMode(Dos("D").c_str(), 0x4124), 0);
  EXPECT_EQ(HostMode("D") & 0700, 0700u);
}

TEST_F(PlatformFilesPosix, ListingShowsLinksToFilesAsFilesAndLeavesOutTheRest) {
  test::WriteHostFile(Host("t/a"), "a");
  test::WriteHostFile(Host("elsewhere/deep"), "e");
  ASSERT_EQ(symlink(Host("elsewhere").c_str(), Host("t/linkdir").c_str()), 0);
  ASSERT_EQ(symlink(Host("t/a").c_str(), Host("t/linkfile").c_str()), 0);
  ASSERT_EQ(symlink(Host("nowhere").c_str(), Host("t/dangling").c_str()), 0);
  // Opening a FIFO for reading normally waits for a writer, so a listing that opened its entries
  // to examine them could hang here.
  ASSERT_EQ(mkfifo(Host("t/fifo").c_str(), 0600), 0);

  std::vector<host::DirEntry> list;
  ASSERT_TRUE(host::ListDirectory(Dos("T").c_str(), list));
  std::vector<std::string> names;
  std::vector<bool> dirs;
  for (const auto& e : list) {
    names.push_back(e.name);
    dirs.push_back(e.isDirectory);
  }
  // The link to a directory, the dangling link and the FIFO are left out without making the
  // listing fail.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "linkfile"}));
  EXPECT_EQ(dirs, (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace stub16
