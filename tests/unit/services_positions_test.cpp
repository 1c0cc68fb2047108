// Positions past the 32-bit range, on a sparse file of a little over 2 GiB:
// FileTell and FileSeek cannot tell them and say so, a failed seek leaves
// the file where it was, and the wide forms tell them exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "services/services.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class ServicesPositions : public test::ScratchTest {};

TEST_F(ServicesPositions, PositionsPastTwoGibibytes) {
  constexpr std::int64_t kSize = 0x80000010;  // 2 GiB + 16
  test::WriteHostFile(Host("BIG.BIN"), std::string("head"));
  std::error_code ec;
  std::filesystem::resize_file(Host("BIG.BIN"), static_cast<std::uintmax_t>(kSize), ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::int16_t h = FileOpen(Dos("BIG.BIN").c_str(), kOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileSizeWide(h), kSize);

  ASSERT_EQ(FileSeek(h, 0x7FFFFFF0, 0), 0x7FFFFFF0);
  // Each of these would land past 0x7FFFFFFF: refused, and the file stays.
  EXPECT_EQ(FileSeek(h, 0x20, 1), -1);
  EXPECT_EQ(FileTell(h), 0x7FFFFFF0);
  EXPECT_EQ(FileSeek(h, 0, 2), -1);
  EXPECT_EQ(FileTell(h), 0x7FFFFFF0);
  EXPECT_EQ(FileTellWide(h), 0x7FFFFFF0);
  EXPECT_EQ(FileSizeWide(h), kSize);  // and telling the size moves nothing
  EXPECT_EQ(FileTell(h), 0x7FFFFFF0);

  // Reading on past the range: only the wide form can tell where it is.
  std::uint8_t buffer[32];
  EXPECT_EQ(FileRead(h, buffer, sizeof buffer), sizeof buffer);
  EXPECT_EQ(FileTell(h), -1);
  EXPECT_EQ(FileTellWide(h), 0x80000010);
  FileClose(h);

  EXPECT_EQ(FileTellWide(-1), -1);
  EXPECT_EQ(FileSizeWide(kFileSlots), -1);
}

}  // namespace
}  // namespace stub16
