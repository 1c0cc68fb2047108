// What adding a file asks of the system: the text test of an open file gives
// the verdict the test by path gives, leaves the file at its start, and a
// small file is read from the disk once for both the test and its packing.
#include <gtest/gtest.h>

#include <string>

#include "building/add.h"
#include "building/add_internal.h"
#include "platform/host.h"
#include "services/services.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class AddReads : public test::ScratchTest {
 protected:
  // The whole file through the open handle as the packing reads it: up to
  // the first short read.
  static std::string ReadRest(std::int16_t handle) {
    std::string out;
    char block[3000];
    for (std::uint16_t got = sizeof block; got == sizeof block;) {
      got = FileRead(handle, block, sizeof block);
      out.append(block, got);
    }
    return out;
  }
};

// Lengths around the test's blocks and the stream's buffer; the last byte
// decides text against binary where the limits allow it.
TEST_F(AddReads, TheOpenTestAgreesWithTheTestByPathAndLeavesTheFileAtItsStart) {
  const std::size_t lengths[] = {1, 99, 4095, 4096, 4097, 8192, 65535, 65536, 65537, 200000};
  for (const std::size_t length : lengths) {
    for (const char last : {'\n', '\0', 'x'}) {
      std::string bytes(length, 'a');
      for (std::size_t at = 0; at + 40 < length; at += 40) bytes[at] = '\n';
      bytes[length - 1] = last;
      test::WriteHostFile(Host("F.DAT"), bytes);
      const std::string what = std::to_string(length) + " bytes ending in " + std::to_string(last);
      const std::int16_t handle = FileOpen(Dos("F.DAT").c_str(), kOpenRead);
      ASSERT_GE(handle, 0) << what;
      EXPECT_EQ(TextFlagsOfOpen(handle), TextFlagsOf(Dos("F.DAT").c_str())) << what;
      EXPECT_EQ(ReadRest(handle), bytes) << what;
      FileClose(handle);
    }
  }
}

TEST_F(AddReads, ASmallFileIsReadOnceForTheTestAndThePacking) {
  const std::string bytes(5000, 'a');
  test::WriteHostFile(Host("SMALL.TXT"), bytes);
  const std::int16_t handle = FileOpen(Dos("SMALL.TXT").c_str(), kOpenRead);
  ASSERT_GE(handle, 0);
  test::CountReadsFromHere();
  EXPECT_EQ(TextFlagsOfOpen(handle), kFlagBinary);  // no line feed
  EXPECT_EQ(ReadRest(handle), bytes);
  const int reads = test::ReadsCounted();
  FileClose(handle);
  // The bytes, then the end.
  EXPECT_LE(reads, 2);
}

}  // namespace
}  // namespace stub16
