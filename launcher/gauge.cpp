/*
 * Draws a progress bar as two rectangles that meet at a split column. A CMD_GAUGE_SET command
 * stores the value and invalidates the window, and the WM_PAINT that follows turns the value into
 * that column and fills both sides. The value is kept per process, not per window, so GaugeValue
 * can read it without a handle.
 */
#include "launcher/gauge.h"

namespace stub16 {

namespace {

std::int16_t gaugeValue = 0;

constexpr COLORREF kDoneColour = 0xFF0000;  // 0x00BBGGRR: pure blue

void PaintGauge(HWND hwnd) {
  // The stored value is lowered to 100 so that later paints agree.
  if (gaugeValue > 100) gaugeValue = 100;
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int x = GaugeSplit(gaugeValue, static_cast<int>(rc.right));

  // No background brush: the two parts together cover the client area.
  HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(LTGRAY_BRUSH));
  HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(NULL_PEN));
  Rectangle(hdc, x, rc.top, rc.right, rc.bottom);
  HBRUSH blue = CreateSolidBrush(kDoneColour);
  SelectObject(hdc, blue);
  Rectangle(hdc, rc.left, rc.top, x, rc.bottom);
  // The old brush goes back first because GDI does not delete a brush still selected into a device
  // context.
  SelectObject(hdc, oldBrush);
  SelectObject(hdc, oldPen);
  DeleteObject(blue);
  EndPaint(hwnd, &ps);
}

}  // namespace

std::int16_t GaugeValue() { return gaugeValue; }

int GaugeSplit(std::int16_t value, int width) {
  if (width <= 0) return 0;
  const std::int32_t v = value < 0 ? 0 : (value > 100 ? 100 : value);
  // Division truncates: value 50 at width 301 gives 15050 / 100 = 150.
  return static_cast<int>(v * static_cast<std::int32_t>(width) / 100);
}

void RegisterGaugeClass(HINSTANCE hInstance) {
  WNDCLASS wc;
  // The split depends on the width, so a resize must repaint the whole bar.
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = GaugeWndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = hInstance;
  wc.hIcon = NULL;
  wc.hCursor = LoadCursor(NULL, IDC_ARROW);
  wc.hbrBackground = NULL;
  wc.lpszMenuName = NULL;
  wc.lpszClassName = kGaugeClass;
  RegisterClass(&wc);
}

LRESULT CALLBACK GaugeWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
    case WM_DESTROY:
      return 0;
    case WM_PAINT:
      PaintGauge(hwnd);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == CMD_GAUGE_SET) {
        // The low word is read as signed: 0xFFFF is stored as -1 and drawn as an empty bar.
        gaugeValue = static_cast<std::int16_t>(LOWORD(lParam));
        InvalidateRect(hwnd, NULL, TRUE);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace stub16
