// Buffered streams: fopen's modes, mixed reading and writing, positions and
// the end-of-file indicator, the inline byte paths, and full disks.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/host_stream.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

using host::Stream;

// Must also stay above the 150 KiB written from one array of this size and the 100 KiB disk in the
// full-disk tests below, or those tests would run out of data before the disk ran out of room.
constexpr std::size_t kBig = 200 * 1024;  // a few times the stream buffer

class PlatformStream : public test::ScratchTest {
 protected:
  // The name is looked up the DOS way, so "F" opens the host file "f". Content below takes the
  // host's own spelling instead.
  Stream* OpenOk(const std::string& rel, const char* mode) {
    Stream* s = host::Open(Dos(rel).c_str(), mode);
    EXPECT_NE(s, nullptr) << rel << " " << mode;
    return s;
  }
  // Reads the host file past any open stream, so bytes still waiting in a stream's buffer do not
  // show here.
  std::string Content(const std::string& rel) {
    auto bytes = test::ReadHostFile(Host(rel));
    return std::string(bytes.begin(), bytes.end());
  }
  // Starts at the current position, not at the start of the file, and takes pieces of up to 100
  // bytes until a read gives none.
  std::string ReadAll(Stream* s) {
    std::string out;
    char buf[100];
    while (std::size_t n = host::Read(s, buf, sizeof buf)) out.append(buf, n);
    return out;
  }
};

// One file goes through the modes in turn, and each block starts from what the one before left:
// "a" and "a+" lengthen it, "w+" and "w" empty it.
TEST_F(PlatformStream, ModesFollowFopen) {
  test::WriteHostFile(Host("f"), "0123456789");
  Stream* s = OpenOk("F", "ab");
  EXPECT_EQ(host::Tell(s), 10);
  ASSERT_EQ(host::Seek(s, 0, 0), 0);
  EXPECT_EQ(host::Write(s, "AB", 2), 2u);  // appended all the same
  EXPECT_EQ(host::Tell(s), 12);
  EXPECT_EQ(host::GetByte(s), -1);  // "a" cannot read
  ASSERT_EQ(host::Close(s), 0);
  EXPECT_EQ(Content("f"), "0123456789AB");

  s = OpenOk("F", "a+b");
  EXPECT_EQ(host::GetByte(s), '0');  // reads from the start
  // The position is 1 after the read, yet the byte must land at the end, at offset 10. The seek
  // and read that follow show that '1' was not overwritten.
  EXPECT_EQ(host::PutByte(s, 'C'), 'C');
  ASSERT_EQ(host::Seek(s, 1, 0), 0);
  EXPECT_EQ(host::GetByte(s), '1');
  ASSERT_EQ(host::Close(s), 0);
  EXPECT_EQ(Content("f"), "0123456789ABC");

  s = OpenOk("F", "w+b");
  EXPECT_EQ(host::GetByte(s), -1);
  EXPECT_TRUE(host::AtEnd(s));
  // Having met the end of the file must not stop a stream that may also write.
  EXPECT_EQ(host::Write(s, "xyz", 3), 3u);
  ASSERT_EQ(host::Seek(s, 0, 0), 0);
  EXPECT_EQ(ReadAll(s), "xyz");
  ASSERT_EQ(host::Close(s), 0);

  s = OpenOk("F", "wb");
  EXPECT_EQ(host::GetByte(s), -1);
  EXPECT_TRUE(host::HasError(s));  // reading a write-only stream is an error
  ASSERT_EQ(host::Close(s), 0);
  EXPECT_EQ(Content("f"), "");

  s = OpenOk("F", "rb");
  EXPECT_EQ(host::PutByte(s, 'x'), -1);
  EXPECT_EQ(host::Write(s, "x", 1), 0u);
  EXPECT_TRUE(host::HasError(s));
  ASSERT_EQ(host::Close(s), 0);

  EXPECT_EQ(host::Open(Dos("NONE").c_str(), "rb"), nullptr);
  EXPECT_EQ(host::Open(Dos("NONE").c_str(), "r+b"), nullptr);
  for (const char* bad : {"", "x", "rw", "r+t", "bw"}) EXPECT_EQ(host::Open(Dos("F").c_str(), bad), nullptr) << bad;
  // Neither reading mode may create the missing file, not even "r+b", which can write.
  EXPECT_FALSE(test::HostExists(Host("NONE")));
}

TEST_F(PlatformStream, DirectoriesAreNeverOpened) {
  ASSERT_EQ(host::MakeDirectory(Dos("D").c_str()), 0);
  for (const char* mode : {"rb", "r+b", "wb", "ab"}) {
    EXPECT_EQ(host::Open(Dos("D").c_str(), mode), nullptr) << mode;
    EXPECT_EQ(host::Open("C:\\", mode), nullptr) << mode;
  }
  // A trailing separator names a directory: no file is made under that name.
  EXPECT_EQ(host::Open(Dos("NEW\\").c_str(), "wb"), nullptr);
  EXPECT_FALSE(test::HostExists(Host("NEW")));
}

// From "0123456789": three reads leave the position at 3, X replaces '3', '4' is read, YZ replaces
// "56", and "78" is read. Any slip between the read-ahead and the real position would change the
// final "012X4YZ789".
TEST_F(PlatformStream, SwitchingDirectionKeepsOnePosition) {
  test::WriteHostFile(Host("f"), "0123456789");
  Stream* s = OpenOk("f", "r+b");
  EXPECT_EQ(host::GetByte(s), '0');
  EXPECT_EQ(host::GetByte(s), '1');
  EXPECT_EQ(host::GetByte(s), '2');
  EXPECT_EQ(host::PutByte(s, 'X'), 'X');  // lands behind what was read, not behind the read-ahead
  EXPECT_EQ(host::Tell(s), 4);
  EXPECT_EQ(host::GetByte(s), '4');       // the write is flushed before reading on
  EXPECT_EQ(host::Write(s, "YZ", 2), 2u);
  char two[2];
  EXPECT_EQ(host::Read(s, two, 2), 2u);
  EXPECT_EQ(std::string(two, 2), "78");
  ASSERT_EQ(host::Seek(s, 0, 0), 0);
  EXPECT_EQ(ReadAll(s), "012X4YZ789");
  ASSERT_EQ(host::Close(s), 0);
  EXPECT_EQ(Content("f"), "012X4YZ789");
}

TEST_F(PlatformStream, PositionsAndTheEndIndicator) {
  test::WriteHostFile(Host("f"), "abcdef");
  Stream* s = OpenOk("F", "r+b");
  char buf[10];
  EXPECT_EQ(host::Read(s, buf, 10), 6u);
  EXPECT_TRUE(host::AtEnd(s));
  EXPECT_EQ(host::Tell(s), 6);
  // From 6 back to 4. A successful seek also clears the end indicator that the short read had set.
  ASSERT_EQ(host::Seek(s, -2, 1), 0);
  EXPECT_FALSE(host::AtEnd(s));
  EXPECT_EQ(host::GetByte(s), 'e');
  ASSERT_EQ(host::Seek(s, 0, 2), 0);
  EXPECT_EQ(host::Tell(s), 6);
  // Seven back from an end at 6 would be offset -1, and 3 is no valid origin. Both are refused and
  // leave the position at 6.
  EXPECT_EQ(host::Seek(s, -7, 2), -1);
  EXPECT_EQ(host::Seek(s, 0, 3), -1);
  EXPECT_EQ(host::Tell(s), 6);
  ASSERT_EQ(host::Seek(s, 3, 2), 0);  // beyond the end: the gap reads as zeroes
  EXPECT_EQ(host::PutByte(s, 'z'), 'z');
  EXPECT_EQ(host::Tell(s), 10);
  ASSERT_EQ(host::Seek(s, 5, 0), 0);
  EXPECT_EQ(host::Read(s, buf, 10), 5u);
  // The z went to offset 9, so offsets 5 to 9 hold f, three zeroes and z. The explicit length is
  // needed because a plain literal would stop at the first zero.
  EXPECT_EQ(std::string(buf, 5), std::string("f\0\0\0z", 5));
  EXPECT_EQ(host::Read(s, buf, 0), 0u);
  EXPECT_EQ(host::Read(s, nullptr, 3), 0u);
  ASSERT_EQ(host::Close(s), 0);
}

TEST_F(PlatformStream, InlineBytePathsAgreeWithTheBufferAcrossRefills) {
  Stream* s = OpenOk("BIG", "w+b");
  for (std::size_t i = 0; i < kBig; ++i) {
    // The values outgrow a byte (i = 37 gives 259), and the result must be the low eight bits,
    // here 3. The i / 251 term shifts the pattern as it repeats, so that a block taken from a
    // wrong buffer offset does not look right by chance.
    ASSERT_EQ(host::PutByteInline(s, static_cast<int>(i * 7 + i / 251)), static_cast<int>((i * 7 + i / 251) & 0xFF));
    // While writing, the read window must be empty, and while reading, the write window below. The
    // two must not be open together, or the inline paths could serve one direction from the
    // other's bytes.
    ASSERT_EQ(s->readPos, s->readEnd);
  }
  EXPECT_EQ(host::Tell(s), static_cast<std::int64_t>(kBig));
  ASSERT_EQ(host::Seek(s, 0, 0), 0);
  for (std::size_t i = 0; i < kBig; ++i) {
    ASSERT_EQ(host::GetByteInline(s), static_cast<int>((i * 7 + i / 251) & 0xFF)) << i;
    ASSERT_EQ(s->writePos, s->writeEnd);
  }
  // Reading the last byte does not set the indicator; only the read that finds nothing more does.
  EXPECT_FALSE(host::AtEnd(s));
  EXPECT_EQ(host::GetByteInline(s), -1);
  EXPECT_TRUE(host::AtEnd(s));
  // Large transfers that pass the buffer by agree with the byte paths.
  std::vector<unsigned char> all(kBig + 10);
  ASSERT_EQ(host::Seek(s, 10, 0), 0);
  EXPECT_EQ(host::Read(s, all.data(), all.size()), kBig - 10);
  EXPECT_EQ(all[0], static_cast<unsigned char>(70));
  // The bytes read from offset 10 on go back to offset 1, so the content moves down by 9. all[0],
  // once at offset 10 (10 * 7 = 70), lands at 1, and the file's last byte lands at kBig - 10. The
  // write ends at kBig - 9, inside the file, so the size stays.
  ASSERT_EQ(host::Seek(s, 1, 0), 0);
  EXPECT_EQ(host::Write(s, all.data(), kBig - 10), kBig - 10);
  EXPECT_EQ(host::Tell(s), static_cast<std::int64_t>(kBig - 9));
  ASSERT_EQ(host::Close(s), 0);
  auto bytes = test::ReadHostFile(Host("BIG"));
  ASSERT_EQ(bytes.size(), kBig);
  EXPECT_EQ(bytes[1], 70);
  EXPECT_EQ(bytes[kBig - 10], static_cast<unsigned char>(((kBig - 1) * 7 + (kBig - 1) / 251) & 0xFF));
}

TEST_F(PlatformStream, FlushAllWritesEveryOpenStream) {
  Stream* a = OpenOk("A", "wb");
  Stream* b = OpenOk("B", "wb");
  host::Write(a, "aa", 2);
  host::Write(b, "bbb", 3);
  // Still empty, which proves that the bytes checked next came through FlushAll and not straight
  // from Write.
  EXPECT_EQ(Content("A"), "");
  EXPECT_EQ(host::FlushAll(), 0);
  EXPECT_EQ(Content("A"), "aa");
  EXPECT_EQ(Content("B"), "bbb");
  EXPECT_EQ(host::Close(a), 0);
  host::Write(b, "b", 1);
  EXPECT_EQ(host::Flush(b), 0);
  EXPECT_EQ(Content("B"), "bbbb");
  EXPECT_EQ(host::Close(b), 0);
  EXPECT_EQ(host::FlushAll(), 0);
}

TEST_F(PlatformStream, OpenFailsCleanlyWithoutMemory) {
  host::FailAllocations(1);
  // The failure must come before the file is created, or an empty one would be left behind. It
  // strikes once: the same open succeeds right after.
  EXPECT_EQ(host::Open(Dos("NEW").c_str(), "wb"), nullptr);
  EXPECT_FALSE(test::HostExists(Host("NEW")));
  Stream* s = OpenOk("NEW", "wb");
  EXPECT_EQ(host::Close(s), 0);
}

// ---- Full disks ---------------------------------------------------------------

class PlatformFullDisk : public PlatformStream {
 protected:
  // A capacity is used up by the files under the root: 1000 with a 300-byte file leaves 700.
  // freeBytes gives the room left directly, and -1 leaves either figure unset.
  void Map(char letter, const std::string& rel, std::int64_t capacity, std::int64_t freeBytes) {
    host::DriveConfig c;
    c.kind = host::DriveKind::Removable;
    c.root = Host(rel);
    c.capacity = capacity;
    c.freeBytes = freeBytes;
    ASSERT_TRUE(host::MapDrive(letter, c));
  }
  std::int64_t Free(int drive) {
    // -2 is a value no test expects, so an answer that was not filled in cannot pass for a real
    // one.
    std::int64_t freeBytes = -2, total = -2;
    EXPECT_TRUE(host::DiskSpace(drive, &freeBytes, &total));
    return freeBytes;
  }
};

TEST_F(PlatformFullDisk, WritesBeyondCapacityFailAndCloseReportsIt) {
  test::WriteHostFile(Host("fl/old"), std::string(300, 'o'));
  Map('A', "fl", 1000, -1);
  std::int64_t freeBytes = 0, total = 0;
  ASSERT_TRUE(host::DiskSpace(0, &freeBytes, &total));
  EXPECT_EQ(freeBytes, 700);
  EXPECT_EQ(total, 1000);

  Stream* s = host::Open("A:\\NEW", "wb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::Write(s, std::string(900, 'n').data(), 900), 900u);  // buffered so far
  // Only 700 of the 900 bytes fit. They are written, the rest is refused, and the error stays with
  // the stream until Close reports it too.
  EXPECT_EQ(host::Flush(s), -1);
  EXPECT_TRUE(host::HasError(s));
  EXPECT_EQ(host::Close(s), -1);
  EXPECT_EQ(test::ReadHostFile(Host("fl/NEW")).size(), 700u);
  EXPECT_EQ(Free(0), 0);

  // Rewriting bytes a file already has needs no room; growing it does.
  s = host::Open("A:\\NEW", "r+b");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::Write(s, "xy", 2), 2u);
  EXPECT_EQ(host::Flush(s), 0);
  ASSERT_EQ(host::Seek(s, 0, 2), 0);
  EXPECT_EQ(host::PutByte(s, 'g'), 'g');
  EXPECT_EQ(host::Close(s), -1);
  EXPECT_EQ(test::ReadHostFile(Host("fl/NEW")).size(), 700u);

  // Removing a file gives its room back.
  ASSERT_EQ(host::RemoveFile("A:\\OLD"), 0);
  EXPECT_EQ(Free(0), 300);
  s = host::Open("A:\\NEW", "ab");
  ASSERT_NE(s, nullptr);
  // NEW holds 700 bytes, so 300 more fill the disk to exactly 1000, which is still allowed.
  EXPECT_EQ(host::Write(s, std::string(300, 'm').data(), 300), 300u);
  EXPECT_EQ(host::Close(s), 0);
  EXPECT_EQ(Free(0), 0);
}

TEST_F(PlatformFullDisk, RefusedWriteFarBehindTheEndTakesNoRoom) {
  ASSERT_TRUE(std::filesystem::create_directory(Host("fl")));
  Map('A', "fl", 1000, -1);
  Stream* s = host::Open("A:\\SPARSE", "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(host::Seek(s, 5000, 0), 0);
  EXPECT_EQ(host::PutByte(s, 'x'), 'x');
  // The byte at offset 5000 would make the file 5001 bytes long on a disk of 1000. The buffer took
  // it, so the refusal shows only here.
  EXPECT_EQ(host::Close(s), -1);
  EXPECT_EQ(test::ReadHostFile(Host("fl/SPARSE")).size(), 0u);
  // No query in between: the room must still be there for the next file.
  s = host::Open("A:\\NEXT", "wb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::Write(s, std::string(1000, 'n').data(), 1000), 1000u);
  EXPECT_EQ(host::Close(s), 0);
}

TEST_F(PlatformFullDisk, ShortCountsTellWhatReachedTheFile) {
  ASSERT_TRUE(std::filesystem::create_directory(Host("fl")));
  Map('A', "fl", -1, 100 * 1024);  // only a free figure: 100 KiB
  std::vector<unsigned char> data(kBig, 'd');
  Stream* s = host::Open("A:\\BIG", "wb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::Write(s, data.data(), data.size()), 100u * 1024);  // passes the buffer by
  EXPECT_EQ(host::Close(s), -1);

  // The second round counts on this giving the 100 KiB back, although the drive has only a free
  // figure and no capacity.
  ASSERT_EQ(host::RemoveFile("A:\\BIG"), 0);
  s = host::Open("A:\\BIG", "wb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::Write(s, data.data(), 1000), 1000u);
  // The buffer holds 1000 bytes; this call fills it and drains it into the room left.
  std::size_t second = host::Write(s, data.data(), 150 * 1024);
  // The 1000 bytes from the first call take their share of the 102400, so this call may claim only
  // the 101400 of its own that reached the file.
  EXPECT_EQ(second, 100u * 1024 - 1000);
  EXPECT_EQ(host::Close(s), -1);
  EXPECT_EQ(test::ReadHostFile(Host("fl/BIG")).size(), 100u * 1024);

  // Byte by byte the first refused byte shows.
  ASSERT_EQ(host::RemoveFile("A:\\BIG"), 0);
  s = host::Open("A:\\BIG", "wb");
  ASSERT_NE(s, nullptr);
  std::size_t accepted = 0;
  while (accepted < kBig && host::PutByteInline(s, 'p') == 'p') ++accepted;
  // The exact count depends on the buffer: bytes beyond the room are accepted until a drain fails.
  // It cannot be below 100 KiB, as that much fits.
  EXPECT_LT(accepted, kBig);
  EXPECT_GE(accepted, 100u * 1024);
  EXPECT_EQ(host::Close(s), -1);
  EXPECT_EQ(test::ReadHostFile(Host("fl/BIG")).size(), 100u * 1024);
}

TEST_F(PlatformFullDisk, TruncationAndANewDiskBringRoom) {
  test::WriteHostFile(Host("d1/full"), std::string(500, 'f'));
  test::WriteHostFile(Host("d2/half"), std::string(200, 'h'));
  Map('A', "d1", 500, -1);
  EXPECT_EQ(Free(0), 0);
  Stream* s = host::Open("A:\\FULL", "wb");  // truncated: its room is free again
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::Write(s, std::string(400, 'w').data(), 400), 400u);
  EXPECT_EQ(host::Close(s), 0);
  EXPECT_EQ(Free(0), 100);

  Stream* old = host::Open("A:\\FULL", "ab");
  ASSERT_NE(old, nullptr);
  ASSERT_TRUE(host::InsertDisk('A', Host("d2").c_str()));
  // The new disk keeps the drive's capacity of 500 and already holds 200.
  EXPECT_EQ(Free(0), 300);
  // The stream still writes to the first disk, within that disk's room.
  EXPECT_EQ(host::Write(old, std::string(150, 'x').data(), 150), 150u);
  // The first disk has 100 bytes left for these 150, so it ends full at 500. The 300 free on the
  // new disk must not change.
  EXPECT_EQ(host::Close(old), -1);
  EXPECT_EQ(test::ReadHostFile(Host("d1/full")).size(), 500u);
  EXPECT_EQ(Free(0), 300);
}

TEST_F(PlatformFullDisk, SpaceOfUnlimitedAndMissingDrives) {
  std::int64_t freeBytes = -1, total = -1;
  ASSERT_TRUE(host::DiskSpace(host::kDriveZ, &freeBytes, &total));
  EXPECT_GT(total, 0);
  EXPECT_GE(freeBytes, 0);
  EXPECT_TRUE(host::DiskSpace(2, &freeBytes, &total));
  EXPECT_FALSE(host::DiskSpace(0, &freeBytes, &total));
  EXPECT_FALSE(host::DiskSpace(-1, &freeBytes, &total));
  Map('A', "never-made", 1000, -1);
  EXPECT_FALSE(host::DiskSpace(0, &freeBytes, &total));  // a drive without a readable disk
  EXPECT_FALSE(host::PathFreeSpace("A:\\X", &freeBytes));
  Map('B', "fl", -1, -1);
  test::WriteHostFile(Host("fl/x"), "x");
  // Reset before the query so that the check below proves the call filled it in.
  freeBytes = -1;
  EXPECT_TRUE(host::PathFreeSpace("B:\\NOT\\YET\\THERE.TXT", &freeBytes));
  EXPECT_GT(freeBytes, 0);
  freeBytes = -1;
  EXPECT_TRUE(host::PathFreeSpace("Z:\\no-such-dir\\deeper\\file", &freeBytes));
  EXPECT_GT(freeBytes, 0);
  EXPECT_FALSE(host::PathFreeSpace("Q:\\X", &freeBytes));

  // Files put there behind the layer's back count as well.
  Map('D', "fl", 10000, -1);
  EXPECT_TRUE(host::PathFreeSpace("D:\\NEW", &freeBytes));
  // D: shares its root with B:, where x takes one byte. The 999 added straight on the host then
  // bring 9999 down to 9000, so the room has to be counted afresh for the second query.
  EXPECT_EQ(freeBytes, 9999);
  test::WriteHostFile(Host("fl/more"), std::string(999, 'm'));
  EXPECT_TRUE(host::PathFreeSpace("D:\\NEW", &freeBytes));
  EXPECT_EQ(freeBytes, 9000);
}

}  // namespace
}  // namespace stub16
