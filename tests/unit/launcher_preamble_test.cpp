// The preamble reader: finding the signature wherever the chunks split it,
// each field's failure message, and reading through the archive's own handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "launcher/package_info.h"
#include "launcher/preamble.h"
#include "services/services.h"
#include "tests/support/test_support.h"
#include "tests/unit/launcher_package_fixture.h"

namespace stub16 {
namespace {

// Feeds hand-built byte sequences and one sample package to the preamble reader, then checks the
// fields, the error text, the return value and the file position left behind. LocatePreamble only
// finds the signature in an open file, ReadPreambleFrom goes on to read the fields through the
// same handle, and ReadPreambleFields first opens the file named by modulePath as an archive.
// Scratch files go by two names: bytes are written under the Host path and opened under the Dos
// path. A test that opens a handle has to close it, since PKG.EXE is rewritten for the next case.
class PreambleTest : public test::ScratchTest {
 protected:
  // Writes the bytes as C:\PKG.EXE and opens it for reading.
  std::int16_t OpenPackage(const std::vector<std::uint8_t>& bytes) {
    test::WriteHostFile(Host("PKG.EXE"), bytes);
    return FileOpen(Dos("PKG.EXE").c_str(), kOpenRead);
  }
  // One member is enough. ReadPreambleFields refuses a file with no archive behind its preamble,
  // while ReadPreambleFrom works on the handle it is given and needs none.
  static std::vector<std::uint8_t> SmallArchive() {
    test::TestMember m;
    m.name = "DISK1/SETUP.EXE";
    m.data = test::Bytes("program");
    return test::MakeArchive({m});
  }
};

TEST_F(PreambleTest, ReadsEveryFieldOfTheSamplePackage) {
  PackageInfo package;
  package.modulePath.Assign(("Z:" + test::VectorFile("package-basic.exe")).c_str());
  ASSERT_EQ(ReadPreambleFields(package), 0) << package.errorText.Text();
  EXPECT_EQ(package.totalSize, 16500u);
  EXPECT_STREQ(package.product.Text(), "Sample Tools 2.1");
  EXPECT_EQ(package.promptFlag, 1);  // "Yes" holds no "false"
  EXPECT_STREQ(package.dialogTitle.Text(), "Sample Tools Setup");
  EXPECT_STREQ(package.dialogText.Text(), "This installs the sample tools on your computer.\n\nContinue?");
  EXPECT_STREQ(package.setupProgram.Text(), "App\\install.exe");
  EXPECT_STREQ(package.arguments.Text(), "/s /d");
  EXPECT_TRUE(package.errorText.Empty());
}

TEST_F(PreambleTest, ScanStopsRightBehindTheFirstSignatureWhereverChunksSplitIt) {
  // 8192-byte chunks: marks across the first boundary, at its edges, and in
  // a later chunk.
  for (std::size_t at : {std::size_t{0}, std::size_t{8188}, std::size_t{8189}, std::size_t{8190},
                         std::size_t{8191}, std::size_t{8192}, std::size_t{20000}}) {
    std::vector<std::uint8_t> bytes(at, 0x11);
    // At 8188 the mark ends exactly on the chunk boundary and at 8192 it starts a new chunk. At
    // 8189, 8190 and 8191 the boundary splits it 3+1, 2+2 and 1+3, so the match state has to
    // survive from one chunk to the next.
    bytes.insert(bytes.end(), test::kPreambleMark.begin(), test::kPreambleMark.end());
    bytes.resize(bytes.size() + 100, 0x22);
    bytes.insert(bytes.end(), test::kPreambleMark.begin(), test::kPreambleMark.end());  // a later one loses
    std::int16_t h = OpenPackage(bytes);
    ASSERT_GE(h, 0);
    EXPECT_EQ(LocatePreamble(h), 0) << at;
    // The scan reads whole chunks and so runs past the mark; it has to seek back. With the mark at
    // 0 the file is 108 bytes long, yet the position must be 4, where the total size begins.
    EXPECT_EQ(FileTell(h), static_cast<std::int32_t>(at + 4)) << at;
    FileClose(h);
  }
}

// A byte that breaks a match may itself be the first byte of the real one. In 67 67 57 04 02 the
// second 67 ends the first attempt; dropping it would leave 57 04 02 and miss the signature. The
// mark ends each sequence, so the expected position is the sequence's size.
TEST_F(PreambleTest, PartialMatchRestartsOnTheByteThatBrokeIt) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {0x67, 0x67, 0x57, 0x04, 0x02},
      {0x67, 0x57, 0x67, 0x57, 0x04, 0x02},
      {0x67, 0x57, 0x04, 0x67, 0x57, 0x04, 0x02},
  };
  for (const auto& bytes : cases) {
    std::int16_t h = OpenPackage(bytes);
    ASSERT_EQ(LocatePreamble(h), 0);
    EXPECT_EQ(FileTell(h), static_cast<std::int32_t>(bytes.size()));
    FileClose(h);
  }
  // The first four bytes are a member's signature, which differs from the preamble's in its last
  // byte alone; the three after it are a preamble mark cut off by the end of the file. Neither may
  // count.
  std::int16_t h = OpenPackage({0x67, 0x57, 0x04, 0x01, 0x67, 0x57, 0x04});
  EXPECT_EQ(LocatePreamble(h), -1);
  FileClose(h);
  EXPECT_EQ(LocatePreamble(std::int16_t{-1}), -1);
}

// The pointer to member lets one loop blank a single field while the others keep their defaults,
// so the message can only come from the blanked one. An empty string is refused here even though
// its length could be read.
TEST_F(PreambleTest, EachEmptyFieldFailsWithItsOwnMessage) {
  struct Case {
    std::string test::PreambleFields::*field;
    const char* message;
  };
  const Case cases[] = {
      {&test::PreambleFields::product, "Failed to read product from preamble"},
      {&test::PreambleFields::enable, "Failed to read enable dlg info from preamble"},
      {&test::PreambleFields::title, "Failed to read dialog title from preamble"},
      {&test::PreambleFields::text, "Failed to read dialog text from preamble"},
      {&test::PreambleFields::program, "Failed to read exe from preamble"},
  };
  for (const Case& c : cases) {
    test::PreambleFields f;
    f.*c.field = "";
    std::int16_t h = OpenPackage(test::Concat({test::PreambleBytes(f), SmallArchive()}));
    PackageInfo package;
    EXPECT_EQ(ReadPreambleFrom(h, package), -1);
    EXPECT_STREQ(package.errorText.Text(), c.message);
    FileClose(h);
  }
}

// The arguments are the one text that may be empty, as a setup program can be run without them.
// The default fields leave them empty, so only the total is set here.
TEST_F(PreambleTest, EmptyArgumentsAreNoFailure) {
  test::PreambleFields f;
  f.total = 99;
  std::int16_t h = OpenPackage(test::Concat({test::PreambleBytes(f), SmallArchive()}));
  PackageInfo package;
  ASSERT_EQ(ReadPreambleFrom(h, package), 0);
  EXPECT_TRUE(package.arguments.Empty());
  EXPECT_STREQ(package.setupProgram.Text(), "Disk1\\setup.exe");
  EXPECT_EQ(package.totalSize, 99u);
  FileClose(h);
}

// A length or size that is cut short is an error, but a text that is cut short is not. The reader
// therefore notices a cut inside a text only at the next length, and reports the field after it.
TEST_F(PreambleTest, CutOffFileFailsAtTheFirstLengthThatCannotBeRead) {
  test::PreambleFields f;
  f.arguments = "/S";
  const std::vector<std::uint8_t> full = test::PreambleBytes(f);
  // Offsets: 4 total, 8 product length, 10 product text (14), 24 enable length ...
  struct Case {
    std::size_t keep;
    const char* message;
  };
  const Case cases[] = {
      {0, "Failed to locate archive preamble"},
      {6, "Failed to read archive size from preamble"},
      {9, "Failed to read product from preamble"},
      {12, "Failed to read enable dlg info from preamble"},  // product text cut short: read as far as it goes
      {25, "Failed to read enable dlg info from preamble"},
      {31, "Failed to read dialog title from preamble"},
  };
  for (const Case& c : cases) {
    // Keeping 6 bytes leaves two of the total's four, and keeping 9 leaves one of the product
    // length's two. Keeping 25 leaves one byte of the enable length, which starts at 24.
    std::int16_t h = OpenPackage(std::vector<std::uint8_t>(full.begin(), full.begin() + c.keep));
    PackageInfo package;
    EXPECT_EQ(ReadPreambleFrom(h, package), -1) << c.keep;
    EXPECT_STREQ(package.errorText.Text(), c.message) << c.keep;
    FileClose(h);
  }
  // Only the arguments cut off: the run goes on, with what was read of them.
  std::int16_t h = OpenPackage(std::vector<std::uint8_t>(full.begin(), full.end() - 1));
  PackageInfo package;
  EXPECT_EQ(ReadPreambleFrom(h, package), 0);
  // Dropping the last byte leaves a stored length of 2 with one character behind it. The text must
  // end after that character and not take in whatever the buffer held.
  EXPECT_STREQ(package.arguments.Text(), "/");
  FileClose(h);
}

// The flag is 1 unless the text contains "false" in any case, anywhere in it. "no" and "0"
// therefore still ask the user, and "not false" does not.
TEST_F(PreambleTest, PromptFlagClearsOnlyForTextHoldingFalse) {
  const std::pair<const char*, int> cases[] = {{"False", 0}, {"FALSE", 0}, {"not false", 0},
                                               {"no", 1},    {"0", 1},     {"TRUE", 1}};
  for (const auto& [enable, flag] : cases) {
    test::PreambleFields f;
    f.enable = enable;
    std::int16_t h = OpenPackage(test::PreambleBytes(f));
    PackageInfo package;
    ASSERT_EQ(ReadPreambleFrom(h, package), 0);
    EXPECT_EQ(package.promptFlag, flag) << enable;
    FileClose(h);
  }
}

// A length of 65535 once gave a one-byte buffer for 65535 bytes of text.
TEST_F(PreambleTest, LongestStringGetsABufferForItsWholeLength) {
  // 65535 is the largest length two bytes can hold. With its terminator the text needs 65536
  // bytes, a size that wraps to 0 in 16 bits, so the buffer size has to be worked out in a wider
  // type.
  test::PreambleFields f;
  f.text = std::string(65535, 'T');
  std::int16_t h = OpenPackage(test::PreambleBytes(f));
  PackageInfo package;
  ASSERT_EQ(ReadPreambleFrom(h, package), 0);
  EXPECT_EQ(std::string(package.dialogText.Text()), f.text);
  // The field behind the long text shows that exactly 65535 bytes were consumed; one more or less
  // would garble the next length.
  EXPECT_STREQ(package.setupProgram.Text(), "Disk1\\setup.exe");
  FileClose(h);
}

// The preamble was once read through file handle 0, taken to be the archive.
TEST_F(PreambleTest, ReadsThroughTheArchiveHandleWhateverElseIsOpen) {
  test::WriteHostFile(Host("OTHER.TXT"), std::string("0123456789"));
  std::int16_t other = FileOpen(Dos("OTHER.TXT").c_str(), kOpenRead);
  // The test depends on this file getting handle 0, so that the archive must get a different one.
  // Without that, reading through a fixed handle 0 would pass unnoticed.
  ASSERT_EQ(other, 0);
  test::PreambleFields f;
  f.total = 7;
  // The 3000 bytes in front stand where a program's own code would, so the preamble has to be
  // searched for and is not at the start.
  test::WriteHostFile(Host("PKG.EXE"),
                      test::Concat({std::vector<std::uint8_t>(3000, 0x90), test::PreambleBytes(f), SmallArchive()}));
  PackageInfo package;
  package.modulePath.Assign(Dos("PKG.EXE").c_str());
  ASSERT_EQ(ReadPreambleFields(package), 0) << package.errorText.Text();
  EXPECT_EQ(package.totalSize, 7u);
  EXPECT_EQ(FileTell(other), 0);  // the other file was not read
  FileClose(other);
}

// ReadPreambleFields opens the module through the engine before it looks for the signature. A
// failed open gives the same message as a missing signature, even though both files here do hold a
// preamble.
TEST_F(PreambleTest, ModuleThatIsNoArchiveOrABusyEngineCannotBeRead) {
  test::WriteHostFile(Host("PLAIN.EXE"), test::PreambleBytes(test::PreambleFields{}));  // no archive behind
  PackageInfo plain;
  plain.modulePath.Assign(Dos("PLAIN.EXE").c_str());
  EXPECT_EQ(ReadPreambleFields(plain), -1);
  EXPECT_STREQ(plain.errorText.Text(), "Failed to locate archive preamble");

  test::WriteHostFile(Host("PKG.EXE"), test::Concat({test::PreambleBytes(test::PreambleFields{}), SmallArchive()}));
  // The open session keeps the engine occupied, so a second open of the same valid file fails
  // until Close.
  ArchiveSession first;
  ASSERT_EQ(first.Open(Dos("PKG.EXE").c_str()), 0);
  PackageInfo package;
  package.modulePath.Assign(Dos("PKG.EXE").c_str());
  EXPECT_EQ(ReadPreambleFields(package), -1);
  EXPECT_STREQ(package.errorText.Text(), "Failed to locate archive preamble");
  first.Close();
  // The same PackageInfo is used again after its failure, so an earlier error must not block a
  // later read.
  EXPECT_EQ(ReadPreambleFields(package), 0);  // the engine is free again
}

}  // namespace
}  // namespace stub16
