// The window manager's record, window classes, creating and destroying
// windows, DefWindowProc.
#include <algorithm>
#include <cstring>

#include "platform/win/win_internal.h"
#include "platform/win/win_presenter.h"

namespace stub16::win {
namespace {

// Keeps the window classes, window records and focus in one shared State and delivers messages by
// calling window procedures directly. FindClass resolves a name to a class record, CreateWindowEx
// builds a Window from it and sends WM_NCCREATE, then WM_CREATE, and DefWindowProc answers what a
// procedure passes on. The windows table owns the records, while live indexes those not yet
// destroyed, so LiveWindow tells a usable handle from a dead one. Send may run program code that
// destroys windows, so a Window pointer must be looked up again after it.
std::string UpperName(const char* name) {
  std::string s = name ? name : "";
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

// The predefined classes named by their atoms in dialog templates.
const char* AtomClassName(LPCSTR name) {
  switch (reinterpret_cast<std::uintptr_t>(name)) {
    case 0x0080: return "BUTTON";
    case 0x0081: return "EDIT";
    case 0x0082: return "STATIC";
    case 0x8002: return "#32770";
    default: return nullptr;
  }
}

struct Frame {
  int side = 0;  // left and right
  int top = 0;
  int bottom = 0;
};

// The first border kind that matches wins: thick, then dialog, then plain. WS_CAPTION is WS_BORDER
// and WS_DLGFRAME together, so the last dialog test holds only when WS_DLGFRAME is set without
// WS_BORDER.
Frame FrameOf(const Window& w) {
  Frame f;
  bool dialogFrame = (w.exStyle & WS_EX_DLGMODALFRAME) ||
                     (w.cls && w.cls->kind == ControlKind::Dialog && (w.style & DS_MODALFRAME)) ||
                     (w.style & WS_CAPTION) == WS_DLGFRAME;
  if (w.style & WS_THICKFRAME) {
    f.side = kThickFrame;
  } else if (dialogFrame) {
    f.side = kDialogFrame;
  } else if (w.style & WS_BORDER) {
    f.side = kBorder;
  }
  f.top = f.bottom = f.side;
  // kCaption already counts one border line, so kBorder comes off: a plain bordered window with a
  // caption gets kBorder + kCaption - kBorder = kCaption at the top.
  if ((w.style & WS_CAPTION) == WS_CAPTION) f.top += kCaption - kBorder;
  return f;
}

// Also undoes a creation that a procedure refused. A handler may destroy the same window from
// inside Send, so the record is looked up after each message and the rest is skipped when the
// nested call has finished the work.
void DestroyTree(HWND hwnd) {
  Window* w = LiveWindow(hwnd);
  if (!w) return;
  Send(hwnd, WM_DESTROY, 0, 0);
  // Children go after their parent has seen WM_DESTROY, as on Windows.
  w = LiveWindow(hwnd);
  if (!w) return;
  // A copy, because each child removes itself from this window's children list as it goes, which
  // would invalidate a loop over the list.
  std::vector<HWND> children = w->children;
  for (HWND child : children) DestroyTree(child);
  Send(hwnd, WM_NCDESTROY, 0, 0);
  w = LiveWindow(hwnd);
  if (!w) return;
  State& s = GetState();
  if (s.focus == hwnd) s.focus = nullptr;
  ReleaseWindowDCs(hwnd);
  // From here LiveWindow and Send treat the handle as dead, but the record stays in windows, so w
  // remains valid below.
  w->alive = false;
  s.live.erase(reinterpret_cast<std::uintptr_t>(hwnd));
  w->visible = false;
  w->needsPaint = false;
  w->surface = Surface();
  w->children.clear();
  if (Window* parent = LiveWindow(w->parent)) {
    auto& list = parent->children;
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
  }
}

}  // namespace

State& GetState() {
  static State state;
  return state;
}

// Assigning a new State frees the window records without sending WM_DESTROY, so Window and
// ClassRecord pointers kept from before must not be used.
void ResetWindowManager() {
  State& s = GetState();
  s = State();
  EnsureSystemClasses();
}

Window* FindRecord(HWND hwnd) {
  State& s = GetState();
  auto it = s.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == s.windows.end() ? nullptr : it->second.get();
}

Window* LiveWindow(HWND hwnd) {
  Window* w = FindRecord(hwnd);
  return w && w->alive ? w : nullptr;
}

// "Button" is looked up as "BUTTON", and the atom 0x0081 as "EDIT". An atom outside
// AtomClassName's table gives null.
const ClassRecord* FindClass(const char* name) {
  EnsureSystemClasses();
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    name = AtomClassName(name);
    if (!name) return nullptr;
  }
  State& s = GetState();
  auto it = s.classes.find(UpperName(name));
  return it == s.classes.end() ? nullptr : &it->second;
}

void EnsureSystemClasses() {
  State& s = GetState();
  if (s.classes.count("STATIC")) return;
  struct System {
    const char* name;
    WNDPROC proc;
    ControlKind kind;
    int extra;
  };
  const System kSystem[] = {
      {"STATIC", StaticWindowProc, ControlKind::Static, 0},
      {"BUTTON", ButtonWindowProc, ControlKind::Button, 0},
      {"EDIT", EditWindowProc, ControlKind::Edit, 0},
      {"#32770", DialogWindowProc, ControlKind::Dialog, 30},
  };
  for (const System& k : kSystem) {
    ClassRecord& c = s.classes[k.name];
    c.name = k.name;
    c.system = true;
    c.kind = k.kind;
    c.wc.style = CS_HREDRAW | CS_VREDRAW;
    c.wc.lpfnWndProc = k.proc;
    c.wc.cbWndExtra = k.extra;
    // Points into the record's own string, so name has to be set first and left unchanged
    // afterwards.
    c.wc.lpszClassName = c.name.c_str();
  }
}

void OuterSize(const Window& probe, int clientWidth, int clientHeight, int* width, int* height) {
  Frame f = FrameOf(probe);
  *width = clientWidth + 2 * f.side;
  *height = clientHeight + f.top + f.bottom;
}

int ClientWidth(const Window& w) {
  Frame f = FrameOf(w);
  return std::max<LONG>(0, w.rect.right - w.rect.left - 2 * f.side);
}

int ClientHeight(const Window& w) {
  Frame f = FrameOf(w);
  return std::max<LONG>(0, w.rect.bottom - w.rect.top - f.top - f.bottom);
}

// A child's rect is relative to its parent's client area, so the origins are added up the chain: a
// frameless child at (10, 20) in a parent whose client area starts at (100, 80) starts at (110,
// 100) on the screen.
POINT ClientOrigin(const Window& w) {
  Frame f = FrameOf(w);
  POINT p{w.rect.left + f.side, w.rect.top + f.top};
  if (const Window* parent = LiveWindow(w.parent); parent && (w.style & WS_CHILD)) {
    POINT o = ClientOrigin(*parent);
    p.x += o.x;
    p.y += o.y;
  }
  return p;
}

bool IsShown(const Window& w) {
  if (!w.visible) return false;
  if (!(w.style & WS_CHILD)) return true;
  const Window* parent = LiveWindow(w.parent);
  return parent && IsShown(*parent);
}

void Invalidate(Window& w, bool erase) {
  w.needsPaint = true;
  w.needsErase = w.needsErase || erase;
}

// Returns after the procedure has run. A dead handle gives 0, which CreateWindowEx reads as a
// refusal of WM_NCCREATE.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = LiveWindow(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, msg, wParam, lParam);
}

}  // namespace stub16::win

using namespace stub16::win;

// ---------------------------------------------------------------------------
// Classes.

ATOM WINAPI RegisterClass(const WNDCLASS* wc) {
  EnsureSystemClasses();
  State& s = GetState();
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpfnWndProc) {
    s.lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::string key;
  for (const char* c = wc->lpszClassName; *c; ++c) key += (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 32) : *c;
  auto found = s.classes.find(key);
  if (found != s.classes.end() && !found->second.system) {
    s.lastError = ERROR_CLASS_ALREADY_EXISTS;
    return 0;
  }
  ClassRecord& c = s.classes[key];
  c = ClassRecord();
  c.name = wc->lpszClassName;
  c.wc = *wc;
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c.menuName = wc->lpszMenuName;
  // The copy of *wc still points at the caller's strings, which need not outlive this call, so the
  // pointers are moved to the record's own copies.
  c.wc.lpszClassName = c.name.c_str();
  if (!c.menuName.empty()) c.wc.lpszMenuName = c.menuName.c_str();
  // An atom: any nonzero value unique to the class will do.
  return static_cast<ATOM>(0xC000 + std::distance(s.classes.begin(), s.classes.find(key)));
}

// Refused while a live window uses the class, because Window::cls points straight at the record
// that is erased here.
BOOL WINAPI UnregisterClass(LPCSTR name, HINSTANCE) {
  State& s = GetState();
  const ClassRecord* c = FindClass(name);
  if (!c || c->system) return FALSE;
  for (auto& [handle, w] : s.live) {
    if (w->alive && w->cls == c) return FALSE;  // still in use
  }
  std::string key;
  for (const char* p = c->name.c_str(); *p; ++p) key += (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 32) : *p;
  s.classes.erase(key);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Windows.

HWND WINAPI CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                           int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  State& s = GetState();
  const ClassRecord* cls = FindClass(className);
  if (!cls) {
    s.lastError = ERROR_CLASS_DOES_NOT_EXIST;
    return nullptr;
  }
  if ((style & WS_CHILD) && !LiveWindow(parent)) {
    s.lastError = ERROR_INVALID_WINDOW_HANDLE;
    return nullptr;
  }
  auto record = std::make_unique<Window>();
  Window& w = *record;
  w.handle = reinterpret_cast<HWND>(s.nextHandle);
  s.nextHandle += 4;
  w.order = s.nextOrder++;
  w.cls = cls;
  w.proc = cls->wc.lpfnWndProc;
  w.style = style;
  w.exStyle = exStyle;
  w.instance = instance;
  if (style & WS_CHILD) {
    w.parent = parent;
    w.id = static_cast<int>(reinterpret_cast<std::uintptr_t>(menu));
  } else {
    w.owner = parent;
  }
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = kScreenWidth * 3 / 4;
    height = kScreenHeight * 3 / 4;
  }
  w.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  w.extra.assign(static_cast<std::size_t>(std::max(0, cls->wc.cbWndExtra)), 0);
  HWND hwnd = w.handle;
  // Both tables are filled before the first message, since Send finds its target through
  // LiveWindow. The plain pointer stays good because moving the unique_ptr does not move the
  // Window.
  s.live[reinterpret_cast<std::uintptr_t>(hwnd)] = record.get();
  s.windows.emplace(reinterpret_cast<std::uintptr_t>(hwnd), std::move(record));
  if (Window* p = LiveWindow(parent); p && (style & WS_CHILD)) p->children.push_back(hwnd);

  CREATESTRUCT cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  // cs is a local, so a procedure may use lParam only during these two calls. Zero here, or -1
  // from WM_CREATE below, undoes the creation.
  if (!Send(hwnd, WM_NCCREATE, 0, lp)) {
    DestroyTree(hwnd);
    return nullptr;
  }
  if (Send(hwnd, WM_CREATE, 0, lp) == -1) {
    DestroyTree(hwnd);
    return nullptr;
  }
  Window* created = LiveWindow(hwnd);
  if (!created) return nullptr;
  if (style & WS_VISIBLE) {
    created->visible = true;
    Invalidate(*created, true);
  }
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  if (!LiveWindow(hwnd)) {
    GetState().lastError = ERROR_INVALID_WINDOW_HANDLE;
    return FALSE;
  }
  // Windows it owns go first.
  std::vector<HWND> owned;
  // Handles are collected first because DestroyWindow erases entries from live, which would break
  // this loop.
  for (auto& [handle, w] : GetState().live) {
    if (w->alive && w->owner == hwnd) owned.push_back(w->handle);
  }
  for (HWND o : owned) DestroyWindow(o);
  DestroyTree(hwnd);
  return TRUE;
}

LRESULT WINAPI DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = LiveWindow(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      // CreateWindowEx does not store the title itself; a procedure that keeps WM_NCCREATE from
      // reaching this point must set the text on its own.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits itself, so they are masked off: 0xF063 & 0xFFF0 = 0xF060,
      // which is SC_CLOSE.
      if ((wParam & 0xFFF0) == SC_CLOSE) Send(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETTEXT:
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      NotifyTextChanged(*w);
      return TRUE;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<char*>(lParam);
      if (!out || wParam == 0) return 0;
      // wParam counts the NUL: with room for 4, "Hello" gives n = min(5, 3) = 3 and "Hel" is
      // copied. The zero test above keeps wParam - 1 from wrapping.
      std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
      std::memcpy(out, w->text.data(), n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = w->cls ? w->cls->wc.hbrBackground : nullptr;
      if (!brush) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
      return 1;
    }
    default:
      return 0;
  }
}

// Runs the given procedure, not the window's current one, so a replacement procedure can pass
// messages to the one it replaced; Send would call the replacement again.
LRESULT WINAPI CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

BOOL WINAPI IsWindow(HWND hwnd) { return LiveWindow(hwnd) != nullptr; }
