// What a stream keeps and finishes without asking the file again: the bytes
// a read-only stream read stay usable across a seek away and back, and a file
// being written takes its time and mode through the stream itself.
#include <string>

#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

using PlatformStreamReuse = test::ScratchTest;

TEST_F(PlatformStreamReuse, ReadOnlyStreamTakesItsBytesAgainAfterASeekAway) {
  std::string text(200000, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  test::WriteHostFile(Host("f"), text);
  host::Stream* s = host::Open(Dos("F").c_str(), "rb");
  ASSERT_NE(s, nullptr);
  test::CountReadsFromHere();
  EXPECT_EQ(host::GetByte(s), 'a');
  // The size asked through the end, then back into what was read.
  ASSERT_EQ(host::Seek(s, 0, 2), 0);
  EXPECT_EQ(host::Tell(s), 200000);
  ASSERT_EQ(host::Seek(s, 1000, 0), 0);
  EXPECT_EQ(host::GetByte(s), 'a' + 1000 % 26);
  char four[4];
  ASSERT_EQ(host::Seek(s, 30000, 0), 0);
  ASSERT_EQ(host::Read(s, four, 4), 4u);
  EXPECT_EQ(std::string(four, 4), text.substr(30000, 4));
  EXPECT_EQ(test::ReadsCounted(), 1);
  // Beyond the bytes held, the file is read.
  ASSERT_EQ(host::Seek(s, 150000, 0), 0);
  EXPECT_EQ(host::GetByte(s), 'a' + 150000 % 26);
  EXPECT_EQ(test::ReadsCounted(), 2);
  ASSERT_EQ(host::Seek(s, 10, 0), 0);
  EXPECT_EQ(host::GetByte(s), 'a' + 10);
  EXPECT_EQ(test::ReadsCounted(), 3);
  host::Close(s);
}

TEST_F(PlatformStreamReuse, AStreamThatWritesReadsWhatItWroteAfterASeekAway) {
  test::WriteHostFile(Host("f"), "0123456789");
  host::Stream* s = host::Open(Dos("F").c_str(), "r+b");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::GetByte(s), '0');
  ASSERT_EQ(host::Seek(s, 0, 2), 0);
  ASSERT_EQ(host::Seek(s, 2, 0), 0);
  EXPECT_EQ(host::PutByte(s, 'X'), 'X');
  ASSERT_EQ(host::Seek(s, 0, 2), 0);
  ASSERT_EQ(host::Seek(s, 2, 0), 0);
  EXPECT_EQ(host::GetByte(s), 'X');
  EXPECT_EQ(host::Close(s), 0);
}

TEST_F(PlatformStreamReuse, TimeAndModeGivenThroughTheStreamHoldOnceItIsClosed) {
  test::WriteHostFile(Host("by-path"), "");
  ASSERT_EQ(host::SetFileTime(Dos("BY-PATH").c_str(), 700000001), 0);
  host::Stat byPath;
  ASSERT_EQ(host::StatPath(Dos("BY-PATH").c_str(), &byPath), 0);

  host::Stream* s = host::Open(Dos("F").c_str(), "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(host::Write(s, "buffered", 8), 8u);  // still in the buffer
  EXPECT_EQ(host::SetStreamTime(s, 700000001), 0);
  const int moded = host::SetStreamMode(s, 0x8124);
  ASSERT_GE(moded, 0);
  EXPECT_EQ(host::Close(s), 0);
  if (moded == 1) {
    EXPECT_EQ(host::SetMode(Dos("F").c_str(), 0x8124), 0);
  }
  host::Stat st;
  ASSERT_EQ(host::StatPath(Dos("F").c_str(), &st), 0);
  EXPECT_EQ(st.size, 8u);
  EXPECT_EQ(st.mtime, byPath.mtime);
  EXPECT_TRUE(st.readOnly);
  EXPECT_EQ(host::SetMode(Dos("F").c_str(), 0x81B6), 0);

  // A stream that only reads cannot give either.
  s = host::Open(Dos("F").c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host::SetStreamTime(s, 700000001), -1);
  EXPECT_EQ(host::SetStreamMode(s, 0x8124), -1);
  host::Close(s);
}

}  // namespace
}  // namespace stub16
