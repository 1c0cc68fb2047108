// Window geometry and painting requests, system metrics, cursors and icons.
#include <algorithm>

#include "platform/win/win_internal.h"

using namespace stub16::win;

// Converts between client and screen coordinates, moves windows, requests and triggers painting,
// and answers system metrics and cursor and icon handles. Stored rectangles include the frame, and
// a child's is relative to its parent's client area, so ClientOrigin supplies the offset wherever
// screen coordinates are needed. MoveWindow and InvalidateRect only mark a window for painting;
// UpdateWindow is what sends WM_PAINT.
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rc) {
  Window* w = LiveWindow(hwnd);
  if (!w || !rc) return FALSE;
  *rc = RECT{0, 0, ClientWidth(*w), ClientHeight(*w)};
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rc) {
  Window* w = LiveWindow(hwnd);
  if (!w || !rc) return FALSE;
  *rc = w->rect;
  if (const Window* parent = LiveWindow(w->parent); parent && (w->style & WS_CHILD)) {
    POINT o = ClientOrigin(*parent);
    rc->left += o.x;
    rc->right += o.x;
    rc->top += o.y;
    rc->bottom += o.y;
  }
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT p) {
  Window* w = LiveWindow(hwnd);
  if (!w || !p) return FALSE;
  POINT o = ClientOrigin(*w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT p) {
  Window* w = LiveWindow(hwnd);
  if (!w || !p) return FALSE;
  POINT o = ClientOrigin(*w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  Window* w = LiveWindow(hwnd);
  if (!w) return FALSE;
  // Measured before rect is overwritten, since WM_SIZE depends on the client area having changed.
  int oldWidth = ClientWidth(*w), oldHeight = ClientHeight(*w);
  bool moved = w->rect.left != x || w->rect.top != y;
  w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  int cw = ClientWidth(*w), ch = ClientHeight(*w);
  bool resized = cw != oldWidth || ch != oldHeight;
  if (moved) Send(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
  if (resized) Send(hwnd, WM_SIZE, 0, MAKELPARAM(cw, ch));
  // The handlers above may have destroyed the window, hence the new lookup. A changed size forces
  // a repaint even when repaint is false; a move alone does not.
  if ((w = LiveWindow(hwnd)) != nullptr && (repaint || resized)) Invalidate(*w, true);
  return TRUE;
}

// The rectangle is ignored: the whole window is marked, and an earlier request to erase stays in
// force when this one has erase false.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
  if (!hwnd) {  // every window, as for the desktop
    for (auto& [handle, w] : GetState().live) {
      if (w->alive) Invalidate(*w, erase != 0);
    }
    return TRUE;
  }
  Window* w = LiveWindow(hwnd);
  if (!w) return FALSE;
  Invalidate(*w, erase != 0);
  return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
  Window* w = LiveWindow(hwnd);
  if (!w) return FALSE;
  // A hidden window, or one with a hidden parent, keeps its needsPaint mark for later.
  if (w->needsPaint && IsShown(*w)) Send(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return kScreenWidth;
    case SM_CYSCREEN: return kScreenHeight;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDialogFrame;
    case SM_CYCAPTION: return kCaption;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 18;
    default: return 0;
  }
}

// Cursors and icons: no resources exist; the handles are distinct tokens.
HCURSOR WINAPI LoadCursor(HINSTANCE instance, LPCSTR name) {
  if (instance || !name || !IS_INTRESOURCE(name)) return nullptr;  // the program has no cursor resources
  // Identifier 0x7F00 gives the handle 0x7F007F00.
  return reinterpret_cast<HCURSOR>(0x7F000000u + reinterpret_cast<std::uintptr_t>(name));
}

HICON WINAPI LoadIcon(HINSTANCE instance, LPCSTR name) {
  if (!name) return nullptr;
  // Icons named by a string share the identifier 1, so with an instance they all get 0x7E000001.
  std::uintptr_t id = IS_INTRESOURCE(name) ? reinterpret_cast<std::uintptr_t>(name) : 1;
  return reinterpret_cast<HICON>((instance ? 0x7E000000u : 0x7D000000u) + id);
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  static HCURSOR current = nullptr;
  HCURSOR previous = current;
  current = cursor;
  return previous;
}

BOOL WINAPI MessageBeep(UINT) { return TRUE; }
