// The engine's events as the extraction dialog sees them: percentages of the
// preamble's total, held at 100, right for totals of any size, and a cancel
// request that stops the gauge.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/engine_base.h"
#include "launcher/extract_dialog.h"
#include "launcher/extract_internal.h"
#include "launcher/win_include.h"

namespace stub16 {
namespace {

// Plays the engine's part towards the extraction dialog's callbacks and records the WM_COMMAND
// messages they send to a probe window. The window procedure is a plain function without access to
// the fixture, so it stores them in this global, which is cleared before each test and before each
// member in Finish. The total and the callbacks have to be set before the first event. Progress
// adds up across events outside the member records, which is why the fixture resets the extraction
// state before and after each test.
std::vector<std::pair<WPARAM, LPARAM>> g_commands;

LRESULT CALLBACK RecordCommands(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    g_commands.emplace_back(wParam, lParam);
    return 0;
  }
  // Other messages need the default handling: a procedure that answered WM_NCCREATE with 0 would
  // make CreateWindow fail.
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

class LauncherProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetExtractionForTests();
    g_commands.clear();
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordCommands;
    wc.lpszClassName = "ProgressProbe";
    RegisterClass(&wc);
    window_ = CreateWindow("ProgressProbe", "", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(window_);
    ResetExtractionForTests();
  }

  // Percentages sent for members of these sizes finishing one after another.
  std::vector<LPARAM> Finish(std::uint32_t total, const std::vector<std::uint32_t>& sizes) {
    SetExtractionTotal(total);
    InstallCallbacks(window_, 1012, 1013, 1014);
    std::vector<LPARAM> out;
    for (std::uint32_t size : sizes) {
      MemberRecord r = FreshRecord();
      r.originalSize = size;
      // Clearing here ties the commands to this one member. They must have arrived by the time
      // OnEngineEvent returns.
      g_commands.clear();
      EXPECT_EQ(OnEngineEvent(&r, kEvExpanded, 0), 0);
      for (auto& [id, value] : g_commands) {
        if (id == 1012) out.push_back(value);
      }
    }
    return out;
  }

  HWND window_ = NULL;
};

TEST_F(LauncherProgress, PercentOfTheTotalAfterEachMember) {
  // 99590 * 100 / 4587497 is 2.17, and the fraction is dropped.
  EXPECT_EQ(Finish(4587497, {99590}), (std::vector<LPARAM>{2}));
}

TEST_F(LauncherProgress, TotalTooSmallHoldsTheGaugeAtHundred) {
  // The members add up to 600, 1200 and 1800 of 1000 bytes, which would be 60, 120 and 180 percent
  // without the limit.
  EXPECT_EQ(Finish(1000, {600, 600, 600}), (std::vector<LPARAM>{60, 100, 100}));
}

// bytes done * 100 once overflowed signed 32 bits above 21474836 bytes.
TEST_F(LauncherProgress, LargeTotalsStillGiveTheRightPercentage) {
  EXPECT_EQ(Finish(4000000000u, {1000000000u, 1000000000u, 1000000000u, 1000000000u}),
            (std::vector<LPARAM>{25, 50, 75, 100}));
  // 30000000 * 100 is 3000000000, beyond the signed 32-bit limit of 2147483647. The next call
  // passes a byte count that does not even fit 32 unsigned bits, and 125 percent is held at 100.
  EXPECT_EQ(ProgressPercent(30000000, 40000000), 75);
  EXPECT_EQ(ProgressPercent(5000000000ull, 4000000000u), 100);
}

// With no total there is nothing to divide by, so no gauge command is sent at all, not even one
// with 0.
TEST_F(LauncherProgress, ZeroTotalNeverMovesTheGauge) {
  EXPECT_TRUE(Finish(0, {10, 20}).empty());
}

// The three names are copied into the same buffer, so a change has to be found by comparing text,
// not pointers. The repeated A.TXT sends nothing, which leaves two commands for three events.
TEST_F(LauncherProgress, NameChangesAreReportedOncePerName) {
  InstallCallbacks(window_, 1012, 1013, 1014);
  MemberRecord r = FreshRecord();
  for (const char* name : {"C:\\OUT\\A.TXT", "C:\\OUT\\A.TXT", "C:\\OUT\\B.TXT"}) {
    std::strcpy(r.name, name);
    OnEngineEvent(&r, kEvExpandProgress, 512);
  }
  ASSERT_EQ(g_commands.size(), 2u);
  EXPECT_EQ(g_commands[0].first, 1013u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g_commands[1].second), "C:\\OUT\\B.TXT");
}

}  // namespace
}  // namespace stub16
