// The sink handle a test expands members into: every write is taken and
// nothing is kept, it holds a slot of the table until closed, and every
// operation but writing and closing refuses it.
#include <gtest/gtest.h>

#include "services/services.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class SinkTest : public test::ScratchTest {};

TEST_F(SinkTest, TakesEveryWriteAndRefusesTheRest) {
  const std::int16_t sink = FileOpenSink();
  ASSERT_GE(sink, 0);
  EXPECT_TRUE(FileIsSink(sink));
  const char bytes[] = "member data";
  EXPECT_EQ(FileWrite(sink, bytes, sizeof bytes), sizeof bytes);
  EXPECT_EQ(FilePutByte(0x1A5, sink), 0xA5);
  char back[4];
  EXPECT_EQ(FileRead(sink, back, sizeof back), 0);
  EXPECT_LT(FileTell(sink), 0);
  EXPECT_LT(FileSeek(sink, 0, 0), 0);
  EXPECT_LT(FileSizeWide(sink), 0);
  FileStatus status;
  EXPECT_EQ(FileStatOpen(sink, &status), kSvcBadHandle);
  EXPECT_EQ(FileClose(sink), 0);
  EXPECT_FALSE(FileIsSink(sink));
  EXPECT_EQ(FileClose(sink), kSvcBadHandle);
}

TEST_F(SinkTest, HoldsItsSlotUntilClosed) {
  const std::int16_t sink = FileOpenSink();
  ASSERT_GE(sink, 0);
  const std::int16_t file = FileOpen(Dos("A.TXT").c_str(), kOpenWrite | kOpenCreate);
  ASSERT_GE(file, 0);
  EXPECT_NE(file, sink);
  EXPECT_FALSE(FileIsSink(file));
  EXPECT_EQ(FileClose(file), 0);
  std::int16_t held[kFileSlots];
  int count = 0;
  for (std::int16_t h; (h = FileOpenSink()) >= 0;) held[count++] = h;
  EXPECT_EQ(count, kFileSlots - 1);
  EXPECT_EQ(FileOpenSink(), kSvcNoSlot);
  EXPECT_EQ(FileOpen(Dos("A.TXT").c_str(), kOpenRead), kSvcNoSlot);
  for (int i = 0; i < count; ++i) FileClose(held[i]);
  EXPECT_EQ(FileClose(sink), 0);
}

}  // namespace
}  // namespace stub16
