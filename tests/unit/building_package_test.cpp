// Package building: trees appended to packages of every shape extract again
// byte for byte, a failed append leaves the package as it was, and the tree
// and copy helpers count and copy exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "building/package.h"
#include "platform/host.h"
#include "tests/unit/building_fixture.h"

namespace stub16 {
namespace {

using test::Bytes;
using test::Stored;

// Writes the length as two bytes, low byte first, then the characters without a terminating NUL.
// "TRUE" becomes 04 00 and four letters. The length keeps only its low 16 bits, so texts have to
// stay below 65536 characters.
void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  out.push_back(static_cast<std::uint8_t>(text.size()));
  out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
  for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

// A program image stand-in followed by a package preamble.
std::vector<std::uint8_t> ImageAndPreamble() {
  // One repeated byte puts the preamble at offset 5000 and cannot be mistaken for the two bytes
  // the preamble starts with.
  std::vector<std::uint8_t> out(5000, 0x90);
  const std::vector<std::uint8_t> head = {0x67, 0x57, 0x04, 0x02, 0x10, 0x27, 0, 0};
  out.insert(out.end(), head.begin(), head.end());
  for (const char* text : {"Sample", "TRUE", "Setup", "Install?", "Disk1\\setup.exe", ""}) PutText(out, text);
  return out;
}

// The first argument is taken by value, so the caller's image stays unchanged and can be joined
// with another archive for the next shape.
std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A slot counts as open when it has a file name. Passing -1 matches no slot, so the check then
// demands that every slot is free. It does not check that the package's own slot is open.
bool OnlyPackageSlotOpen(std::int16_t package) {
  for (std::int16_t h = 0; h < kFileSlots; ++h)
    if (h != package && FileNameOf(h) != nullptr) return false;
  return true;
}

class PackageTest : public test::BuildingTest {
 protected:
  // Closes the package while the engine still runs, since the base class ends the engine. This
  // also covers a test that an ASSERT leaves early.
  void TearDown() override {
    ClosePackage();
    BuildingTest::TearDown();
  }
  // Three of these files belong in the package. The other two test both ways a dot name is passed
  // over: as a file, and as a directory with an ordinary file inside.
  void WriteTree() {
    test::WriteHostFile(Host("PKG/DISK1/SETUP.EXE"), test::Noise(7000, 1));
    test::WriteHostFile(Host("PKG/DISK1/SETUP.INI"), std::string("[setup]\nrun=1\nmode=full\n"));
    test::WriteHostFile(Host("PKG/DISK1/SUB/DATA.BIN"), test::Noise(100, 2));
    test::WriteHostFile(Host("PKG/DISK1/.HIDDEN"), std::string("never packed"));
    test::WriteHostFile(Host("PKG/.CONFIG/X.TXT"), std::string("never packed"));
  }
};

// Each shape goes through the same round: write the package, append the tree, close, then compare
// the member list, the raw bytes and the extracted files.
TEST_F(PackageTest, TreeAppendedToPackagesOfEveryShapeExtractsByteForByte) {
  const std::vector<std::uint8_t> image = ImageAndPreamble();
  const std::vector<test::TestMember> one = {Stored("README.TXT", "read me")};
  const std::vector<test::TestMember> two = {Stored("README.TXT", "read me"), Stored("APP/TOOL.DAT", "tool data")};
  struct Shape {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> oldNames;
    bool endRecord;  // the new member goes over it
  } shapes[] = {
      {"image and preamble, no member yet", image, {}, false},
      {"an end-of-archive record behind the preamble", Join(image, test::MakeArchive({})), {}, true},
      {"one member", Join(image, test::MakeArchive(one)), {"README.TXT"}, true},
      {"two members", Join(image, test::MakeArchive(two)), {"README.TXT", "APP\\TOOL.DAT"}, true},
      {"one member, no end record", Join(image, test::MakeArchive(one, false)), {"README.TXT"}, false},
      {"an archive without any prefix", test::MakeArchive(two), {"README.TXT", "APP\\TOOL.DAT"}, true},
  };
  WriteTree();
  for (Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    // Files extracted for the previous shape would upset the count at the end. APP/TOOL.DAT from
    // "two members" would make five files where "one member, no end record" expects four.
    test::RemoveHostTree(Host("X"));
    test::WriteHostFile(Host("OUT/PKG.EXE"), shape.bytes);
    ASSERT_EQ(OpenPackage(Dos("OUT/PKG.EXE").c_str()), 0);
    const std::int16_t package = PackageRecord()->outputHandle;
    EXPECT_EQ(AppendTreeToPackage(Dos("PKG").c_str(), 6), 0);
    // The append has to point the record's input back at the package and close every file it read
    // from the tree.
    EXPECT_EQ(PackageRecord()->inputHandle, package);
    EXPECT_TRUE(OnlyPackageSlotOpen(package));
    EXPECT_EQ(ClosePackage(), 0);

    std::vector<std::string> names = shape.oldNames;
    // New members follow the old ones. Their names start below PKG, use backslashes and leave out
    // both dot names.
    for (const char* n : {"DISK1\\SETUP.EXE", "DISK1\\SETUP.INI", "DISK1\\SUB\\DATA.BIN"}) names.push_back(n);
    EXPECT_EQ(Names(Dos("OUT/PKG.EXE")), names);
    const std::vector<std::uint8_t> after = test::ReadHostFile(Host("OUT/PKG.EXE"));
    // Everything in front of the old end stays as it was.
    const std::size_t kept = shape.bytes.size() - (shape.endRecord ? 41 : 0);
    // An ASSERT, because the comparison below reads `kept` bytes of `after` and the checks behind
    // it index back 41 bytes from its end.
    ASSERT_GT(after.size(), kept + 41);
    EXPECT_TRUE(std::equal(shape.bytes.begin(), shape.bytes.begin() + static_cast<std::ptrdiff_t>(kept), after.begin()));
    // ... and the package ends with an end-of-archive record again.
    EXPECT_EQ(after[after.size() - 41 + 6], 0);
    EXPECT_EQ(after[after.size() - 41 + 7], 0);

    auto files = Extract(Dos("OUT/PKG.EXE"), "X");
    EXPECT_EQ(files["DISK1/SETUP.EXE"], test::Noise(7000, 1));
    EXPECT_EQ(files["DISK1/SETUP.INI"], Bytes("[setup]\nrun=1\nmode=full\n"));
    EXPECT_EQ(files["DISK1/SUB/DATA.BIN"], test::Noise(100, 2));
    // Finds unwanted extra files and lost old members. A missing new file is reported by the
    // content checks above instead, because operator[] adds an empty entry for it and so keeps the
    // count right.
    EXPECT_EQ(files.size(), names.size());
  }
}

// While walking the tree, the package passes over itself and still reports success. Named directly
// as the file to append, it is refused with -1.
TEST_F(PackageTest, PackageInsideItsOwnTreeIsNotAppendedToItself) {
  test::WriteHostFile(Host("PKG/PKG.EXE"), ImageAndPreamble());
  test::WriteHostFile(Host("PKG/A.TXT"), std::string("a\n"));
  ASSERT_EQ(OpenPackage(Dos("PKG/PKG.EXE").c_str()), 0);
  EXPECT_EQ(AppendTreeToPackage(Dos("PKG").c_str(), 6), 0);
  EXPECT_EQ(AppendFileToPackage(Dos("PKG/PKG.EXE").c_str(), "PKG.EXE"), -1);
  EXPECT_EQ(ClosePackage(), 0);
  EXPECT_EQ(Names(Dos("PKG/PKG.EXE")), (std::vector<std::string>{"A.TXT"}));
}

TEST_F(PackageTest, TreeThatCannotBeListedIsAFailureNotAnEmptyTree) {
  const std::vector<std::uint8_t> image = ImageAndPreamble();
  test::WriteHostFile(Host("PKG.EXE"), image);
  ASSERT_EQ(OpenPackage(Dos("PKG.EXE").c_str()), 0);
  EXPECT_EQ(AppendTreeToPackage(Dos("NO/SUCH/TREE").c_str(), 2), -1);
  EXPECT_EQ(ClosePackage(), 0);
  // The image has no end-of-archive record, so even an append that added nothing but that record
  // would show up here.
  EXPECT_EQ(test::ReadHostFile(Host("PKG.EXE")), image);
}

// Cancels the packing of BIG.DAT once it is under way.
std::int16_t CancelBig(MemberRecord* record, std::int16_t code, std::int32_t value) {
  // RecordEvent keeps packing events with a nonzero value out of g_seen but still hands them to
  // the hook. The cancel is given through the record's status, not through the return value.
  if (code == kEvPacking && value > 0 && std::string(record->name) == "BIG.DAT") record->status = kStatusCancel;
  return 0;
}

TEST_F(PackageTest, FailedAppendLeavesThePackageAsItWasAndClosesItsInput) {
  test::TestMember newer = Stored("NEWER.DAT", "x");
  // Makes the append fail because of what is already in the package, although its input file is
  // fine.
  newer.versionNeeded = 0x32;
  const std::vector<std::uint8_t> ordinary = Join(ImageAndPreamble(), test::MakeArchive({Stored("A.TXT", "a")}));
  const std::vector<std::uint8_t> unreadable = Join(ImageAndPreamble(), test::MakeArchive({newer}));
  // Large and incompressible, so that packing reports a value above zero before it is done, which
  // CancelBig waits for.
  test::WriteHostFile(Host("IN/BIG.DAT"), test::Noise(300000, 3));
  test::WriteHostFile(Host("IN/SMALL.TXT"), std::string("small\n"));
  const std::string longName(255, 'N');
  struct Failure {
    const char* what;
    // A reference to one of the two vectors above, which stay unchanged. Each round writes the
    // package file afresh from it and compares against it afterwards.
    const std::vector<std::uint8_t>& package;
    std::string file;
    std::string member;
  } failures[] = {
      {"packing cancelled half way", ordinary, "IN/BIG.DAT", "BIG.DAT"},
      {"input missing", ordinary, "IN/NONE.TXT", "NONE.TXT"},
      {"member name longer than a reader takes", ordinary, "IN/SMALL.TXT", longName},
      {"empty member name", ordinary, "IN/SMALL.TXT", ""},
      {"a member behind that needs a newer engine", unreadable, "IN/SMALL.TXT", "SMALL.TXT"},
  };
  test::g_eventHook = CancelBig;
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    test::WriteHostFile(Host("PKG.EXE"), f.package);
    ASSERT_EQ(OpenPackage(Dos("PKG.EXE").c_str()), 0);
    const std::int16_t package = PackageRecord()->outputHandle;
    EXPECT_EQ(AppendFileToPackage(Dos(f.file).c_str(), f.member.c_str()), -1);
    EXPECT_EQ(PackageRecord()->inputHandle, package);
    EXPECT_TRUE(OnlyPackageSlotOpen(package));
    // Closing must succeed after a failed append too. The bytes are compared only after it, so a
    // change made by the close would be noticed as well.
    EXPECT_EQ(ClosePackage(), 0);
    EXPECT_EQ(test::ReadHostFile(Host("PKG.EXE")), f.package);
  }
}

// 100 + 200 + 300 = 600; the dot file and the dot directory would make it 720. A missing tree
// gives 0 just like an empty one, so this result cannot tell them apart, unlike
// AppendTreeToPackage.
TEST_F(PackageTest, TreeFileBytesCountsFilesOnly) {
  test::WriteHostFile(Host("T/A.BIN"), std::vector<std::uint8_t>(100, 1));
  test::WriteHostFile(Host("T/SUB/B.BIN"), std::vector<std::uint8_t>(200, 2));
  test::WriteHostFile(Host("T/SUB/DEEP/C.BIN"), std::vector<std::uint8_t>(300, 3));
  test::WriteHostFile(Host("T/.DOT"), std::vector<std::uint8_t>(50, 4));
  test::WriteHostFile(Host("T/.HID/D.BIN"), std::vector<std::uint8_t>(70, 5));
  std::filesystem::create_directories(Host("EMPTY"));
  EXPECT_EQ(TreeFileBytes(Dos("T").c_str()), 600u);
  EXPECT_EQ(TreeFileBytes(Dos("EMPTY").c_str()), 0u);
  EXPECT_EQ(TreeFileBytes(Dos("MISSING").c_str()), 0u);
}

TEST_F(PackageTest, CopyFileBytesCopiesExactlyTheCount) {
  const std::vector<std::uint8_t> source = test::Noise(30000, 9);
  test::WriteHostFile(Host("SRC.BIN"), source);
  const std::int16_t in = FileOpen(Dos("SRC.BIN").c_str(), kOpenRead);
  const std::int16_t out = FileOpen(Dos("DST.BIN").c_str(), kOpenWrite | kOpenCreate);
  // 8192 + 8192 + 3616: the last chunk reads no further than the count.
  EXPECT_EQ(CopyFileBytes(in, out, 20000), 0);
  EXPECT_EQ(FileTell(in), 20000);
  // More than the source holds: what there is is copied, and that is a failure.
  EXPECT_EQ(CopyFileBytes(in, out, 20000), -1);
  FileClose(in);
  FileClose(out);
  // The first call copied 20000 bytes and the second the remaining 10000 before it failed, so
  // together they give the whole source.
  EXPECT_EQ(test::ReadHostFile(Host("DST.BIN")), source);
}

TEST_F(PackageTest, CopyFileBytesWithoutBufferFails) {
  test::WriteHostFile(Host("SRC.BIN"), test::Noise(100, 9));
  const std::int16_t in = FileOpen(Dos("SRC.BIN").c_str(), kOpenRead);
  const std::int16_t out = FileOpen(Dos("DST.BIN").c_str(), kOpenWrite | kOpenCreate);
  // Set only after both files are open, so that the failure hits the copy's buffer and not the
  // opening. It is switched off again before any other call.
  host::FailAllocations(1, 1);
  EXPECT_EQ(CopyFileBytes(in, out, 100), -1);
  host::FailAllocations(0, 0);
  // The buffer is obtained before anything is read, so the input has not moved.
  EXPECT_EQ(FileTell(in), 0);
  FileClose(in);
  FileClose(out);
}

// A file that cannot be opened or created gives kErrBadHandle. Unusable arguments, and a
// destination that is the source itself, give -1.
TEST_F(PackageTest, CopyWholeFile) {
  const std::vector<std::uint8_t> source = test::Noise(20000, 4);
  test::WriteHostFile(Host("SRC.BIN"), source);
  EXPECT_EQ(CopyWholeFile(Dos("SRC.BIN").c_str(), Dos("COPY.BIN").c_str()), 0);
  EXPECT_EQ(test::ReadHostFile(Host("COPY.BIN")), source);
  EXPECT_EQ(CopyWholeFile(Dos("NONE.BIN").c_str(), Dos("C2.BIN").c_str()), kErrBadHandle);
  EXPECT_EQ(CopyWholeFile(Dos("SRC.BIN").c_str(), "Q:\\X.BIN"), kErrBadHandle);  // no such drive
  EXPECT_EQ(CopyWholeFile("", Dos("C3.BIN").c_str()), -1);
  EXPECT_EQ(CopyWholeFile(Dos("SRC.BIN").c_str(), ""), -1);
  EXPECT_EQ(CopyWholeFile(nullptr, Dos("C4.BIN").c_str()), -1);
  // Onto itself: creating the destination would empty the source.
  EXPECT_EQ(CopyWholeFile(Dos("SRC.BIN").c_str(), "c:\\src.bin"), -1);
  EXPECT_EQ(test::ReadHostFile(Host("SRC.BIN")), source);
  EXPECT_TRUE(OnlyPackageSlotOpen(-1));
  // A missing source must not leave an empty destination behind.
  EXPECT_FALSE(test::HostExists(Host("C2.BIN")));
}

// Drive D has 10000 bytes free for a source of 100000, so the destination can be created but not
// filled. That is why the result is -1 and not kErrBadHandle, and why there is a partial file to
// remove.
TEST_F(PackageTest, CopyWholeFileThatFailsLeavesNoPartialCopy) {
  test::WriteHostFile(Host("SRC.BIN"), test::Noise(100000, 4));
  host::DriveConfig small;
  small.root = root_ + "/SMALL";
  small.freeBytes = 10000;
  std::filesystem::create_directories(small.root);
  ASSERT_TRUE(host::MapDrive('D', small));
  EXPECT_EQ(CopyWholeFile(Dos("SRC.BIN").c_str(), "D:\\COPY.BIN"), -1);
  EXPECT_FALSE(test::HostExists(root_ + "/SMALL/COPY.BIN"));
}

}  // namespace
}  // namespace stub16
