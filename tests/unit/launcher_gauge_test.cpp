// The gauge painted to the pixel: blue up to value * width / 100, light gray
// from there, and only the last value drawn when several arrive before a
// repaint.
#include <gtest/gtest.h>

#include "launcher/gauge.h"
#include "launcher/win_include.h"

namespace stub16 {
namespace {

constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGray = 0xC0C0C0;

class LauncherGauge : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterGaugeClass(NULL);
    gauge_ = CreateWindow("ZUZOZUR", "User1", WS_POPUP | WS_VISIBLE, 0, 0, 214, 20, NULL, NULL, NULL, NULL);
    ASSERT_NE(gauge_, nullptr);
    RECT rc;
    GetClientRect(gauge_, &rc);
    ASSERT_EQ(rc.right, 214);
    ASSERT_EQ(rc.bottom, 20);
  }
  void TearDown() override { DestroyWindow(gauge_); }

  void Set(int value) { SendMessage(gauge_, WM_COMMAND, CMD_GAUGE_SET, value); }
  void Paint() { UpdateWindow(gauge_); }

  // Where blue ends: the first x that is not blue, checked on every row,
  // with every pixel either blue or light gray.
  int BlueUpTo() {
    HDC dc = GetDC(gauge_);
    int split = -1;
    for (int y = 0; y < 20; ++y) {
      int row = 214;
      for (int x = 0; x < 214; ++x) {
        COLORREF c = GetPixel(dc, x, y);
        EXPECT_TRUE(c == kBlue || c == kGray) << x << "," << y << " " << std::hex << c;
        if (c != kBlue && row == 214) row = x;
        if (x >= row) {
          EXPECT_EQ(c, kGray) << x << "," << y;
        }
      }
      if (y == 0) split = row;
      EXPECT_EQ(row, split) << y;
    }
    ReleaseDC(gauge_, dc);
    return split;
  }

  HWND gauge_ = NULL;
};

TEST_F(LauncherGauge, PaintsTheDonePartBlueAndTheRestLightGray) {
  const std::pair<int, int> cases[] = {{0, 0}, {100, 214}, {50, 107}, {33, 70}, {1, 2}, {99, 211}};
  for (const auto& [value, split] : cases) {
    Set(value);
    Paint();
    EXPECT_EQ(BlueUpTo(), split) << value;
  }
}

TEST_F(LauncherGauge, ValueAboveHundredPaintsFullAndIsStoredAsHundred) {
  Set(150);
  EXPECT_EQ(GaugeValue(), 150);
  Paint();
  EXPECT_EQ(BlueUpTo(), 214);
  EXPECT_EQ(GaugeValue(), 100);
}

TEST_F(LauncherGauge, TwoUpdatesBeforeARepaintDrawOnlyTheLast) {
  Set(0);
  Paint();
  Set(30);
  Set(70);
  EXPECT_EQ(BlueUpTo(), 0);  // nothing drawn until the repaint
  Paint();
  EXPECT_EQ(BlueUpTo(), 149);  // 70 * 214 / 100
}

// value * width once formed a 16-bit product, which goes negative beyond 327
// pixels; negative values paint as an empty gauge.
TEST(LauncherGaugeSplit, WideGaugesAndNegativeValuesStayInTheControl) {
  EXPECT_EQ(GaugeSplit(90, 400), 360);
  EXPECT_EQ(GaugeSplit(100, 1000), 1000);
  EXPECT_EQ(GaugeSplit(-5, 214), 0);
  EXPECT_EQ(GaugeSplit(50, 0), 0);
}

}  // namespace
}  // namespace stub16
