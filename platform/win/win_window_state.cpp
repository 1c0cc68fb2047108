// Window state: visibility, enabling, parents and focus, window longs, text.
#include <cstring>

#include "platform/win/win_internal.h"

using namespace stub16::win;

// Reads and changes the state kept in a window's record: visibility, enabling, focus, the indexed
// window longs and the text. Changes that a program must hear of go through Send, and text calls
// are pure messages, so the window's procedure decides the answer. The four window long calls
// share GetLong and SetLong, which try the named fields first, then the dialog's fields, then the
// class's extra bytes. Calls on a dead handle change nothing.
BOOL WINAPI IsWindowVisible(HWND hwnd) {
  Window* w = LiveWindow(hwnd);
  return w && IsShown(*w);
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  Window* w = LiveWindow(hwnd);
  return w && w->enabled;
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  Window* w = LiveWindow(hwnd);
  if (!w) return FALSE;
  BOOL was = w->visible;
  bool show = cmd != SW_HIDE;
  if (show != static_cast<bool>(was)) {
    // Sent while the old state still holds. The handler may destroy the window, so it is looked up
    // again before the record is changed.
    Send(hwnd, WM_SHOWWINDOW, show, 0);
    if (!(w = LiveWindow(hwnd))) return was;
    w->visible = show;
    if (show) Invalidate(*w, true);
    w->style = show ? (w->style | WS_VISIBLE) : (w->style & ~static_cast<DWORD>(WS_VISIBLE));
  }
  return was;
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = LiveWindow(hwnd);
  if (!w) return FALSE;
  BOOL wasDisabled = !w->enabled;
  if (static_cast<bool>(enable) != w->enabled) {
    w->enabled = enable != 0;
    w->style = enable ? (w->style & ~static_cast<DWORD>(WS_DISABLED)) : (w->style | WS_DISABLED);
    // A disabled window loses the focus without WM_KILLFOCUS, and before it sees WM_ENABLE.
    if (!enable && GetState().focus == hwnd) GetState().focus = nullptr;
    Send(hwnd, WM_ENABLE, enable != 0, 0);
  }
  return wasDisabled;
}

// An owner is reported only for WS_POPUP windows; an overlapped window with an owner gives null.
HWND WINAPI GetParent(HWND hwnd) {
  Window* w = LiveWindow(hwnd);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND WINAPI SetFocus(HWND hwnd) {
  State& s = GetState();
  HWND previous = s.focus;
  if (hwnd && !LiveWindow(hwnd)) return nullptr;
  if (hwnd == previous) return previous;
  // Stored before the messages, so GetFocus already returns the new window inside WM_KILLFOCUS. If
  // that handler destroys hwnd, the second Send finds no live window and does nothing.
  s.focus = hwnd;
  if (previous) Send(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND WINAPI GetFocus() { return GetState().focus; }

HWND WINAPI GetActiveWindow() {
  // The most recent shown top-level window.
  HWND active = nullptr;
  // Later matches replace earlier ones, so the last match in the table's order is returned.
  for (auto& [handle, w] : GetState().live) {
    if (w->alive && !(w->style & WS_CHILD) && w->visible) active = w->handle;
  }
  return active;
}

HWND WINAPI GetDesktopWindow() { return nullptr; }

namespace {

LONG_PTR ReadExtra(const Window& w, int index, std::size_t size) {
  // The whole value must fit: with 8 extra bytes, index 4 works for a 4-byte LONG (4 + 4 = 8) but
  // not for an 8-byte LONG_PTR (4 + 8 = 12).
  if (index < 0 || static_cast<std::size_t>(index) + size > w.extra.size()) return 0;
  if (size == sizeof(LONG)) {
    LONG v;
    std::memcpy(&v, w.extra.data() + index, sizeof v);
    return v;
  }
  LONG_PTR v;
  // memcpy because index is a byte offset and need not be aligned for the type.
  std::memcpy(&v, w.extra.data() + index, sizeof v);
  return v;
}

bool WriteExtra(Window& w, int index, LONG_PTR value, std::size_t size) {
  if (index < 0 || static_cast<std::size_t>(index) + size > w.extra.size()) return false;
  if (size == sizeof(LONG)) {
    LONG v = static_cast<LONG>(value);
    std::memcpy(w.extra.data() + index, &v, sizeof v);
  } else {
    std::memcpy(w.extra.data() + index, &value, sizeof value);
  }
  return true;
}

// The dialog fields behind the non-negative indexes of a dialog window:
// DWL_* for the 32-bit calls, DWLP_* for the pointer-sized ones.
LONG_PTR* DialogField(Window& w, int index, bool pointerSized) {
  if (!w.dialog) return nullptr;
  // The flag matters because the offsets depend on pointer size: in a 64-bit build 8 is DWL_USER
  // for the 32-bit calls but DWLP_DLGPROC for the others.
  if (index == (pointerSized ? DWLP_MSGRESULT : DWL_MSGRESULT)) return &w.dialog->msgResult;
  if (index == (pointerSized ? DWLP_USER : DWL_USER)) return &w.dialog->user;
  return nullptr;
}

LONG_PTR GetLong(HWND hwnd, int index, bool pointerSized) {
  Window* w = LiveWindow(hwnd);
  if (!w) {
    GetState().lastError = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  switch (index) {
    case GWL_USERDATA: return w->userData;
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWL_ID: return w->id;
    // The 32-bit calls get 0 for pointers and handles, since a LONG cannot hold a 64-bit one.
    case GWLP_WNDPROC: return pointerSized ? reinterpret_cast<LONG_PTR>(w->proc) : 0;
    case GWLP_HINSTANCE: return pointerSized ? reinterpret_cast<LONG_PTR>(w->instance) : 0;
    case GWLP_HWNDPARENT: return pointerSized ? reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner) : 0;
    default: break;
  }
  if (LONG_PTR* field = DialogField(*w, index, pointerSized)) return *field;
  if (w->dialog && pointerSized && index == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dialog->proc);
  // In a dialog, an offset below 30 that matched no field above reads as 0 and does not reach the
  // extra bytes.
  if (w->dialog && index < 30) return 0;
  return ReadExtra(*w, index, pointerSized ? sizeof(LONG_PTR) : sizeof(LONG));
}

LONG_PTR SetLong(HWND hwnd, int index, LONG_PTR value, bool pointerSized) {
  Window* w = LiveWindow(hwnd);
  if (!w) {
    GetState().lastError = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  // Read before the change, through the same index rules. An old value of 0 looks the same as a
  // failure, so lastError has to tell them apart.
  LONG_PTR old = GetLong(hwnd, index, pointerSized);
  switch (index) {
    case GWL_USERDATA: w->userData = value; return old;
    case GWL_STYLE: w->style = static_cast<DWORD>(value); return old;
    case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); return old;
    case GWL_ID: w->id = static_cast<int>(value); return old;
    case GWLP_WNDPROC:
      // Takes effect with the next message, as Send reads proc each time. A null value or a 32-bit
      // call leaves the procedure as it was.
      if (pointerSized && value) w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    default: break;
  }
  if (LONG_PTR* field = DialogField(*w, index, pointerSized)) {
    *field = value;
    return old;
  }
  if (w->dialog && pointerSized && index == DWLP_DLGPROC) {
    w->dialog->proc = reinterpret_cast<DLGPROC>(value);
    return old;
  }
  // Also reached by negative indexes not handled above, such as GWLP_HINSTANCE, which WriteExtra
  // rejects.
  if (!WriteExtra(*w, index, value, pointerSized ? sizeof(LONG_PTR) : sizeof(LONG))) {
    GetState().lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  return old;
}

}  // namespace

// Keeps the low 32 bits only: user data of 0x100000005 stored by the pointer-sized call comes back
// as 5.
LONG WINAPI GetWindowLong(HWND hwnd, int index) { return static_cast<LONG>(GetLong(hwnd, index, false)); }
LONG WINAPI SetWindowLong(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetLong(hwnd, index, value, false));
}
LONG_PTR WINAPI GetWindowLongPtr(HWND hwnd, int index) { return GetLong(hwnd, index, true); }
LONG_PTR WINAPI SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) { return SetLong(hwnd, index, value, true); }

BOOL WINAPI SetWindowText(HWND hwnd, LPCSTR text) {
  if (!LiveWindow(hwnd)) return FALSE;
  return Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int WINAPI GetWindowText(HWND hwnd, LPSTR out, int max) {
  if (!out || max <= 0) return 0;
  // Leaves an empty string for the caller when the window is dead or its procedure does not answer
  // WM_GETTEXT.
  out[0] = '\0';
  if (!LiveWindow(hwnd)) return 0;
  return static_cast<int>(Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(out)));
}

// Needs no check of its own, because Send gives 0 for a dead window.
int WINAPI GetWindowTextLength(HWND hwnd) { return static_cast<int>(Send(hwnd, WM_GETTEXTLENGTH, 0, 0)); }
