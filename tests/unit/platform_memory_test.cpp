// The allocator's fault plan and hook, and the wsprintf stand-in.
#include <climits>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

// Checks which allocations the fault plan and the hook refuse, how the allocator counts, and what
// the formatter writes into a fixed buffer. Plan and hook stay in force across calls, so TearDown
// clears both; the formatting tests need no such cleanup and use no fixture.
class PlatformMemory : public ::testing::Test {
 protected:
  void TearDown() override {
    host::FailAllocations(0, 0);
    host::SetAllocHook(nullptr);
  }
  // Which of the next n allocations succeed.
  static std::string Pattern(int n) {
    // Each block is freed before the next is requested, so a run leaves the live count as it was.
    std::string out;
    for (int i = 0; i < n; ++i) {
      void* p = host::Alloc(16);
      out += p ? '+' : '-';
      host::Free(p);
    }
    return out;
  }
};

TEST_F(PlatformMemory, PlanCountsFromItsOwnCall) {
  Pattern(3);  // earlier allocations must not shift the plan
  // Refuses three allocations in a row starting with the second, so 2, 3 and 4 fail. Without a
  // second argument, as below, just one fails; with a count of 0, none does.
  host::FailAllocations(2, 3);
  EXPECT_EQ(Pattern(6), "+---++");
  host::FailAllocations(1);
  EXPECT_EQ(Pattern(3), "-++");
  host::FailAllocations(4, 0);
  EXPECT_EQ(Pattern(5), "+++++");
}

// The count of blocks handed out is what the fault suites' leak check reads:
// refused allocations and null frees must not move it.
TEST_F(PlatformMemory, LiveCountFollowsBlocksHandedOutAndTakenBack) {
  // Compared as differences, since blocks may already be live when the test starts.
  const std::uint64_t live = host::LiveAllocations();
  void* a = host::Alloc(8);
  void* b = host::Alloc(0);
  EXPECT_EQ(host::LiveAllocations(), live + 2);
  host::FailAllocations(1);
  EXPECT_EQ(host::Alloc(8), nullptr);
  EXPECT_EQ(host::LiveAllocations(), live + 2);
  host::Free(nullptr);
  host::Free(a);
  EXPECT_EQ(host::LiveAllocations(), live + 1);
  host::Free(b);
  EXPECT_EQ(host::LiveAllocations(), live);
}

std::vector<std::pair<std::size_t, std::uint64_t>> g_seen;
bool RefuseBig(std::size_t size, std::uint64_t index) {
  g_seen.emplace_back(size, index);
  return size > 1000;
}

TEST_F(PlatformMemory, HookSeesEverySizeAndProcessWideNumber) {
  host::SetAllocHook(RefuseBig);
  std::uint64_t before = host::AllocationCount();
  void* small = host::Alloc(10);
  void* big = host::Alloc(5000);
  void* none = host::Alloc(0);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(big, nullptr);
  EXPECT_NE(none, nullptr);  // a zero-byte block is a block
  host::Free(small);
  host::Free(none);
  host::Free(nullptr);
  // Frees are not reported to the hook, while the refused block is, and it uses up a number like
  // the others.
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0], std::make_pair(std::size_t{10}, before + 1));
  EXPECT_EQ(g_seen[1], std::make_pair(std::size_t{5000}, before + 2));
  EXPECT_EQ(host::AllocationCount(), before + 3);
  host::SetAllocHook(nullptr);
  EXPECT_EQ(Pattern(1), "+");
}

TEST(PlatformFormat, ConversionsFlagsAndWidths) {
  char out[1100];
  // FormatString is called as an argument, so out is already filled when the body reads it.
  auto check = [&](const std::string& expected, int length) {
    EXPECT_EQ(std::string(out), expected);
    EXPECT_EQ(length, static_cast<int>(expected.size()));
  };
  check("CX00001.$$$", host::FormatString(out, "CX%05u.$$$", 1u));
  check("65535", host::FormatString(out, "%05u", 65535u));
  // The sign counts towards the width: -5 in four places is "-005".
  check("-5|-005|  -5|-5  |", host::FormatString(out, "%d|%04d|%4d|%-4d|", -5, -5, -5, -5));
  check("ff FF 0xff 00ff", host::FormatString(out, "%x %X %#x %04x", 255u, 255u, 255u, 255u));
  // The expected text is computed because long has 32 bits on some hosts and 64 on others.
  check(std::to_string(LONG_MIN) + " " + std::to_string(ULONG_MAX),
        host::FormatString(out, "%ld %lu", LONG_MIN, ULONG_MAX));
  check("-2147483648 4294967295", host::FormatString(out, "%i %u", INT_MIN, 4294967295u));
  check("[  ab][ab  ][ab][(null)]", host::FormatString(out, "[%4s][%-4s][%.2s][%s]", "ab", "ab", "abc",
                                                       static_cast<const char*>(nullptr)));
  // An unknown conversion loses its percent sign and keeps its letter; a lone percent sign at the
  // end of the format disappears.
  check("x|  y|100%|q", host::FormatString(out, "%c|%3c|100%%|%q", 'x', 'y'));
  check("007", host::FormatString(out, "%.3d", 7));
  check("end", host::FormatString(out, "end%"));
}

TEST(PlatformFormat, OutputStopsAtTheBufferLimit) {
  std::vector<char> out(2000, '#');
  std::string longText(1500, 'a');
  // The text alone overruns the limit of 1023 characters plus terminator, so the number adds
  // nothing. The '#' filling shows that no byte past the terminator was touched.
  EXPECT_EQ(host::FormatString(out.data(), "%s%d", longText.c_str(), 12345), 1023);
  EXPECT_EQ(out[1023], '\0');
  EXPECT_EQ(out[1024], '#');
  // Padding from a field width is held to the same limit as text.
  EXPECT_EQ(host::FormatString(out.data(), "%2000d", 1), 1023);
}

}  // namespace
}  // namespace stub16
