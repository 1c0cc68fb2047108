// A progress gauge like the launcher's, for the stand-in's dialog and
// presenter tests: WM_COMMAND 1111 sets the value; painting draws the rest in
// light gray and the done part in blue with the null pen.
#pragma once

#include <cstdint>

#include "platform/win/windows.h"

namespace stub16::test {

inline std::int16_t g_gaugeValue = 0;

inline LRESULT CALLBACK TestGaugeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && wParam == 1111) {
    g_gaugeValue = static_cast<std::int16_t>(LOWORD(lParam));
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
  }
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wParam, lParam);
  if (g_gaugeValue > 100) g_gaugeValue = 100;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  int x = static_cast<std::int16_t>(g_gaugeValue * rc.right) / 100;
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  Rectangle(dc, x, rc.top, rc.right, rc.bottom);
  HBRUSH blue = CreateSolidBrush(0xFF0000);
  SelectObject(dc, blue);
  Rectangle(dc, rc.left, rc.top, x, rc.bottom);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(blue);
  EndPaint(hwnd, &ps);
  return 0;
}

inline bool RegisterTestGauge() {
  g_gaugeValue = 0;
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = TestGaugeProc;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = "ZuZozur";
  return RegisterClass(&wc) != 0;
}

}  // namespace stub16::test
