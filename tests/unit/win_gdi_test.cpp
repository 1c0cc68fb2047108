// GDI of the stand-in: painting onto a window's pixel surface.
#include "tests/unit/win_fixture.h"
#include "tests/unit/win_gauge_fixture.h"

namespace stub16::test {
namespace {

// Paints on a 214 x 20 window through one device context and reads single pixels back on both
// sides of each expected edge. The first tests draw directly with selected pens and brushes, and
// the last one drives the gauge's window procedure by messages. A COLORREF holds blue in its high
// byte, red in its low one, so 0xFF0000 is pure blue.
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGray = RGB(192, 192, 192);
constexpr COLORREF kWhite = RGB(255, 255, 255);

class WinGdiTest : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    ASSERT_TRUE(RegisterTestGauge());
    window_ = CreateWindow("ZuZozur", "", WS_POPUP | WS_VISIBLE, 0, 0, 214, 20, nullptr, nullptr, nullptr, nullptr);
    // Must hold before GetDC, which for a null window would give the context of the whole screen.
    ASSERT_NE(window_, nullptr);
    dc_ = GetDC(window_);
  }
  void TearDown() override {
    ReleaseDC(window_, dc_);
    WinTest::TearDown();
  }
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
};

TEST_F(WinGdiTest, NullPenRectangleStopsBeforeItsRightAndBottomEdges) {
  SelectObject(dc_, GetStockObject(NULL_PEN));
  SelectObject(dc_, GetStockObject(LTGRAY_BRUSH));
  // Right and bottom are exclusive: this covers columns 107 to 213 and rows 0 to 19.
  EXPECT_TRUE(Rectangle(dc_, 107, 0, 214, 20));
  HBRUSH blue = CreateSolidBrush(kBlue);
  // SelectObject returns the object it replaces, which is kept to be selected again before blue is
  // deleted.
  HGDIOBJ gray = SelectObject(dc_, blue);
  EXPECT_EQ(gray, GetStockObject(LTGRAY_BRUSH));
  EXPECT_TRUE(Rectangle(dc_, 0, 0, 107, 19));
  EXPECT_EQ(GetPixel(dc_, 106, 0), kBlue);
  EXPECT_EQ(GetPixel(dc_, 107, 0), kGray);
  EXPECT_EQ(GetPixel(dc_, 213, 19), kGray);
  EXPECT_EQ(GetPixel(dc_, 106, 18), kBlue);
  EXPECT_EQ(GetPixel(dc_, 106, 19), kWhite) << "the bottom edge stays unpainted";
  EXPECT_EQ(GetPixel(dc_, 214, 0), CLR_INVALID);
  Rectangle(dc_, 50, 5, 50, 15);  // empty: nothing at all
  EXPECT_EQ(GetPixel(dc_, 50, 5), kBlue);
  SelectObject(dc_, gray);
  EXPECT_TRUE(DeleteObject(blue));
}

TEST_F(WinGdiTest, PenRectangleDrawsItsOutlineInsideTheSameFigure) {
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  SelectObject(dc_, GetStockObject(WHITE_BRUSH));
  // The outline runs through columns and rows 0 and 9, inside the 10 x 10 figure, and the brush
  // fills what lies between.
  Rectangle(dc_, 0, 0, 10, 10);
  EXPECT_EQ(GetPixel(dc_, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 9, 9), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 5, 5), kWhite);
  SelectObject(dc_, GetStockObject(NULL_BRUSH));  // a hollow brush leaves the inside alone
  Rectangle(dc_, 20, 0, 30, 10);
  EXPECT_EQ(GetPixel(dc_, 20, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 25, 5), kWhite);
  RECT r{2, 2, 4, 4};
  EXPECT_EQ(FillRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH))), 1);
  EXPECT_EQ(GetPixel(dc_, 3, 3), kGray);
  EXPECT_EQ(GetPixel(dc_, 4, 4), kWhite);
}

TEST_F(WinGdiTest, SelectedBrushCannotBeDeletedAndStockObjectsSurviveDeletion) {
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ old = SelectObject(dc_, brush);
  EXPECT_FALSE(DeleteObject(brush));
  SelectObject(dc_, old);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(brush)) << "a handle is gone once deleted";
  EXPECT_EQ(SelectObject(dc_, brush), nullptr);
  // Deleting a stock object reports success but has no effect, as the next selection shows.
  EXPECT_TRUE(DeleteObject(GetStockObject(LTGRAY_BRUSH)));
  EXPECT_NE(SelectObject(dc_, GetStockObject(LTGRAY_BRUSH)), nullptr);
}

TEST_F(WinGdiTest, GaugePaintsItsValueAcrossTheClientArea) {
  struct Case {
    int value;
    int blueUpTo;  // first gray pixel
  };
  // Gauge 214 pixels wide: x = value * 214 / 100.
  const Case cases[] = {{0, 0}, {33, 70}, {50, 107}, {100, 214}, {150, 214}};
  for (const Case& c : cases) {
    SendMessage(window_, WM_COMMAND, 1111, c.value);
    // The command only marks the window for repainting; this makes it paint before the pixels are
    // read.
    UpdateWindow(window_);
    for (int x : {c.blueUpTo - 1, c.blueUpTo}) {
      // At 0 there is no blue column and at 214 no gray one, so the neighbour outside the window
      // is skipped.
      if (x < 0 || x >= 214) continue;
      EXPECT_EQ(GetPixel(dc_, x, 10), x < c.blueUpTo ? kBlue : kGray) << "value " << c.value << " x " << x;
    }
  }
  EXPECT_EQ(g_gaugeValue, 100) << "painting lowers a value above 100";
}

}  // namespace
}  // namespace stub16::test
